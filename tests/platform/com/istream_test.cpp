/*
 * Exercises the in-memory stream from CreateStreamOnHGlobal: seeking, reading, writing, resizing,
 * copying and interface queries. The tests start from StreamWith, which leaves the position after
 * the text it wrote, so a test has to seek before it can read that text back. Reads and writes
 * work from the same position.
 */
#include "platform/com/istream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::shared_ptr<IStream> StreamWith(const std::string& text) {
  std::shared_ptr<IStream> stream;
  EXPECT_EQ(CreateStreamOnHGlobal(stream), S_OK);
  EXPECT_EQ(stream->Write(text.data(), static_cast<uint32_t>(text.size()), nullptr), S_OK);
  return stream;
}

TEST(MemoryIStream, SeeksFromEachOriginAndReadsWhatIsLeft) {
  struct Case {
    int64_t Move;
    uint32_t Origin;
    HRESULT Result;
    uint64_t Position;
    std::string Rest;
  } cases[] = {
      {2, STREAM_SEEK_SET, S_OK, 2, "cdef"},
      {-2, STREAM_SEEK_END, S_OK, 4, "ef"},
      {-1, STREAM_SEEK_CUR, S_OK, 5, "f"},  // from the end of what was written
      {10, STREAM_SEEK_SET, S_OK, 10, ""},  // past the end reads nothing
      {-7, STREAM_SEEK_END, STG_E_SEEKERROR, 0, ""},
      {0, 3, STG_E_INVALIDFUNCTION, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Move);
    auto stream = StreamWith("abcdef");
    uint64_t position = 0;
    ASSERT_EQ(stream->Seek(c.Move, c.Origin, &position), c.Result);
    if (c.Result != S_OK) continue;
    EXPECT_EQ(position, c.Position);
    char buffer[16] = {};
    // Starts at a wrong count, so the case past the end proves that Read stores 0.
    uint32_t read = 99;
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(std::string(buffer, read), c.Rest);
  }
}

TEST(MemoryIStream, WritingPastTheEndGrowsWithZerosAndStatGivesTheSize) {
  auto stream = StreamWith("ab");
  // Seeking past the two bytes is allowed; the write at 4 then makes the size 4 + 1 = 5, with
  // bytes 2 and 3 zero.
  ASSERT_EQ(stream->Seek(4, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(stream->Write("z", 1, nullptr), S_OK);
  STATSTG stat;
  ASSERT_EQ(stream->Stat(&stat, 0), S_OK);
  EXPECT_EQ(stat.Size, 5u);
  ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  char buffer[5];
  uint32_t read = 0;
  stream->Read(buffer, 5, &read);
  // The length is given because the literal holds zero bytes, where a plain C string would end.
  EXPECT_EQ(std::string(buffer, read), std::string("ab\0\0z", 5));
  ASSERT_EQ(stream->SetSize(1), S_OK);
  ASSERT_EQ(stream->Stat(&stat, 0), S_OK);
  EXPECT_EQ(stat.Size, 1u);
}

TEST(MemoryIStream, CopyToMovesTheRestIntoTheTarget) {
  auto source = StreamWith("hello");
  // From position 1 four bytes are left, so the limit of 3 is what ends the copy.
  source->Seek(1, STREAM_SEEK_SET, nullptr);
  std::shared_ptr<IStream> target;
  CreateStreamOnHGlobal(target);
  uint64_t read = 0, written = 0;
  ASSERT_EQ(source->CopyTo(target.get(), 3, &read, &written), S_OK);
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(written, 3u);
  STATSTG stat;
  target->Stat(&stat, 0);
  EXPECT_EQ(stat.Size, 3u);
}

TEST(MemoryIStream, AnswersForItsOwnInterfaceOnly) {
  auto stream = StreamWith("");
  EXPECT_EQ(QueryInterface<IStream>(*stream), stream);
  std::shared_ptr<IUnknown> object;
  EXPECT_EQ(stream->QueryInterface(IID_IClassFactory, object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

}  // namespace
