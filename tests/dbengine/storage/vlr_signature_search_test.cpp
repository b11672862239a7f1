// The header test and the search for a database appended to a program.
#include <gtest/gtest.h>

#include <string>

#include "dbengine/storage/vlr_database_file.h"
#include "platform/win/file_faults.h"
#include "storage_test_util.h"

namespace vlr {
namespace {

using storage_test::HeaderImage;
using storage_test::ProgramBytes;
using storage_test::PutAt;
using storage_test::TBytes;
using storage_test::TTestFolder;
using storage_test::WriteAll;

// A program of `size` bytes with a header image at each offset.
TBytes WithHeaders(size_t size, std::initializer_list<std::pair<size_t, double>> headers) {
  // ProgramBytes supplies the filler around the images, so a search has to pass over ordinary
  // bytes before it reaches a header.
  TBytes bytes = ProgramBytes(size);
  for (const auto& [offset, version] : headers) PutAt(bytes, offset, HeaderImage(version));
  return bytes;
}

class SignatureSearchTest : public testing::Test {
 protected:
  // Every call writes the same path and opens the same file object, and the reference returned is
  // to that object. A test that calls it more than once closes the file in between.
  TVLRDatabaseFile& OpenWith(const TBytes& bytes) {
    WriteAll(folder.Path("program"), bytes);
    TVLRAccessMode access = amReadOnly;
    TVLRShareMode share = smShared;
    file.OpenFile("", folder.WidePath("program"), access, share, false);
    return file;
  }

  // Members are destroyed in reverse order, so a file that a test leaves open goes before the
  // folder it lies in.
  TTestFolder folder;
  TVLRDatabaseFile file;
};

TEST_F(SignatureSearchTest, HeaderTestNeedsOneByteAfterTheHeaderAndAKnownVersion) {
  // A header image is 298 bytes and at least one byte must follow it. In 1000 bytes, offset 701
  // passes because 701 + 298 = 999 is below the size, while 702 gives 1000 and fails. The version
  // cases pin the range from 5.0 inclusive to 7.0 exclusive.
  const struct {
    const char* name;
    TBytes bytes;
    int64_t offset;
    bool valid;
  } cases[] = {
      {"exactly the header", HeaderImage(), 0, false},
      {"one byte more", WithHeaders(299, {{0, 6.0}}), 0, true},
      {"4.99", WithHeaders(400, {{0, 4.99}}), 0, false},
      {"5.0", WithHeaders(400, {{0, 5.0}}), 0, true},
      {"6.999999", WithHeaders(400, {{0, 6.999999}}), 0, true},
      {"7.0", WithHeaders(400, {{0, 7.0}}), 0, false},
      {"at an offset", WithHeaders(1000, {{77, 6.0}}), 77, true},
      {"beside the header", WithHeaders(1000, {{77, 6.0}}), 78, false},
      {"the last place that fits", WithHeaders(1000, {{701, 6.0}}), 701, true},
      {"one byte too far", WithHeaders(1000, {{702, 6.0}}), 702, false},
      {"beyond the end", WithHeaders(1000, {{0, 6.0}}), 5000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVLRDatabaseFile& f = OpenWith(c.bytes);
    EXPECT_EQ(f.IsDBHeaderValid(c.offset), c.valid);
    f.CloseFile();
  }
}

TEST_F(SignatureSearchTest, FindsTheFirstValidHeader) {
  const TVLRSignature& database = VLRSignature();
  // The signature is four bytes and chunks are 4096, so a header at 4093 has its last signature
  // byte at 4096, in the second chunk. Looking at each chunk alone would miss it. A match that
  // fails the header test, such as version 7.5 at 100, does not end the search.
  const struct {
    const char* name;
    TBytes bytes;
    TVLRSignature signature;
    // The result counts from start, not from the beginning of the file: a header at 5000 searched
    // from 1000 is found at 4000. It is -1 when nothing is found.
    int64_t start;
    int64_t found;
  } cases[] = {
      {"header at 0", WithHeaders(5000, {{0, 6.0}}), database, 0, 0},
      {"at an odd offset inside a program", WithHeaders(9000, {{1001, 6.0}}), database, 0, 1001},
      {"across the first two chunks", WithHeaders(9000, {{4094, 6.0}}), database, 0, 4094},
      {"one byte in the second chunk", WithHeaders(9000, {{4093, 6.0}}), database, 0, 4093},
      {"three bytes in the second chunk", WithHeaders(9000, {{4095, 6.0}}), database, 0, 4095},
      {"at the second chunk", WithHeaders(9000, {{4096, 6.0}}), database, 0, 4096},
      {"across the second and third chunks", WithHeaders(12000, {{8190, 6.0}}), database, 0, 8190},
      {"a bad version before a valid header", WithHeaders(9000, {{100, 7.5}, {5000, 6.0}}), database, 0, 5000},
      {"a header too close to the end", WithHeaders(1000, {{702, 6.0}}), database, 0, -1},
      {"no header", ProgramBytes(10000), database, 0, -1},
      {"an empty file", TBytes{}, database, 0, -1},
      {"relative to the start", WithHeaders(9000, {{5000, 6.0}}), database, 1000, 4000},
      {"a header before the start", WithHeaders(9000, {{200, 6.0}}), database, 1000, -1},
      {"another signature that is not there", WithHeaders(9000, {{6000, 6.0}}), {'V', 'L', 'S', 'P'}, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVLRDatabaseFile& f = OpenWith(c.bytes);
    EXPECT_EQ(f.GetOffsetToSignature(c.signature, c.start), c.found);
    f.CloseFile();
  }
}

TEST_F(SignatureSearchTest, AnotherSignatureIsFoundWithoutTheHeaderTest) {
  TBytes bytes = ProgramBytes(9000);
  const TVLRSignature page = {'V', 'L', 'S', 'P'};
  // No header follows either copy, so the header test would refuse both. The first also straddles
  // the chunk boundary, and the second shows that the earliest match is returned.
  std::copy(page.begin(), page.end(), bytes.begin() + 4095);
  std::copy(page.begin(), page.end(), bytes.begin() + 8000);
  EXPECT_EQ(OpenWith(bytes).GetOffsetToSignature(page, 0), 4095);
}

TEST_F(SignatureSearchTest, HeaderAtTheStartIsFoundWithoutReadingAChunk) {
  TVLRDatabaseFile& f = OpenWith(WithHeaders(100000, {{0, 6.0}}));
  // Begun once the file is open, so that the count covers the search alone.
  TFileFaultScope faults;
  EXPECT_EQ(f.GetOffsetToSignature(VLRSignature(), 0), 0);
  EXPECT_EQ(faults.Count(TFileOperation::Read), 1);  // the header test's own read
}

TEST_F(SignatureSearchTest, TheTestProgramHoldsNoDatabase) {
  TVLRAccessMode access = amReadOnly;
  TVLRShareMode share = smShared;
  file.OpenFile("", u"/proc/self/exe", access, share, false);
  // An empty file also gives -1, so without this check the search below could pass on nothing.
  ASSERT_GT(file.GetSize(), 100000);
  EXPECT_EQ(file.GetOffsetToSignature(VLRSignature(), 0), -1);
}

}  // namespace
}  // namespace vlr
