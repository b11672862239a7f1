// The component-side foreign-key definitions: the list's bounds, deletion by
// name and position, and copies.
#include "dbengine/components/vlr_foreign_key_def.h"

#include <gtest/gtest.h>

#include "dbengine/components/vlr_adv_field_def.h"
#include "platform/rtl/exception.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace foreign_key_def_test {

using test_util::Failure;

// Checks the list through its own calls: lookups that miss give a null pointer, while deletions
// that miss raise an error with a code and a full message. Names match in any letter case, as
// "fk_two" finds "FK_Two". The failing deletions run first, on two entries, because their messages
// quote the count of 2; the successful ones then empty the list. The second test covers copying,
// for the list and for a single definition.
TEST(ForeignKeyDefsTest, BoundsAndDeletion) {
  TVLRForeignKeyDefs defs;
  defs.Add(u"FK_One", u"A", u"Parent", fkmtFull, fkaCascade, fkaSetNull);
  defs.Add(u"FK_Two", u"B;C", u"Other", fkmtPartial, fkaNoAction, fkaSetDefault);
  EXPECT_EQ(defs.Defs(2), nullptr);
  EXPECT_EQ(defs.Defs(-1), nullptr);
  EXPECT_EQ(defs.IndexOf(u"fk_two"), 1);
  EXPECT_EQ(defs.Find(u"FK_THREE"), nullptr);
  const struct {
    const char* Name;
    std::function<void()> Body;
    int32_t Code;
    const char* Message;
  } cases[] = {
      {"position equal to the count", [&] { defs.Delete(2); }, 11397,
       "Invalid item number - ItemNo = 2, ItemCount = 2"},
      {"negative position", [&] { defs.Delete(-1); }, 11397, "Invalid item number - ItemNo = -1, ItemCount = 2"},
      {"unknown name", [&] { defs.DeleteForeignKeyDef(u"FK_Three"); }, 11396, "Cannot find foreign key 'FK_Three'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto [code, message] = Failure(c.Body);
    EXPECT_EQ(code, c.Code);
    EXPECT_EQ(message, std::string(c.Message) + " - Native error: " + std::to_string(c.Code));
  }
  EXPECT_EQ(defs.Count(), 2);
  // The remaining entry moves down, so "FK_Two" goes from position 1 to position 0 and is then
  // deleted there.
  defs.DeleteForeignKeyDef(u"fk_one");
  ASSERT_EQ(defs.Count(), 1);
  EXPECT_EQ(defs.Defs(0)->Name, u"FK_Two");
  defs.Delete(0);
  EXPECT_EQ(defs.Count(), 0);
}

TEST(ForeignKeyDefsTest, CopiesTakeEverySettingAndRefuseOtherKinds) {
  TVLRForeignKeyDefs source;
  source.Add(u"FK_One", u"A,B", u"Parent", fkmtPartial, fkaSetDefault, fkaCascade);
  TVLRForeignKeyDefs copy;
  // This entry must vanish in the copy: Assign replaces the list's content, so the count below is
  // 1 and not 2.
  copy.Add(u"Old", u"X", u"T", fkmtDefault, fkaDefault, fkaDefault);
  copy.Assign(source);
  // Changing the source after the copy shows that the copy owns its definitions; it must still
  // read "A,B".
  source.Defs(0)->Columns = u"changed";
  ASSERT_EQ(copy.Count(), 1);
  const TVLRForeignKeyDef& def = *copy.Defs(0);
  EXPECT_EQ(def.Name, u"FK_One");
  EXPECT_EQ(def.Columns, u"A,B");
  EXPECT_EQ(def.ReferencedTableName, u"Parent");
  EXPECT_EQ(def.MatchType, fkmtPartial);
  EXPECT_EQ(def.DeleteAction, fkaSetDefault);
  EXPECT_EQ(def.UpdateAction, fkaCascade);

  TVLRForeignKeyDef single;
  // Calling through the base class reaches the Assign that takes any persistent object, where the
  // kind is checked at run time.
  TPersistent& as_persistent = single;
  as_persistent.Assign(def);
  EXPECT_EQ(single.Columns, u"A,B");
  // Another kind of object is refused, not read as a foreign key.
  TVLRForeignKeyDefs list;
  EXPECT_THROW(as_persistent.Assign(list), EConvertError);
  EXPECT_THROW(list.Assign(single), EConvertError);
  EXPECT_EQ(single.Name, u"FK_One");
}

}  // namespace foreign_key_def_test
}  // namespace vlr
