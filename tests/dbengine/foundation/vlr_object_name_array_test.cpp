/*
 * Pins down the stored form of an array of names, the growth of its buffer and its handling of bad
 * indexes and damaged streams. The form is a total size, a count, then a byte length and UTF-16
 * units for each name, numbers low byte first. Saved turns an array into bytes, FormOf builds the
 * same bytes from a plain list, and Load feeds bytes back, so the class is checked against a
 * second writer of the format. The fixture owns the memory manager that the buffer checks read,
 * and it outlives the arrays declared in the test bodies.
 */
#include "dbengine/foundation/vlr_object_name_array.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using test_util::StreamBytes;
using test_util::StreamOf;

using Bytes = std::vector<uint8_t>;

class ObjectNameArrayTest : public ::testing::Test {
 protected:
  TMemoryManagerUsage FMemory;
};

Bytes Saved(const TVLRObjectNameArray& names) {
  TMemoryStream stream;
  // With false the array is written and the result is 0; with true nothing is written and the size
  // in bytes comes back instead.
  EXPECT_EQ(names.SaveToStream(stream, false), 0);
  return StreamBytes(stream);
}

void PutI32(Bytes& out, int32_t v) {
  // The value goes to unsigned before the shift, so a negative number gives its two's complement
  // bytes: -1 becomes FF FF FF FF.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// The stored form written from a list of names, independently of the class.
Bytes FormOf(const std::vector<WideString>& names) {
  Bytes out;
  // Holds the place of the total, which is patched in once the names are written.
  PutI32(out, 0);
  PutI32(out, static_cast<int32_t>(names.size()));
  for (const WideString& name : names) {
    // The length counts bytes, not characters: "AB" is stored with 4.
    PutI32(out, static_cast<int32_t>(name.size() * 2));
    for (char16_t c : name) {
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(c >> 8));
    }
  }
  const auto total = static_cast<uint32_t>(out.size());
  // The total includes its own four bytes, so an empty list gives 8 and a list with just "AB"
  // gives 8 + 4 + 4 = 16.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(total >> (8 * i));
  return out;
}

void Load(TVLRObjectNameArray& names, const Bytes& bytes) {
  TMemoryStream stream = StreamOf(bytes);
  names.LoadFromStream(stream);
}

std::vector<WideString> NamesOf(const TVLRObjectNameArray& names) {
  std::vector<WideString> out;
  for (int32_t i = 0; i < names.Count(); ++i) out.push_back(names.GetString(i));
  return out;
}

TEST_F(ObjectNameArrayTest, StoredFormIsByteExact) {
  TVLRObjectNameArray names;
  EXPECT_EQ(Saved(names), (Bytes{0x08, 0, 0, 0, 0, 0, 0, 0}));
  names.Add(u"AB");
  EXPECT_EQ(Saved(names), (Bytes{0x10, 0, 0, 0, 0x01, 0, 0, 0, 0x04, 0, 0, 0, 0x41, 0, 0x42, 0}));
  TMemoryStream untouched;
  EXPECT_EQ(names.SaveToStream(untouched, true), 16);
  EXPECT_EQ(untouched.GetSize(), 0);
}

// Random edits checked against a plain vector of names and the form
// written from it.
TEST_F(ObjectNameArrayTest, EditsAgreeWithAReferenceList) {
  std::mt19937 random(3);
  TVLRObjectNameArray names;
  std::vector<WideString> reference;
  for (int step = 0; step < 600; ++step) {
    const auto n = static_cast<int32_t>(reference.size());
    const int32_t at = n == 0 ? 0 : static_cast<int32_t>(random() % (n + 1));  // n: out of range
    const WideString name(random() % 3 == 0 ? 0 : random() % 300, static_cast<char16_t>(u'a' + step % 26));
    switch (random() % 4) {
      case 0:
      case 1:
        names.Add(name);
        reference.push_back(name);
        break;
      case 2:
        names.SetString(at, name);
        // An index equal to the count changes nothing in the reference, so the comparison below
        // demands that the class ignores it too.
        if (at < n) reference[at] = name;
        break;
      case 3:
        names.Delete(at);
        if (at < n) reference.erase(reference.begin() + at);
        break;
    }
    ASSERT_EQ(names.Count(), static_cast<int32_t>(reference.size())) << step;
    ASSERT_EQ(Saved(names), FormOf(reference)) << step;
  }
  EXPECT_EQ(NamesOf(names), reference);
  EXPECT_EQ(names.GetString(-1), u"");
  EXPECT_EQ(names.GetString(names.Count()), u"");

  TVLRObjectNameArray loaded;
  Load(loaded, Saved(names));
  EXPECT_EQ(NamesOf(loaded), reference);
  // The emoji takes two UTF-16 units, so this name has four units and a stored length of 8.
  loaded.Add(u"\U0001F600 \u0416");
  reference.push_back(u"\U0001F600 \u0416");
  EXPECT_EQ(Saved(loaded), FormOf(reference));
}

TEST_F(ObjectNameArrayTest, BufferGrowsByStepsAndIsCutWhenMostlyIdle) {
  TVLRObjectNameArray names;
  const auto allocated = [&] { return FMemory.Manager().GetMemoryBufferSize(names.Buffer()); };
  EXPECT_EQ(allocated(), 8);
  names.Add(u"AB");  // 16 bytes in use
  EXPECT_EQ(allocated(), 8 + 128);
  // The need is 16 + 4 + 200 = 220 bytes against 136 allocated, and this second step is twice the
  // first.
  names.Add(WideString(100, u'x'));  // 220
  EXPECT_EQ(allocated(), 136 + 256);
  // The need is 220 + 4 + 10000, which is 9832 more than the 392 allocated and far beyond the last
  // step.
  names.Add(WideString(5000, u'y'));  // 10224: grows by exactly what is missing
  EXPECT_EQ(allocated(), 10224);
  names.SetString(2, WideString(4900, u'y'));  // 10024: less than a tenth idle
  EXPECT_EQ(allocated(), 10224);
  names.Delete(2);
  // With 220 of 10224 bytes in use the block is cut to exactly what is used, leaving no spare
  // room.
  EXPECT_EQ(allocated(), 220);
  names.Clear();
  EXPECT_EQ(allocated(), 8);
  EXPECT_EQ(Saved(names), (Bytes{0x08, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ObjectNameArrayTest, Assign) {
  TVLRObjectNameArray source;
  source.Add(u"one");
  source.Add(u"two");
  TVLRObjectNameArray target;
  target.Add(u"old");
  target.Assign(nullptr);
  EXPECT_EQ(NamesOf(target), (std::vector<WideString>{u"old"}));
  target.Assign(&source);
  EXPECT_EQ(NamesOf(target), (std::vector<WideString>{u"one", u"two"}));
  target.Add(u"three");
  EXPECT_EQ(source.Count(), 2);
  TVLRObjectNameArray empty;
  target.Assign(&empty);
  EXPECT_EQ(Saved(target), Saved(empty));
}

TEST_F(ObjectNameArrayTest, LoadingANonPositiveSizeGivesTheEmptyArray) {
  // The stream holds nothing but the size, so loading must stop there without asking for a count.
  // The old name is dropped all the same.
  for (int32_t size : {0, -1}) {
    TVLRObjectNameArray names;
    names.Add(u"x");
    Bytes bytes;
    PutI32(bytes, size);
    Load(names, bytes);
    EXPECT_EQ(names.Count(), 0);
    EXPECT_EQ(Saved(names), (Bytes{0x08, 0, 0, 0, 0, 0, 0, 0}));
  }
}

// Sizes, counts and lengths from the stream are checked before anything is
// allocated or read beyond TotalSize; a refused stream leaves the array as it was.
TEST_F(ObjectNameArrayTest, DamagedFormsAreRefused) {
  // Builds a header with freely chosen total and count, then the given lengths, then filler. In
  // the length cases the filler brings the stream up to the total, so the refusal comes from the
  // length and not from a short read: form(16, 1, {6}, 4) has 16 bytes, but a name starting at 12
  // with 6 bytes would end at 18.
  const auto form = [](int32_t total, int32_t count, std::vector<int32_t> rest, size_t pad = 0) {
    Bytes bytes;
    PutI32(bytes, total);
    PutI32(bytes, count);
    for (int32_t v : rest) PutI32(bytes, v);
    bytes.resize(bytes.size() + pad, 0x41);
    return bytes;
  };
  // A cut size gives 11955, the other damage 11956. The block size in the short-read messages is
  // the total less the four bytes already read, as in 16 - 4 = 12. Two names need at least 8 + 2 *
  // 4 = 16 bytes, which is why a total of 12 is refused.
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t code;
    const char* message;
  } const cases[] = {
      {"size cut short", {0x10, 0}, 11955,
       "Cannot read from stream. Position = 0, Stream size = 2, Block size = 4, Bytes Read = 2 - Native error: 11955"},
      {"stream shorter than TotalSize", form(16, 1, {}), 11956,
       "Cannot read from stream. Position = 4, Stream size = 8, Block size = 12, Bytes Read = 4 - Native error: 11956"},
      {"huge TotalSize", form(0x7FFFFFFF, 0, {}), 11956,
       "Cannot read from stream. Position = 4, Stream size = 8, Block size = 2147483643, Bytes Read = 4 - Native error: "
       "11956"},
      {"TotalSize below the header", {0x05, 0, 0, 0, 0}, 11956,
       "Invalid object name array in stream: TotalSize = 5, Count = 0 - Native error: 11956"},
      {"negative count", form(8, -1, {}), 11956,
       "Invalid object name array in stream: TotalSize = 8, Count = -1 - Native error: 11956"},
      {"more names than room", form(12, 2, {0}), 11956,
       "Invalid object name array in stream: TotalSize = 12, Count = 2 - Native error: 11956"},
      {"length past the end", form(16, 1, {6}, 4), 11956,
       "Invalid object name array in stream: TotalSize = 16, Count = 1 - Native error: 11956"},
      {"negative length", form(16, 1, {-4}, 4), 11956,
       "Invalid object name array in stream: TotalSize = 16, Count = 1 - Native error: 11956"},
      {"second entry past the end", form(20, 2, {0, 6}, 4), 11956,
       "Invalid object name array in stream: TotalSize = 20, Count = 2 - Native error: 11956"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVLRObjectNameArray names;
    names.Add(u"kept");
    try {
      Load(names, c.bytes);
      ADD_FAILURE() << "no exception";
    } catch (const EVLRException& e) {
      EXPECT_EQ(e.NativeError(), c.code);
      EXPECT_EQ(U8(e.Message()), c.message);
    }
    EXPECT_EQ(NamesOf(names), (std::vector<WideString>{u"kept"}));
  }
  EXPECT_EQ(FMemory.Manager().TotalMemAllocated(), 0);
}

// A form may carry bytes behind its last name; they are kept, not read as names.
TEST_F(ObjectNameArrayTest, BytesBehindTheLastNameAreKept) {
  // The one name ends after 14 of the 20 bytes, which leaves six filler bytes.
  Bytes bytes = {20, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0x41, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  TVLRObjectNameArray names;
  Load(names, bytes);
  EXPECT_EQ(NamesOf(names), (std::vector<WideString>{u"A"}));
  EXPECT_EQ(Saved(names), bytes);
  // The filler must not be taken for the entry of the second name.
  names.Add(u"B");
  EXPECT_EQ(NamesOf(names), (std::vector<WideString>{u"A", u"B"}));
}

}  // namespace
}  // namespace vlr
