/*
 * Checks how the engine's streams copy, report progress, fail, open files and treat odd positions.
 * The copy tests share one pattern: set a block size and a progress recorder, run a save or load,
 * then compare content, both positions and the collected reports. Failures are compared as native
 * code plus full message, because the message carries the position and byte counts of the failing
 * block. The remaining tests cover file modes, temporary file names, positions before the start
 * and the file-existence helpers, with their files kept in the fixture's folder.
 */
#include "dbengine/codecs/vlr_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "compression_test_data.h"
#include "dbengine/codecs/vlr_compressed_blob_stream.h"
#include "dbengine/codecs/vlr_file_stream.h"
#include "dbengine/codecs/vlr_memory_stream.h"
#include "dbengine/codecs/vlr_stream_internal.h"
#include "dbengine/codecs/vlr_temp_file_stream.h"
#include "dbengine/codecs/vlr_temporary_stream.h"
#include "dbengine/foundation/vlr_crc.h"
#include "stream_test_util.h"

namespace vlr {
namespace {

using codecs_testing::AllBytes;
using codecs_testing::Failure;
using codecs_testing::FailureCode;
using codecs_testing::TBytes;
using codecs_testing::TLimitedStream;
using codecs_testing::WriteAll;

// Gathers progress reports in one list per test. The recorder holds a pointer to the fixture, so a
// stream that uses it must not report after the test has ended.
class StreamTest : public codecs_testing::TStreamTest {
 protected:
  // A memory stream of n text bytes, positioned at position.
  static void Fill(TVLRMemoryStream& s, size_t n, int64_t position) {
    WriteAll(s, codecs_testing::MakeText(n, 5));
    s.SetPosition(position);
  }
  // Records every progress report.
  TVLRProgressEvent Recorder(bool abort_first = false) {
    return [this, abort_first](TStream&, double percent, bool& abort) {
      FReports.push_back(percent);
      if (abort_first) abort = true;
    };
  }
  // The reports rounded to a millionth, for comparison.
  std::vector<double> Reports() const {
    // Percentages such as 16.4 have no exact binary form, so comparing the raw values for equality
    // could fail on the last bit.
    std::vector<double> rounded;
    for (double r : FReports) rounded.push_back(std::round(r * 1e6) / 1e6);
    return rounded;
  }
  // Grows over the whole test. A test that makes several recorded copies clears it before the next
  // one.
  std::vector<double> FReports;
};

TEST_F(StreamTest, SaveToStreamCopiesEverythingAndKeepsBothPositions) {
  TVLRMemoryStream source;
  Fill(source, 1000, 123);
  source.SetBlockSize(300);
  source.SetOnProgress(Recorder());
  TMemoryStream target;
  target.Write("head", 4);
  target.SetPosition(2);

  // The copy starts at the source's first byte, not at 123, and lands at the target's current
  // position. It therefore overwrites the "ad" of "head".
  source.SaveToStream(target);
  EXPECT_EQ(source.GetPosition(), 123);
  EXPECT_EQ(target.GetPosition(), 2);
  TBytes expected{'h', 'e'};
  const TBytes text = codecs_testing::MakeText(1000, 5);
  expected.insert(expected.end(), text.begin(), text.end());
  EXPECT_EQ(AllBytes(target), expected);
  // One report opens the copy, one follows each block (300, 600, 900 and 1000 of 1000 bytes) and
  // one closes it, hence 100 twice.
  EXPECT_EQ(FReports, (std::vector<double>{0, 30, 60, 90, 100, 100}));
}

TEST_F(StreamTest, EmptyAndAbortedCopies) {
  TVLRMemoryStream empty;
  empty.SetOnProgress(Recorder());
  TMemoryStream target;
  empty.SaveToStream(target);
  EXPECT_EQ(target.GetSize(), 0);
  // With no blocks to copy, only the opening and the closing report remain.
  EXPECT_EQ(FReports, (std::vector<double>{0, 100}));

  // An abort at the first report copies nothing, raises nothing, reports no 100.
  FReports.clear();
  TVLRMemoryStream source;
  Fill(source, 500, 7);
  source.SetOnProgress(Recorder(true));
  source.SaveToStream(target);
  EXPECT_EQ(target.GetSize(), 0);
  EXPECT_EQ(source.GetPosition(), 7);
  EXPECT_EQ(FReports, (std::vector<double>{0}));

  FReports.clear();
  TVLRMemoryStream loaded;
  loaded.SetOnProgress(Recorder(true));
  // A load must honour the abort as a save does. The source still holds 500 bytes, so an empty
  // result comes from the abort alone.
  loaded.LoadFromStream(source);
  EXPECT_EQ(loaded.GetSize(), 0);
  EXPECT_EQ(FReports, (std::vector<double>{0}));
}

TEST_F(StreamTest, LoadFromStreamWithPositionTakesARange) {
  TVLRMemoryStream source;
  Fill(source, 1000, 900);
  TVLRMemoryStream target;
  target.Write("old content", 11);
  target.SetPosition(5);
  target.SetBlockSize(64);
  target.SetOnProgress(Recorder());
  // Replaces all of the old content, so the range lands at the target's start even though its
  // position is 5. With blocks of 64 the 150 bytes go over as 64, 64 and 22.
  target.LoadFromStreamWithPosition(source, 100, 150);
  const TBytes text = codecs_testing::MakeText(1000, 5);
  EXPECT_EQ(AllBytes(target), TBytes(text.begin() + 100, text.begin() + 250));
  EXPECT_EQ(source.GetPosition(), 900);
  EXPECT_EQ(target.GetPosition(), 5);
  // Measured against the whole source: 164, 228 and 250 of 1,000 bytes.
  EXPECT_EQ(Reports(), (std::vector<double>{0, 16.4, 22.8, 25, 100}));

  // A source that ends too soon.
  EXPECT_EQ(Failure([&] { target.LoadFromStreamWithPosition(source, 900, 200); }),
            std::make_pair(10148, std::string("Cannot read from stream. Position = 964, Stream size = 1000, Block "
                                              "size = 64, Bytes Read = 36 - Native error: 10148")));
  // The first block went from 900 to 964 and the second found only 36 of its 64 bytes. The
  // source's position is put back even though the copy raised.
  EXPECT_EQ(source.GetPosition(), 900);
}

TEST_F(StreamTest, CopyErrorsNameTheirPlaceAndRestorePositions) {
  TVLRMemoryStream source;
  Fill(source, 1000, 10);
  source.SetBlockSize(400);
  // Room for 500 bytes against blocks of 400: the first block fits and the second gets only 100
  // bytes in, which are the numbers in the message.
  TLimitedStream target(500);
  EXPECT_EQ(Failure([&] { source.SaveToStream(target); }),
            std::make_pair(10147, std::string("Cannot write to stream. Position = 400, Stream size = 500, Block "
                                              "size = 400, Bytes Write = 100 - Native error: 10147")));
  EXPECT_EQ(source.GetPosition(), 10);
  EXPECT_EQ(target.GetPosition(), 0);

  TLimitedStream short_source(1 << 20, 0);
  short_source.Write("abc", 3);
  TVLRMemoryStream loaded;
  // The source does hold three bytes, but reading them falls short, so the load raises the same
  // code as a source that ends too soon.
  EXPECT_EQ(FailureCode([&] { loaded.LoadFromStream(short_source); }), 10148);
  TVLRMemoryStream three;
  three.Write("abc", 3);
  // 10149: this stream takes fewer bytes than it was given.
  class TRefusingStream : public TVLRMemoryStream {
   public:
    // LoadFromStream writes through the virtual Write, so this override is enough to make a load
    // fail on its writing side.
    int32_t Write(const void*, int32_t) override { return 0; }
  } refusing;
  EXPECT_EQ(FailureCode([&] { refusing.LoadFromStream(three); }), 10149);

  // The message reads "size = 0" for -5 as well. Saving and loading have separate codes for it,
  // 10418 and 10419.
  for (int32_t block_size : {0, -5}) {
    SCOPED_TRACE(block_size);
    source.SetBlockSize(block_size);
    EXPECT_EQ(Failure([&] { source.SaveToStream(target); }),
              std::make_pair(10418, std::string("Stream block size = 0 is not allowed - Native error: 10418")));
    EXPECT_EQ(FailureCode([&] { source.LoadFromStream(three); }), 10419);
  }
}

TEST_F(StreamTest, FilesRoundTripThroughSaveAndLoad) {
  const AnsiString name = FFolder + "/data.bin";
  TVLRMemoryStream source;
  // Sized to run over many blocks, so the round trip does not rest on a single read and write.
  Fill(source, 250000, 0);
  source.SaveToFile(name);
  TVLRMemoryStream back;
  back.LoadFromFile(name);
  EXPECT_EQ(AllBytes(back), codecs_testing::MakeText(250000, 5));

  EXPECT_EQ(Failure([&] { back.LoadFromFile(FFolder + "/missing.bin"); }),
            std::make_pair(10105, "Cannot open file. FileName = " + FFolder + "/missing.bin, Mode = 32 - Native "
                                  "error: 10105"));
  // The missing parent folder makes creation fail: folders are not created on the way.
  EXPECT_EQ(Failure([&] { back.SaveToFile(FFolder + "/no/such/folder.bin"); }),
            std::make_pair(10104, "Cannot create file. FileName = " + FFolder +
                                      "/no/such/folder.bin - Native error: 10104"));
}

TEST_F(StreamTest, FileStreamModesSizesAndZeroFill) {
  const WideString name = W(FFolder + "/f.bin");
  {
    TVLRFileStream created(name, fmCreate);
    EXPECT_EQ(created.UnicodeFileName(), name);
    // Only the name form used for opening is filled in. A stream opened by a wide name has an
    // empty FileName.
    EXPECT_EQ(created.FileName(), "");
    EXPECT_EQ(created.Mode(), fmCreate);
    EXPECT_EQ(created.Write("0123456789", 10), 10);
    created.SetPosition(8);
    // Cutting to 5 pulls the position in from 8, while growing to 7 below leaves it at 2 and fills
    // the two new bytes with zeros.
    created.SetSize(5);
    EXPECT_EQ(created.GetPosition(), 5);
    created.SetPosition(2);
    created.SetSize(7);
    EXPECT_EQ(created.GetPosition(), 2);
    EXPECT_EQ(AllBytes(created), (TBytes{'0', '1', '2', '3', '4', 0, 0}));
  }
  {
    TVLRFileStream reading(name, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(reading.Write("x", 1), 0);  // an operating-system failure moves nothing
    uint8_t buffer[10];
    // Asking for 10 bytes of a 7-byte file is not an error: the count returned tells how many
    // arrived.
    EXPECT_EQ(reading.Read(buffer, 10), 7);
  }
  {
    TVLRFileStream writing(AnsiString(FFolder + "/f.bin"), fmOpenReadWrite);
    EXPECT_EQ(writing.FileName(), FFolder + "/f.bin");
    writing.ZeroFill();
    // ZeroFill keeps the length but moves the position to the end, so a caller that goes on
    // reading must seek first.
    EXPECT_EQ(writing.GetPosition(), 7);
    EXPECT_EQ(AllBytes(writing), TBytes(7, 0));
  }
  {
    // Bit 0x02 gives read and write access, with bit 0x01 set too.
    TVLRFileStream both(name, fmOpenWrite | fmOpenReadWrite);
    EXPECT_EQ(both.Write("z", 1), 1);
    both.SetPosition(0);
    uint8_t first = 0;
    EXPECT_EQ(both.Read(&first, 1), 1);
    EXPECT_EQ(first, 'z');
  }
  {
    // fmCreate truncates an existing file.
    TVLRFileStream again(name, fmCreate);
    EXPECT_EQ(again.GetSize(), 0);
  }
}

TEST_F(StreamTest, TemporaryFileNamesAreUniquePrivateAndInTheFolder) {
  // "VLR", one to four upper-case hexadecimal digits, ".tmp".
  const auto matches = [&](const std::string& path) {
    const std::string prefix = FFolder + "/VLR";
    // The 5 stands for at least one digit plus ".tmp", which also keeps the length calculated
    // below from wrapping around. For "VLR1A.tmp" the digits are "1A".
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() < prefix.size() + 5) return false;
    const std::string digits = path.substr(prefix.size(), path.size() - prefix.size() - 4);
    return path.substr(path.size() - 4) == ".tmp" && digits.size() <= 4 &&
           digits.find_first_not_of("0123456789ABCDEF") == std::string::npos;
  };
  std::set<WideString> names;
  for (int i = 0; i < 20; ++i) {
    WideString name;
    GetTemporaryFileName(name);
    const std::string path = U8(name);
    EXPECT_TRUE(matches(path)) << path;
    struct stat st;
    // The call must create the file, not just invent a name. An existing file is what keeps the
    // name taken while the other names are made.
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    // 0600 lets only the owner read and write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    names.insert(name);
  }
  // A set drops duplicates, so 20 entries mean 20 different names.
  EXPECT_EQ(names.size(), 20u);
  EXPECT_EQ(TempPath(), W(FFolder + "/"));
}

// Every engine stream takes any position from a seek; a read or write at a
// position before the start moves nothing (the compressed value takes such a
// position as its start).
TEST_F(StreamTest, ReadsAndWritesBeforeTheStartMoveNothing) {
  using TKeep = std::vector<std::unique_ptr<TStream>>;
  // Make builds the stream into the list it is given. ReadThere is what a read at a position
  // before the start must return.
  struct Case {
    const char* Name;
    std::function<TStream&(TKeep&)> Make;
    const char* ReadThere;
  };
  // The returned reference stays valid when the list grows, because only the pointers move and not
  // the streams they own.
  auto keep = [](TKeep& kept, std::unique_ptr<TStream> stream) -> TStream& {
    kept.push_back(std::move(stream));
    return *kept.back();
  };
  auto compressed = [keep](TVLRCompressionAlgorithm algorithm) {
    return [keep, algorithm](TKeep& kept) -> TStream& {
      // The compressed stream works on this one, so both go into the same list and live through
      // the whole case.
      TStream& stored = keep(kept, std::make_unique<TVLRMemoryStream>());
      TVLRBLOBDescriptor descriptor;
      descriptor.CompressionAlgorithm = algorithm;
      // Smaller than the six bytes written below, so the value does not fit in one block.
      descriptor.BlockSize = 4;
      return keep(kept, std::make_unique<TVLRCompressedBLOBStream>(stored, descriptor, true, false));
    };
  };
  const Case cases[] = {
      {"memory", [keep](TKeep& k) -> TStream& { return keep(k, std::make_unique<TVLRMemoryStream>()); }, ""},
      {"temporary, in memory",
       [keep](TKeep& k) -> TStream& { return keep(k, std::make_unique<TVLRTemporaryStream>()); }, ""},
      {"temporary file",
       [keep](TKeep& k) -> TStream& { return keep(k, std::make_unique<TVLRTempFileStream>()); }, ""},
      {"temporary file, enciphered",
       [keep](TKeep& k) -> TStream& {
         // The mark matters while the stream is constructed. It is reset at once so that the later
         // cases are built without it.
         MarkEncryptionInUse();
         TStream& stream = keep(k, std::make_unique<TVLRTempFileStream>());
         ResetEncryptionInUse();
         return stream;
       },
       ""},
      {"compressed value", compressed(acaZLIB), "abcdef"},
      {"raw value", compressed(acaNone), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TKeep kept;
    TStream& s = c.Make(kept);
    ASSERT_EQ(s.Write("abcdef", 6), 6);
    // No position in these six bytes exceeds 6, so going back by 32 lands before the start from
    // each origin, at -26 at the latest.
    for (const TSeekOrigin origin : {TSeekOrigin::soBeginning, TSeekOrigin::soCurrent, TSeekOrigin::soEnd}) {
      s.Seek(-32, origin);
      char buffer[32];
      std::memset(buffer, '-', sizeof buffer);
      // The string is cut to the count Read returns, so an empty expectation means a count of
      // zero.
      EXPECT_EQ(std::string(buffer, static_cast<size_t>(s.Read(buffer, sizeof buffer))), c.ReadThere);
      s.Seek(-32, origin);
      // Writing is refused by the compressed value too, although its read from such a position
      // starts at the first byte.
      EXPECT_EQ(s.Write("xyz", 3), 0);
      EXPECT_EQ(AllBytes(s), TBytes({'a', 'b', 'c', 'd', 'e', 'f'}));
    }
  }
}

TEST_F(StreamTest, FileExistsTests) {
  const std::string file = FFolder + "/exists.txt";
  std::ofstream(file) << "x";
  const WideString wide = W(file);
  EXPECT_TRUE(AnsiFileExists(file.c_str()));
  EXPECT_TRUE(WideFileExists(wide.c_str()));
  EXPECT_FALSE(AnsiFileExists(FFolder.c_str()));  // a folder is no file
  EXPECT_FALSE(AnsiFileExists(nullptr));
  // The wide name wins when given.
  EXPECT_FALSE(FileExistsByPointer(file.c_str(), u"/no/such/file"));
  EXPECT_TRUE(FileExistsByPointer(file.c_str(), nullptr));
  EXPECT_TRUE(FileExistsAnsiOrUnicode("/no/such/file", wide));
  // An empty wide name counts as not given, so the narrow one decides.
  EXPECT_TRUE(FileExistsAnsiOrUnicode(file, u""));
  EXPECT_FALSE(FileExistsAnsiOrUnicode("", u""));
}

}  // namespace
}  // namespace vlr
