// The component-side column definitions: name look-up, deletion, and copies
// that own their values.
#include "dbengine/components/vlr_adv_field_def.h"

#include <gtest/gtest.h>

#include <limits>

#include "dbengine/foundation/vlr_memory_manager.h"
#include "platform/rtl/exception.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace adv_field_def_test {

using test_util::Failure;

class AdvFieldDefsTest : public ::testing::Test {
 protected:
  // A fixture member lives from before the test body until after its locals are gone, so the
  // definitions a test makes are created and freed within its life.
  TMemoryManagerUsage memory_;
};

TEST_F(AdvFieldDefsTest, NamesAreFoundWithoutRegardToCase) {
  TVLRAdvFieldDefs defs;
  defs.Add(u"ID", aftInteger, 0, true);
  defs.Add(u"Name", aftString, 30, false);
  defs.Add(u"name", aftWideString, 10, false);
  EXPECT_EQ(defs.IndexOf(u"NAME"), 1);  // the first of two
  EXPECT_EQ(defs.Find(u"id"), &defs.Defs(0));
  EXPECT_EQ(defs.IndexOf(u"Nam"), -1);
  EXPECT_EQ(defs.Find(u"Missing"), nullptr);
  // Both the string and the wide string column could make this true; the check after the deletions
  // has only the integer ID left.
  EXPECT_TRUE(defs.IsVarcharExists());

  // Deleting an unknown name raises, whereas IndexOf and Find answer it with -1 and null.
  const auto [code, message] = Failure([&] { defs.DeleteFieldDef(u"Missing"); });
  EXPECT_EQ(code, 30349);
  EXPECT_EQ(message, "Field 'Missing' not found - Native error: 30349");
  // One call removes one match, so clearing both Name and name takes two.
  defs.DeleteFieldDef(u"NAME");
  defs.DeleteFieldDef(u"NAME");
  EXPECT_EQ(defs.Count(), 1);
  EXPECT_FALSE(defs.IsVarcharExists());
  EXPECT_THROW(defs.Defs(1), EListError);
  EXPECT_THROW(defs.Defs(-1), EListError);
}

// A copy keeps every setting and owns its values: changing them leaves the
// source alone, and the copy outlives the source.
TEST_F(AdvFieldDefsTest, CopiesOwnTheirValues) {
  auto source = std::make_unique<TVLRAdvFieldDefs>();
  TVLRAdvFieldDef& def = source->Add(u"Qty", aftLargeint, 0, true);
  // The values set below differ from these defaults, so a setting that Assign dropped would show
  // up in the copy.
  EXPECT_EQ(def.AutoincIncrement, 1);
  EXPECT_EQ(def.AutoincMaxValue, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(def.BlobBlockSize, 102400);
  EXPECT_TRUE(def.DefaultValue().IsNull());
  // Text on an integer column: it is expected back as the same text, so the copy must not convert
  // it to the column's type.
  def.DefaultValue().SetAsWideString(u"five");
  def.MinValue().SetAsInteger(1);
  def.MaxValue().SetAsInteger(9);
  def.AutoincIncrement = -3;
  def.AutoincInitialValue = 77;
  def.AutoincMinValue = -100;
  def.AutoincMaxValue = 100;
  def.AutoincCycled = true;
  def.BlobCompressionAlgorithm = caBZIP;
  def.BlobCompressionMode = 9;
  def.BlobBlockSize = 512;
  TVLRAdvFieldDefs copy;
  // Assign has to replace this entry, not add to it, which the count of 1 checks.
  copy.Add(u"old", aftBlob, 0, false);
  copy.Assign(*source);
  source->Defs(0).MinValue().SetAsInteger(2);
  // The reference def dangles from here on, so the checks read only the copy.
  source.reset();

  ASSERT_EQ(copy.Count(), 1);
  const TVLRAdvFieldDef& c = copy.Defs(0);
  EXPECT_EQ(c.Name, u"Qty");
  EXPECT_EQ(c.DataType, aftLargeint);
  EXPECT_TRUE(c.Required);
  EXPECT_EQ(c.DefaultValue().GetAsWideString(), u"five");
  EXPECT_EQ(c.MinValue().GetAsInteger(), 1);
  EXPECT_EQ(c.MaxValue().GetAsInteger(), 9);
  EXPECT_EQ(c.AutoincIncrement, -3);
  EXPECT_EQ(c.AutoincInitialValue, 77);
  EXPECT_EQ(c.AutoincMinValue, -100);
  EXPECT_EQ(c.AutoincMaxValue, 100);
  EXPECT_TRUE(c.AutoincCycled);
  EXPECT_EQ(c.BlobCompressionAlgorithm, caBZIP);
  EXPECT_EQ(c.BlobCompressionMode, 9);
  EXPECT_EQ(c.BlobBlockSize, 512);

  auto replacement = std::make_unique<TVLRAdvFieldDef>();
  replacement->Name = u"New";
  copy.SetDefs(0, std::move(replacement));
  EXPECT_EQ(copy.IndexOf(u"new"), 0);
  // SetDefs replaces an existing entry and does not append: with one entry, index 1 is already out
  // of range.
  EXPECT_THROW(copy.SetDefs(1, std::make_unique<TVLRAdvFieldDef>()), EListError);
}

}  // namespace adv_field_def_test
}  // namespace vlr
