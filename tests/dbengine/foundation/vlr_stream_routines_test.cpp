/*
 * Checks the helpers that save and load buffers, wide strings and booleans and that set a stream's
 * position. A wide string is stored as a four-byte count of bytes followed by UTF-16 text. The
 * caller passes an error code to each helper, and a short read, a short write or a refused
 * position must raise that code with the figures of the failed step. Small stream classes that
 * limit, watch or clamp the calls bring about these conditions.
 */
#include "dbengine/foundation/vlr_stream_routines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using test_util::Failure;
using test_util::StreamBytes;
using test_util::StreamOf;
using test_util::TLimitedStream;

TEST(StreamRoutinesTest, WideStringFormAndRoundTrip) {
  TMemoryStream stream;
  SaveWideStringToStream(u"A\u0125", stream, 1);
  // The count is 4 for two characters because it counts bytes; U+0125 is stored low byte first as
  // 25 01.
  EXPECT_EQ(StreamBytes(stream), (std::vector<uint8_t>{4, 0, 0, 0, 0x41, 0x00, 0x25, 0x01}));

  // The samples include the empty text, a character outside the basic plane that takes two UTF-16
  // units, and 140000 bytes of text.
  const WideString texts[] = {u"", u"abc", u"\u00e9\U0001F600", WideString(70000, u'x')};
  for (const auto& text : texts) {
    SCOPED_TRACE(text.size());
    TMemoryStream s;
    SaveWideStringToStream(text, s, 1);
    s.SetPosition(0);
    // The old content must go even when the stored text is empty, hence the non-empty start value.
    WideString back = u"old";
    LoadWideStringFromStream(back, s, 1);
    EXPECT_EQ(back, text);
    EXPECT_EQ(s.GetPosition(), s.GetSize());
  }
}

TEST(StreamRoutinesTest, OddAndNegativeCounts) {
  // An odd count is halved downwards, so 3 bytes give one character. The count 0xFFFFFFFF is -1
  // and loads as an empty text instead of raising.
  const struct {
    std::vector<uint8_t> bytes;
    WideString text;
  } cases[] = {
      {{3, 0, 0, 0, 'A', 0, 'B'}, u"A"},  // the odd byte is read and dropped
      {{0xFF, 0xFF, 0xFF, 0xFF, 'A', 0}, u""},
      {{0, 0, 0, 0}, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    TMemoryStream s = StreamOf(c.bytes);
    WideString text = u"old";
    LoadWideStringFromStream(text, s, 1);
    EXPECT_EQ(text, c.text);
  }
}

TEST(StreamRoutinesTest, ShortReadsRaiseTheCallersCode) {
  TMemoryStream s;
  const uint8_t data[] = {1, 2, 3, 4, 5, 6, 7, 8};
  s.Write(data, 8);
  // Four of the eight bytes are left, so a read of 10 gets 4. The message gives the position from
  // before the read.
  s.SetPosition(4);
  uint8_t buffer[10];
  EXPECT_EQ(Failure([&] { LoadBufferFromStream(buffer, 10, s, 10401); }),
            std::make_pair(10401, std::string("Cannot read from stream. Position = 4, Stream size = 8, Block "
                                              "size = 10, Bytes Read = 4 - Native error: 10401")));

  // A damaged count far beyond the stream fails as a short read of the text.
  TMemoryStream t;
  // The count is 0x7FFFFFFE, or 2147483646, and is read without error. The failure comes at
  // position 4, where only 4 bytes of text follow; code 7 is padded to five digits.
  const uint8_t text[] = {0xFE, 0xFF, 0xFF, 0x7F, 'a', 0, 'b', 0};
  t.Write(text, 8);
  t.SetPosition(0);
  WideString out;
  EXPECT_EQ(Failure([&] { LoadWideStringFromStream(out, t, 7); }).second,
            "Cannot read from stream. Position = 4, Stream size = 8, Block size = 2147483646, Bytes Read = "
            "4 - Native error: 00007");
}

// Remembers the largest read asked of it.
class TReadWatchingStream : public TMemoryStream {
 public:
  int32_t Read(void* buffer, int32_t count) override {
    LargestRead = std::max(LargestRead, count);
    return TMemoryStream::Read(buffer, count);
  }
  int32_t LargestRead = 0;
};

// A damaged count takes no piece larger than the bytes the stream holds.
TEST(StreamRoutinesTest, ATextIsReadInPiecesNoLargerThanTheStreamHolds) {
  // The largest read shows how the loader limits its pieces: by the bytes left in the stream, 10
  // in the first row, and by 1 MiB, so the 3 MiB text needs more than one read.
  const struct {
    int32_t count;
    size_t held;  // bytes after the count
    int32_t largest;
    bool fails;
  } cases[] = {
      {0x7FFFFFFE, 10, 10, true},
      {0x7FFFFFFE, 0, 4, true},  // only the count was read
      {4, 4, 4, false},
      {3 << 20, 3 << 20, 1 << 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    TReadWatchingStream s;
    std::vector<uint8_t> bytes(4 + c.held, 'a');
    // The first four filler bytes are overwritten by the count, which need not agree with the
    // number of bytes held.
    std::memcpy(bytes.data(), &c.count, 4);
    s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    s.SetPosition(0);
    WideString text;
    if (c.fails) {
      EXPECT_EQ(Failure([&] { LoadWideStringFromStream(text, s, 7); }).first, 7);
    } else {
      LoadWideStringFromStream(text, s, 7);
      EXPECT_EQ(text.size(), static_cast<size_t>(c.count / 2));
    }
    EXPECT_EQ(s.LargestRead, c.largest);
  }
}

TEST(StreamRoutinesTest, ShortWritesRaiseTheCallersCode) {
  TLimitedStream s(3);
  const uint8_t data[8] = {};
  EXPECT_EQ(Failure([&] { SaveBufferToStream(data, 8, s, 10398); }).second,
            "Cannot write to stream. Position = 0, Stream size = 3, Block size = 8, Bytes Write = 3 - Native "
            "error: 10398");
  // Six bytes take the whole count and 2 of the 6 text bytes, so the error speaks of the text
  // block at position 4.
  TLimitedStream t(6);
  EXPECT_EQ(Failure([&] { SaveWideStringToStream(u"abc", t, 11954); }).second,
            "Cannot write to stream. Position = 4, Stream size = 6, Block size = 6, Bytes Write = 2 - Native "
            "error: 11954");
}

TEST(StreamRoutinesTest, BooleanForm) {
  TMemoryStream s;
  SaveBooleanToStream(true, s, 1);
  SaveBooleanToStream(false, s, 1);
  EXPECT_EQ(StreamBytes(s), (std::vector<uint8_t>{0xFF, 0x00}));

  // True is saved as 0xFF, but a byte other than zero loads as true, as 0x01 and 0x80 show.
  const uint8_t stored[] = {0x01, 0x00, 0x80};
  TMemoryStream t;
  t.Write(stored, 3);
  t.SetPosition(0);
  const bool expected[] = {true, false, true};
  for (bool e : expected) {
    // Starting from the opposite value makes sure that the load really writes the result.
    bool value = !e;
    LoadBooleanFromStream(value, t, 1);
    EXPECT_EQ(value, e);
  }
  bool value = false;
  EXPECT_EQ(Failure([&] { LoadBooleanFromStream(value, t, 10426); }).first, 10426);
}

// Refuses positions past its end, as a stream over a fixed region would.
class TClampingStream : public TMemoryStream {
 public:
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t position = TMemoryStream::Seek(offset, origin);
    // A seek past the end lands on the end without an error, so only a look at the position
    // afterwards reveals it.
    return position > Size() ? TMemoryStream::Seek(Size(), TSeekOrigin::soBeginning) : position;
  }
};

TEST(StreamRoutinesTest, SetStreamPositionChecksThatThePositionTook) {
  TClampingStream s;
  const uint8_t data[10] = {};
  s.Write(data, 10);
  s.SetPosition(3);
  SetStreamPosition(s, 7, 10079);
  EXPECT_EQ(s.GetPosition(), 7);
  // Position 12 is clamped to 10 and must be reported as a failure; the message names 7, the
  // position from before the attempt.
  EXPECT_EQ(Failure([&] { SetStreamPosition(s, 12, 10079); }),
            std::make_pair(10079, std::string("Cannot set stream position to 12. Position = 7, Size = 10 - "
                                              "Native error: 10079")));
}

}  // namespace
}  // namespace vlr
