/*
 * Moves buffers, wide texts and booleans between memory and a TStream, turning a short transfer
 * into an exception with the caller's error code. The typed routines all go through
 * SaveBufferToStream and LoadBufferFromStream, except that the text loader reads its characters
 * piece by piece through ReadAll. Positions are taken before a transfer so that the message can
 * tell where it began.
 */
#include "vlr_stream_routines.h"

#include <algorithm>
#include <vector>

#include "vlr_exception.h"
#include "vlr_little_endian_internal.h"
#include "vlr_messages.h"

namespace vlr {

namespace {

// A count read from a stream is not trusted: the text is read in pieces of
// at most this size, each no larger than what the stream still holds, so a
// damaged count allocates no more than the stream's bytes.
constexpr int32_t kTextPiece = 1 << 20;

// Reads until count bytes arrived or the stream gives no more.
int32_t ReadAll(void* buffer, int32_t count, TStream& stream) {
  // A stream may deliver less than asked for without being at its end, so reading goes on until a
  // call returns 0 or less. The caller compares the result with count.
  int32_t done = 0;
  while (done < count) {
    const int32_t n = stream.Read(static_cast<uint8_t*>(buffer) + done, count - done);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

[[noreturn]] void RaiseShortRead(int32_t error_code, int64_t position, TStream& stream, int32_t count,
                                 int32_t done) {
  RaiseVLR(error_code, SCannotReadFromStream, {position, stream.GetSize(), count, done});
}

}  // namespace

void SaveBufferToStream(const void* buffer, int32_t count, TStream& stream, int32_t error_code) {
  if (count <= 0) return;
  const int64_t position = stream.GetPosition();
  // Unlike reading, writing isn't repeated: one call has to take all the bytes, and a partial
  // write raises.
  const int32_t written = stream.Write(buffer, count);
  if (written < count) {
    RaiseVLR(error_code, SCannotWriteToStream, {position, stream.GetSize(), count, written});
  }
}

void LoadBufferFromStream(void* buffer, int32_t count, TStream& stream, int32_t error_code) {
  if (count <= 0) return;
  const int64_t position = stream.GetPosition();
  const int32_t done = ReadAll(buffer, count, stream);
  if (done < count) RaiseShortRead(error_code, position, stream, count, done);
}

void RequireStreamBytes(TStream& stream, int64_t count, int32_t error_code) {
  const int64_t position = stream.GetPosition();
  // A position beyond the end would give a negative remainder; it counts as 0 bytes left.
  const int64_t remaining = std::max<int64_t>(stream.GetSize() - position, 0);
  if (remaining < count) RaiseVLR(error_code, SCannotReadFromStream, {position, stream.GetSize(), count, remaining});
}

void SaveWideStringToStream(WideStringView text, TStream& stream, int32_t error_code) {
  const int32_t count = static_cast<int32_t>(text.size() * 2);
  uint8_t count_bytes[4];
  PutLE(count_bytes, count);
  SaveBufferToStream(count_bytes, 4, stream, error_code);
  if (count <= 0) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  PutUtf16LE(bytes.data(), text);
  SaveBufferToStream(bytes.data(), count, stream, error_code);
}

void LoadWideStringFromStream(WideString& text, TStream& stream, int32_t error_code) {
  uint8_t count_bytes[4];
  LoadBufferFromStream(count_bytes, 4, stream, error_code);
  const auto count = GetLE<int32_t>(count_bytes);
  // Cleared before the characters are read, so a failure below leaves the text empty rather than
  // with its old content.
  text.clear();
  if (count <= 0) return;
  const int64_t position = stream.GetPosition();
  std::vector<uint8_t> bytes;
  int32_t done = 0;
  while (done < count) {
    // At least one byte is asked for, so that a stream at its end fails.
    const int64_t held = std::max<int64_t>(stream.GetSize() - stream.GetPosition(), 1);
    // For a count of 3,000,000 with all bytes present, the pieces are 1,048,576, 1,048,576 and
    // 902,848. If only 10 bytes are left, the first piece is 10; the next asks for 1, gets nothing
    // and raises with done = 10.
    const auto piece = static_cast<int32_t>(std::min<int64_t>({kTextPiece, count - done, held}));
    bytes.resize(static_cast<size_t>(done) + piece);
    const int32_t n = ReadAll(bytes.data() + done, piece, stream);
    done += n;
    if (n < piece) RaiseShortRead(error_code, position, stream, count, done);
  }
  // The division drops the last byte of an odd count: 5 bytes give 2 code units, though the stream
  // has moved on by all 5.
  text = GetUtf16LE(bytes.data(), static_cast<size_t>(count / 2));
}

void SaveBooleanToStream(bool value, TStream& stream, int32_t error_code) {
  const uint8_t byte = value ? 0xFF : 0;
  SaveBufferToStream(&byte, 1, stream, error_code);
}

void LoadBooleanFromStream(bool& value, TStream& stream, int32_t error_code) {
  uint8_t byte = 0;
  LoadBufferFromStream(&byte, 1, stream, error_code);
  value = byte != 0;
}

void SetStreamPosition(TStream& stream, int64_t position, int32_t error_code) {
  const int64_t before = stream.GetPosition();
  stream.SetPosition(position);
  // The position is read back because the stream may not have accepted it, and later transfers
  // would then work at the wrong place.
  if (stream.GetPosition() != position) {
    RaiseVLR(error_code, SCannotSetStreamPosition, {position, before, stream.GetSize()});
  }
}

}  // namespace vlr
