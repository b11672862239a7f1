/*
 * Drives the crypto parameter editor through its setters and through TVLRCryptoInfo records passed
 * in and out. The tests centre on how the fields depend on each other: touching the key clears the
 * password, and touching the vector switches it on. They also pin down the limits of 56 key bytes
 * and 32 vector bytes, with the native error code raised beyond them. The default password is
 * state shared by the editors, so the test that changes it also puts it back.
 */
#include "dbengine/codecs/vlr_crypto_params_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/text.h"

namespace vlr {
namespace {

bool AllZero(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST(CryptoParamsEditorTest, HandsOverTheDefaults) {
  TVLRCryptoParamsEditor editor;
  TVLRCryptoInfo info;
  // Values other than the defaults go in first, which proves that GetCryptoParams overwrites them.
  info.CryptoAlgorithm = craSquare;
  info.CryptoMode = acmOFB;
  editor.GetCryptoParams(info);
  EXPECT_EQ(info.CryptoAlgorithm, craNone);
  EXPECT_EQ(info.CryptoMode, acmCTS);
  EXPECT_EQ(info.KeyInfo.KeySize, 56);
  EXPECT_TRUE(AllZero(info.KeyInfo.Key, 56));
  EXPECT_TRUE(AllZero(info.InitVector, 32));
  EXPECT_FALSE(info.UseInitVector);
  EXPECT_EQ(info.InitVectorSize, 0);
  EXPECT_EQ(info.Password.View(), "VLRtokenval");
}

TEST(CryptoParamsEditorTest, DefaultPasswordIsASetting) {
  SetDefaultCryptoPassword("site password");
  TVLRCryptoParamsEditor changed;
  // Restoring the default before the checks does two jobs: later tests see the usual password, and
  // the first editor is shown to keep the one in force when it was constructed.
  SetDefaultCryptoPassword("VLRtokenval");
  EXPECT_EQ(changed.GetPassword().View(), "site password");
  EXPECT_EQ(TVLRCryptoParamsEditor().GetPassword().View(), "VLRtokenval");
}

TEST(CryptoParamsEditorTest, KeyChangesDropThePassword) {
  struct Case {
    const char* name;
    std::function<void(TVLRCryptoParamsEditor&)> change;
  } cases[] = {
      {"KeySize 56", [](TVLRCryptoParamsEditor& e) { e.SetKeySize(56); }},
      {"SetKey", [](TVLRCryptoParamsEditor& e) { e.SetKey("0123456789", 10); }},
      {"SetKeyValue", [](TVLRCryptoParamsEditor& e) { e.SetKeyValue(55, 7); }},
      {"MakeRandomKey", [](TVLRCryptoParamsEditor& e) { e.MakeRandomKey(16); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh editor for each case starts with the default password, so an empty one afterwards
    // comes from this change alone. Even SetKeySize(56), which repeats the current size, drops it.
    TVLRCryptoParamsEditor editor;
    c.change(editor);
    EXPECT_TRUE(editor.GetPassword().empty());
  }
  TVLRCryptoParamsEditor editor;
  editor.MakeRandomKey(16);
  EXPECT_EQ(editor.GetKeySize(), 16);
  EXPECT_FALSE(AllZero(editor.GetKey().Key, 16));
  // The 16 random bytes leave 56 - 16 = 40 at the end of the key array, and these must stay zero.
  EXPECT_TRUE(AllZero(editor.GetKey().Key + 16, 40));
}

// Every setter checks before it changes anything.
TEST(CryptoParamsEditorTest, RefusedValuesRaiseAndChangeNothing) {
  // Each call is one step outside its range: an index fails at -1, 32 or 56, a size at -1, 33 or
  // 57. The codes differ per method even where the texts are the same, so the code is what
  // identifies the caller.
  struct Case {
    std::function<void(TVLRCryptoParamsEditor&)> call;
    int32_t code;
    const char* message;
  } cases[] = {
      {[](TVLRCryptoParamsEditor& e) { e.GetInitVectorValue(-1); }, 10717,
       "Error setting InitVector, invalid index = -1. Index should be >= 0 and < 32"},
      {[](TVLRCryptoParamsEditor& e) { e.SetInitVectorValue(32, 1); }, 10718,
       "Error setting InitVector, invalid index = 32. Index should be >= 0 and < 32"},
      {[](TVLRCryptoParamsEditor& e) { e.SetKey("x", 57); }, 10719,
       "Error setting Key, invalid KeySize = 57. KeySize should be >= 0 and < 56"},
      {[](TVLRCryptoParamsEditor& e) { e.SetKeySize(57); }, 10720,
       "Error setting Key, invalid KeySize = 57. KeySize should be >= 0 and < 56"},
      {[](TVLRCryptoParamsEditor& e) { e.GetKeyValue(56); }, 10721,
       "Error setting Key, invalid index = 56. Index should be >= 0 and < 56"},
      {[](TVLRCryptoParamsEditor& e) { e.SetKeyValue(-1, 0); }, 10722,
       "Error setting Key, invalid index = -1. Index should be >= 0 and < 56"},
      {[](TVLRCryptoParamsEditor& e) { e.MakeRandomKey(-1); }, 10723,
       "Error setting Key, invalid KeySize = -1. KeySize should be >= 0 and < 56"},
      {[](TVLRCryptoParamsEditor& e) { e.MakeRandomInitVector(33); }, 11984,
       "Error setting InitVector, invalid index = 33. Index should be >= 0 and < 32"},
      {[](TVLRCryptoParamsEditor& e) { e.SetInitVector("x", 33); }, 11985,
       "Error setting InitVector, invalid index = 33. Index should be >= 0 and < 32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TVLRCryptoParamsEditor editor;
    try {
      c.call(editor);
      ADD_FAILURE() << "no exception";
    } catch (const EVLRException& e) {
      EXPECT_EQ(e.NativeError(), c.code);
      // The exception appends the native error code to the text, so the table holds the message
      // without that suffix.
      EXPECT_EQ(U8(e.Message()), std::string(c.message) + " - Native error: " + std::to_string(c.code));
    }
    // The key setters normally clear the password, so finding it intact shows that the range check
    // ran before any side effect.
    EXPECT_EQ(editor.GetPassword().View(), "VLRtokenval");
    EXPECT_EQ(editor.GetKeySize(), 56);
    EXPECT_EQ(editor.GetInitVectorSize(), 0);
    EXPECT_FALSE(editor.GetUseInitVector());
  }
}

TEST(CryptoParamsEditorTest, VectorChangesTurnTheVectorOn) {
  TVLRCryptoParamsEditor editor;
  // Writing index 5 stretches the vector to 5 + 1 = 6 bytes.
  editor.SetInitVectorValue(5, 0xAB);
  EXPECT_EQ(editor.GetInitVectorSize(), 6);
  EXPECT_TRUE(editor.GetUseInitVector());
  EXPECT_EQ(editor.GetInitVectorValue(5), 0xAB);
  // Index 2 lies inside the 6 bytes already in use, so the size neither grows nor shrinks.
  editor.SetInitVectorValue(2, 1);
  EXPECT_EQ(editor.GetInitVectorSize(), 6);
  // Unlike a write to a single byte, this sets the size outright and can shorten the vector, here
  // from 6 to 4.
  editor.SetInitVector("ABCD", 4);
  EXPECT_EQ(editor.GetInitVectorSize(), 4);
  EXPECT_EQ(std::memcmp(editor.GetInitVector(), "ABCD", 4), 0);
  // Without an argument the full 32 bytes are filled.
  editor.MakeRandomInitVector();
  EXPECT_EQ(editor.GetInitVectorSize(), 32);
}

TEST(CryptoParamsEditorTest, SetCryptoParamsKeepsValidValuesOnly) {
  TVLRCryptoParamsEditor editor;
  editor.SetCryptoAlgorithm(craTwofish_256);
  editor.SetCryptoMode(acmCBC);
  TVLRCryptoInfo info;
  // 20 and 9 stand for values the editor does not accept. SetCryptoParams skips these two fields,
  // keeps the editor's own settings and still takes over the rest of the record.
  info.CryptoAlgorithm = static_cast<TVLRCryptoAlgorithm>(20);
  info.CryptoMode = static_cast<TVLRCryptoMode>(9);
  info.Password = "from the database";
  info.UseInitVector = true;
  info.KeyInfo.KeySize = 3;
  editor.SetCryptoParams(info);
  EXPECT_EQ(editor.GetCryptoAlgorithm(), craTwofish_256);
  EXPECT_EQ(editor.GetCryptoMode(), acmCBC);
  // The password survives although a key size arrives with it, which differs from calling
  // SetKeySize.
  EXPECT_EQ(editor.GetPassword().View(), "from the database");
  EXPECT_TRUE(editor.GetUseInitVector());
  EXPECT_EQ(editor.GetKeySize(), 3);

  // The setter itself takes 13 without raising. GetCryptoParams then leaves the caller's field
  // alone, so craSquare is still there afterwards.
  editor.SetCryptoAlgorithm(static_cast<TVLRCryptoAlgorithm>(13));
  TVLRCryptoInfo out;
  out.CryptoAlgorithm = craSquare;
  editor.GetCryptoParams(out);
  EXPECT_EQ(out.CryptoAlgorithm, craSquare);
}

TEST(CryptoParamsEditorTest, AssignOnlyFromAnotherEditor) {
  TVLRCryptoParamsEditor source, target;
  source.SetCryptoAlgorithm(craBlowfish);
  source.SetKey("key", 3);
  source.SetInitVector("iv", 2);
  // A source of another class is ignored without an exception, and the target keeps its defaults.
  target.Assign(TPersistent());
  EXPECT_EQ(target.GetCryptoAlgorithm(), craNone);
  EXPECT_EQ(target.GetPassword().View(), "VLRtokenval");
  target.Assign(source);
  EXPECT_EQ(target.GetCryptoAlgorithm(), craBlowfish);
  EXPECT_EQ(target.GetKeySize(), 3);
  // SetKey had already cleared the password in the source, and the empty value replaces the
  // target's default.
  EXPECT_TRUE(target.GetPassword().empty());
  EXPECT_TRUE(target.GetUseInitVector());
  EXPECT_EQ(target.GetInitVectorSize(), 0);  // not carried
}

}  // namespace
}  // namespace vlr
