/*
 * Checks the engine's constant tables and its file signature. Reserved words are looked up by text
 * through their CRCs, so the tests require both the words and their CRCs to be unique and each
 * word to map back to its own enumerator. Operation and page type names are read by number,
 * including numbers past the end of the table. The signature is read after InitConstantsUnit has
 * run, and the program's own file is searched to show that the finished magic is not stored in it.
 */
#include "dbengine/foundation/vlr_constants.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

#include "dbengine/foundation/vlr_crc.h"
#include "platform/rtl/text.h"

namespace vlr {
namespace {

TEST(ReservedWordsTest, AllDistinctWithDistinctCRCs) {
  std::set<WideString> texts;
  std::set<uint32_t> crcs;
  for (int i = 0; i < kReservedWordCount; ++i) {
    const WideString text(GetReservedWordText(static_cast<TReservedWord>(i)));
    texts.insert(text);
    crcs.insert(ReservedWordCRCs()[i]);
    EXPECT_EQ(ReservedWordCRCs()[i], WideStringCRC32(text, false));
    EXPECT_EQ(FindReservedWord(text), static_cast<TReservedWord>(i)) << U8(text);
    EXPECT_LE(text.size(), kLongestReservedWordLength);
  }
  EXPECT_EQ(texts.size(), 379u);
  EXPECT_EQ(crcs.size(), 379u);
  // rwNone follows the last word, so its value equals the word count and it can serve as the "not
  // found" result.
  EXPECT_EQ(static_cast<int>(rwNone), 379);
  static_assert(sizeof(TReservedWord) == 2);
}

TEST(ReservedWordsTest, MembersAndLookup) {
  const struct {
    TReservedWord word;
    const char16_t* text;
  } cases[] = {{rwABSOLUTE, u"ABSOLUTE"},   {rwDIV, u"DIV"},           {rwEND_EXEC, u"END-EXEC"},
               {rwNAnsiChar, u"NCHAR"},     {rwLAST_AUTOINC, u"LASTAUTOINC"}, {rwSELECT, u"SELECT"},
               {rwGROUP_CONCAT, u"GROUP_CONCAT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.word));
    EXPECT_EQ(GetReservedWordText(c.word), c.text);
    EXPECT_EQ(FindReservedWord(c.text), c.word);
  }
  EXPECT_EQ(static_cast<int>(rwDIV), 378);
  EXPECT_EQ(FindReservedWord(u"select"), rwNone);  // callers upper-case first
  EXPECT_EQ(FindReservedWord(u"NOTAKEYWORD"), rwNone);
  // A matching CRC with another text is not taken for the keyword.
  EXPECT_EQ(FindReservedWordByCRC(ReservedWordCRCs()[rwSELECT], u"SELEKT"), rwNone);
}

TEST(ConstantTablesTest, OperationAndPageTypeNames) {
  EXPECT_EQ(GetTableOperationName(11), u"RENAME REFERENCED TABLE");
  EXPECT_EQ(GetTableOperationName(0), u"CREATE TABLE");
  EXPECT_EQ(GetTableOperationName(16), u"UNKNOWN OPERATION");
  EXPECT_EQ(GetTableOperationName(255), u"UNKNOWN OPERATION");
  // The longest name is "RENAME REFERENCED TABLE": 6 + 1 + 10 + 1 + 5 = 23 characters.
  EXPECT_EQ(MaxTableOperationNameLength(), 23);
  EXPECT_EQ(GetPageTypeName(5), u"PageTypeIDFileSystemDirectory");
  EXPECT_EQ(GetPageTypeName(15), u"VLRPageTypeIDTableMostUpdated");
  EXPECT_EQ(GetPageTypeName(16), u"");
  EXPECT_TRUE(IsNTPlatform());
}

// The magic is assembled at run time here too, so that this test program does
// not contain it either.
std::string Magic() {
  // The volatile read keeps the compiler from joining the two pieces into one constant, which the
  // search of the program file would then find.
  volatile char first = 'V';
  std::string magic(1, first);
  return magic + "LR5";
}

TEST(SignatureTest, CompleteAfterStartUp) {
  InitConstantsUnit();
  const TVLRSignature& sig = VLRSignature();
  EXPECT_EQ(std::string(sig.begin(), sig.end()), Magic());
}

TEST(SignatureTest, ProgramFileDoesNotContainTheMagic) {
  // The program is searched where it lies, mapped: copying its hundred
  // megabytes into a string cost most of this test's time.
  const int fd = open("/proc/self/exe", O_RDONLY);
  ASSERT_GE(fd, 0);
  struct stat info {};
  ASSERT_EQ(fstat(fd, &info), 0);
  const size_t size = static_cast<size_t>(info.st_size);
  // Guards against a vacuous pass: an empty or tiny file would not contain the magic either.
  ASSERT_GT(size, 100000u);
  void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // A mapping stays valid after its descriptor is closed, so the file can be closed before the
  // search.
  close(fd);
  ASSERT_NE(bytes, MAP_FAILED);
  const std::string magic = Magic();
  EXPECT_EQ(memmem(bytes, size, magic.data(), magic.size()), nullptr);
  munmap(bytes, size);
}

}  // namespace
}  // namespace vlr
