#include "dbengine/foundation/vlr_wipe_routines.h"

#include <gtest/gtest.h>

#include "dbengine/foundation/vlr_engine_settings.h"

namespace vlr {
namespace {

class WipeRoutinesTest : public ::testing::Test {
 protected:
  ~WipeRoutinesTest() override { ResetEncryptionInUse(); }
};

// The text's own buffer, still owned by the emptied string (long texts live
// on the heap and clear() keeps the capacity), tells whether it was wiped.
TEST_F(WipeRoutinesTest, OverwritesOnlyWhenAskedOrEncrypted) {
  struct Case {
    bool only_if_encryption;
    bool encryption_in_use;
    bool wiped;
  } const cases[] = {{false, false, true}, {true, false, false}, {true, true, true}, {false, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.only_if_encryption << c.encryption_in_use);
    ResetEncryptionInUse();
    if (c.encryption_in_use) MarkEncryptionInUse();

    WideString wide(40, u'w');
    const char16_t* wide_chars = wide.data();
    WipeWideString(wide, c.only_if_encryption);
    EXPECT_TRUE(wide.empty());
    // Unit 0 now holds the terminator; the rest shows the wipe.
    EXPECT_EQ(wide_chars[39], c.wiped ? u'\xFFFF' : u'w');

    AnsiString ansi(40, 'a');
    const char* ansi_chars = ansi.data();
    WipeAnsiString(ansi, c.only_if_encryption);
    EXPECT_TRUE(ansi.empty());
    EXPECT_EQ(static_cast<uint8_t>(ansi_chars[39]), c.wiped ? 0xFF : 'a');
  }
}

TEST_F(WipeRoutinesTest, HasWideChars) {
  struct Case {
    WideString text;
    bool wide;
  } const cases[] = {{u"", false}, {u"abc", false}, {u"\u00FF\u00E9", false}, {u"a\u0100", true},
                     {u"\u0416", true}, {u"\U0001F600", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(HasWideChars(c.text), c.wide);
  }
}

}  // namespace
}  // namespace vlr
