/*
 * Checks the temporary file stream, plain and enciphered, and the temporary stream that starts in
 * memory and can move to such a file. The file stream works in blocks and holds data back, so the
 * tests look at the file on disk only after an operation that flushes. One test runs random
 * operations against a byte vector, and two others damage the file or limit its size to reach the
 * error paths. The later tests show that setting a size, not writing, decides when data leaves
 * memory.
 */
#include "dbengine/codecs/vlr_temporary_stream.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "compression_test_data.h"
#include "dbengine/codecs/vlr_temp_file_stream.h"
#include "stream_test_util.h"

namespace vlr {
namespace {

using codecs_testing::AllBytes;
using codecs_testing::FailureCode;
using codecs_testing::TBytes;
using codecs_testing::WriteAll;

// The file's length on disk.
int64_t FileLength(const WideString& name) {
  struct stat st;
  // -1 marks a file that cannot be found, which differs from an existing empty file with length 0.
  return stat(U8(name).c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

TBytes FileBytes(const WideString& name) {
  // Opens the file a second time beside the stream, so this shows the bytes on disk and not the
  // stream's deciphered view.
  TFileStream file(name, fmOpenRead);
  return AllBytes(file);
}

class TempFileStreamTest : public codecs_testing::TStreamTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    codecs_testing::TStreamTest::SetUp();
    // Set before a test constructs its stream, so the whole test runs on an enciphered one when
    // the parameter is true.
    if (GetParam()) MarkEncryptionInUse();
  }
};

TEST_P(TempFileStreamTest, RoundTripsAndKeepsTheFileAsLongAsTheStream) {
  const TBytes data = codecs_testing::MakeText(65536, 11);
  WideString name;
  {
    TVLRTempFileStream s;
    name = s.FileName();
    EXPECT_EQ(s.Enciphers(), GetParam());
    // The file exists from construction on, before anything is written.
    EXPECT_EQ(FileLength(name), 0);
    WriteAll(s, data);
    s.SetPosition(0);
    TBytes back(data.size());
    EXPECT_EQ(s.Read(back.data(), static_cast<int32_t>(back.size())), 65536);
    EXPECT_EQ(back, data);
    // Enciphering must not add to the length: 65536 bytes take 65536 bytes on disk.
    EXPECT_EQ(FileLength(name), 65536);
    // Plain files hold the bytes; enciphered files do not.
    EXPECT_EQ(FileBytes(name) == data, !GetParam());

    s.SetPosition(s.GetSize() - 10);
    uint8_t tail[100];
    EXPECT_EQ(s.Read(tail, 100), 10);
    EXPECT_EQ(TBytes(tail, tail + 10), TBytes(data.end() - 10, data.end()));
    s.SetPosition(s.GetSize());
    EXPECT_EQ(s.Read(tail, 100), 0);
  }
  // The stream was destroyed at the end of the block above and took its file with it.
  EXPECT_EQ(FileLength(name), -1);
  EXPECT_TRUE(TempFiles().empty());
}

// Random writes, seeks past the end, cuts, growths and reads against a
// plain byte vector; after each flushing operation the file must be exactly
// as long as the stream.
TEST_P(TempFileStreamTest, AgreesWithAModelUnderRandomOperations) {
  // Fixed seeds, one for each mode, let a failure at a reported step be repeated.
  std::mt19937 gen(GetParam() ? 7 : 8);
  TVLRTempFileStream s;
  TBytes model;
  int64_t position = 0;
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const uint32_t op = gen() % 10;
    if (op < 5) {  // write, sometimes across blocks, sometimes past the end
      // One write in four starts up to 39999 bytes past the end. The others start anywhere from 0
      // to the end itself; the + 1 allows that and avoids a division by zero while the model is
      // empty.
      const int64_t at = gen() % 4 == 0 ? static_cast<int64_t>(model.size()) + gen() % 40000
                                        : static_cast<int64_t>(gen() % (model.size() + 1));
      const TBytes piece = codecs_testing::MakeRandom(1 + gen() % 70000, gen());
      s.SetPosition(at);
      ASSERT_EQ(s.Write(piece.data(), static_cast<int32_t>(piece.size())), static_cast<int32_t>(piece.size()));
      // A write past the end leaves a gap, which must read as zeros.
      if (model.size() < at + piece.size()) model.resize(at + piece.size(), 0);
      std::copy(piece.begin(), piece.end(), model.begin() + at);
      position = at + static_cast<int64_t>(piece.size());
    } else if (op < 7) {  // cut or grow
      const int64_t size = static_cast<int64_t>(gen() % (model.size() + 50000));
      s.SetSize(size);
      // The model's position is left alone, so the check below demands that SetSize does not move
      // the stream's position, even when a cut puts it past the end.
      model.resize(static_cast<size_t>(size), 0);
      EXPECT_EQ(FileLength(s.FileName()), size);
    } else {  // read somewhere
      const int64_t at = static_cast<int64_t>(gen() % (model.size() + 10));
      const int32_t count = 1 + static_cast<int32_t>(gen() % 80000);
      TBytes back(static_cast<size_t>(count));
      s.SetPosition(at);
      const auto size = static_cast<int64_t>(model.size());
      // With 100 bytes, a read of 20 at 95 gets 5. A read at 105 would come out as -5 and is
      // raised to 0.
      const int64_t expected = std::max<int64_t>(0, std::min<int64_t>(count, size - at));
      ASSERT_EQ(s.Read(back.data(), count), expected);
      // The position may lie up to 9 bytes past the end, and min keeps the iterator inside the
      // vector.
      EXPECT_TRUE(std::equal(back.begin(), back.begin() + expected, model.begin() + std::min(at, size)));
      EXPECT_EQ(FileLength(s.FileName()), static_cast<int64_t>(model.size()));
      // A read moves the position only by what it delivered, so a position past the end stays
      // there.
      position = at + expected;
    }
    ASSERT_EQ(s.GetSize(), static_cast<int64_t>(model.size()));
    ASSERT_EQ(s.GetPosition(), position);
  }
  EXPECT_EQ(AllBytes(s), model);
}

TEST_P(TempFileStreamTest, TakesTheSourcesContentAndPosition) {
  TVLRMemoryStream source;
  WriteAll(source, codecs_testing::MakeText(100000, 3));
  source.SetPosition(40000);
  // Copies the whole source, not just the part after its position, and then takes over that
  // position. The source is left where it was.
  TVLRTempFileStream s(&source);
  EXPECT_EQ(s.GetPosition(), 40000);
  EXPECT_EQ(source.GetPosition(), 40000);
  EXPECT_EQ(AllBytes(s), codecs_testing::MakeText(100000, 3));
}

TEST_P(TempFileStreamTest, ABlockThatCannotBeLoadedReadsAsNothing) {
  TVLRTempFileStream s;
  WriteAll(s, codecs_testing::MakeText(100000, 3));
  uint8_t buffer[10];
  s.SetPosition(0);
  // Flushing first puts all the data on disk before the file is cut. Reading at the start also
  // takes the stream away from the last block, so the read at 70000 must load from the damaged
  // file.
  ASSERT_EQ(s.Read(buffer, 10), 10);  // flushes
  ASSERT_EQ(truncate(U8(s.FileName()).c_str(), 50000), 0);
  s.SetPosition(70000);
  EXPECT_EQ(s.Read(buffer, 10), 0);
  EXPECT_EQ(s.GetPosition(), 70000);
  // A write that must load the damaged block takes nothing.
  EXPECT_EQ(s.Write(buffer, 10), 0);
  // Shrinking an enciphered stream re-enciphers its new last block, which
  // it must load: the short read is raised.
  if (GetParam()) {
    EXPECT_EQ(FailureCode([&] { s.SetSize(80000); }), 11697);
  }
}

TEST_P(TempFileStreamTest, AShortBlockWriteRaises) {
  // The file may not grow past 40,000 bytes: the second block's write is short.
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct sigaction ignore = {}, old_action = {};
  // By default SIGXFSZ ends the process. Once it is ignored, a write beyond the limit comes back
  // short or fails, so this must be in place before the limit is lowered.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old_action), 0);
  struct rlimit limit = old_limit;
  // Only the soft limit is lowered, since an ordinary process could not raise a lowered hard limit
  // again.
  limit.rlim_cur = 40000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  {
    TVLRTempFileStream s;
    WriteAll(s, codecs_testing::MakeText(65536, 3));
    uint8_t buffer[10];
    s.SetPosition(0);
    // The writes above raised nothing. Going back to read at 0 flushes the pending block, and that
    // is where the short write shows.
    EXPECT_EQ(FailureCode([&] { s.Read(buffer, 10); }), 11698);
  }
  // Both settings hold for the whole process, so later tests need the old ones back. The limit
  // goes first, while the signal is still ignored.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &old_action, nullptr);
}

// Runs each test twice, for false and true, and puts the mode in the test's name.
INSTANTIATE_TEST_SUITE_P(PlainAndEnciphered, TempFileStreamTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Enciphered" : "Plain"; });

class TemporaryStreamTest : public codecs_testing::TStreamTest {};

TEST_F(TemporaryStreamTest, MovesToAFileOnlyWhenSizedAboveTheLimit) {
  TVLRTemporaryStream s;
  EXPECT_EQ(s.BlockSize(), 32768);
  EXPECT_EQ(s.MemoryLimit(), 1048576);
  const TBytes head = codecs_testing::MakeText(5000, 9);
  WriteAll(s, head);
  // Exactly the limit still stays in memory; the one byte more requested below is what moves the
  // content to a file.
  s.SetSize(1048576);
  EXPECT_TRUE(s.InMemory());
  EXPECT_TRUE(TempFiles().empty());

  s.SetPosition(3000);
  s.SetSize(1048577);
  ASSERT_FALSE(s.InMemory());
  EXPECT_EQ(s.MemoryStream(), nullptr);
  ASSERT_NE(s.FileStream(), nullptr);
  EXPECT_EQ(TempFiles().size(), 1u);
  EXPECT_EQ(s.GetPosition(), 3000);
  EXPECT_EQ(s.GetSize(), 1048577);
  // The content had 5000 bytes before it was sized, so all the bytes after them must be zeros in
  // the file as well.
  TBytes expected(1048577, 0);
  std::copy(head.begin(), head.end(), expected.begin());
  EXPECT_EQ(AllBytes(s), expected);

  // Shrinking keeps the file and pulls the position in.
  s.SetPosition(4000);
  s.SetSize(100);
  EXPECT_FALSE(s.InMemory());
  EXPECT_EQ(s.GetPosition(), 100);
  EXPECT_EQ(AllBytes(s), TBytes(head.begin(), head.begin() + 100));
}

TEST_F(TemporaryStreamTest, WritesAloneStayInMemory) {
  TVLRTemporaryStream s;
  // Twice the limit: the stream may grow this far by writing, because the limit is applied when a
  // size is set.
  const TBytes data = codecs_testing::MakeRandom(2 * 1048576, 4);
  WriteAll(s, data);
  EXPECT_TRUE(s.InMemory());
  EXPECT_TRUE(TempFiles().empty());
  EXPECT_EQ(AllBytes(s), data);

  // In memory, a cut also pulls the position in.
  s.SetSize(10);
  EXPECT_EQ(s.GetPosition(), 10);
}

TEST_F(TemporaryStreamTest, AnAdoptedBlockIsItsContentAndMovesToAFileWhenSizedAboveTheLimit) {
  // Larger than the limit: a block read in whole stays in memory until sized.
  const TBytes data = codecs_testing::MakeText(1048576 + 5000, 12);
  // The stream takes the block over, so it comes from the memory manager and the test does not
  // free it.
  auto* block = static_cast<uint8_t*>(MemoryManager()->GetMem(static_cast<int64_t>(data.size())));
  std::memcpy(block, data.data(), data.size());
  TVLRTemporaryStream s(block, static_cast<int32_t>(data.size()));
  EXPECT_EQ(s.BlockSize(), 32768);
  EXPECT_TRUE(s.InMemory());
  EXPECT_EQ(s.GetPosition(), 0);
  EXPECT_EQ(s.GetSize(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(AllBytes(s), data);

  const TBytes tail = codecs_testing::MakeText(300, 13);
  // An adopted block starts at position 0, so without this seek the tail would overwrite the
  // beginning.
  s.Seek(0, TSeekOrigin::soEnd);
  WriteAll(s, tail);
  TBytes expected = data;
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(AllBytes(s), expected);

  // This cuts one byte, but the new size of 1053875 is still above 1048576, so even a shrinking
  // call moves the content to a file.
  s.SetSize(static_cast<int64_t>(expected.size()) - 1);
  EXPECT_FALSE(s.InMemory());
  expected.pop_back();
  EXPECT_EQ(AllBytes(s), expected);
}

TEST_F(TemporaryStreamTest, AnEmptyAdoptedBlockIsAnEmptyStream) {
  TVLRTemporaryStream s(nullptr, 0);
  EXPECT_TRUE(s.InMemory());
  EXPECT_EQ(s.GetSize(), 0);
  // The stream must be able to grow from no block at all.
  const TBytes data = codecs_testing::MakeText(100, 14);
  WriteAll(s, data);
  EXPECT_EQ(AllBytes(s), data);
}

TEST_F(TemporaryStreamTest, TheFileGoesWithTheStream) {
  {
    TVLRTemporaryStream s;
    // Above the limit of 1048576, so the stream has a file to leave behind.
    s.SetSize(2000000);
    EXPECT_EQ(TempFiles().size(), 1u);
  }
  EXPECT_TRUE(TempFiles().empty());
}

}  // namespace
}  // namespace vlr
