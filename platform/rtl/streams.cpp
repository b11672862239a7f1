/*
 * Moves bytes between memory, files and other streams through a few virtual calls. The base class
 * builds exact transfers, the size query and the stream-to-stream copy from Read, Write and Seek,
 * so a derived class supplies those three and overrides the rest where it has a shorter way. The
 * memory stream tracks capacity, size and position separately, while the file stream leaves its
 * position to the descriptor. Short transfers come back as counts, which ReadBuffer and
 * WriteBuffer turn into exceptions.
 */
#include "streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "exception.h"
#include "format.h"
#include "sysutils.h"
#include "text.h"

// Measures by seeking to the end, then restores the position, so a caller in the middle of reading
// keeps its place.
int64_t TStream::GetSize() {
  const int64_t position = Seek(0, TSeekOrigin::soCurrent);
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::SetSize(int64_t) {}

// A short read has already consumed the bytes it got when the exception is raised. Count 0
// succeeds without touching the stream.
void TStream::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError(SReadError);
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(SWriteError);
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  // Bounds the memory used by a copy of any length: 100,000 bytes move as 61,440 and then 38,560.
  // If a later block fails, the earlier ones stay written.
  constexpr int32_t kBufferSize = 0xF000;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(count, kBufferSize)));
  const int64_t total = count;
  while (count > 0) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, kBufferSize));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    count -= n;
  }
  return total;
}

TMemoryStream::~TMemoryStream() {
  // Covers the whole capacity, since bytes past FSize may remain from longer content.
  if (FWipe && !FData.empty()) SecureZero(FData.data(), FData.size());
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  // A position before the start (a seek may put it there) has no bytes.
  if (count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
  const int64_t n = std::min<int64_t>(count, FSize - FPosition);
  std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return static_cast<int32_t>(n);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || FPosition < 0) return 0;
  // A position far past the end cannot be reached by any capacity; the sum
  // below must not overflow either.
  if (FPosition > std::numeric_limits<int32_t>::max() - int64_t{count}) throw EOutOfMemory(SOutOfMemory);
  const int64_t end = FPosition + count;
  if (end > FSize) {
    // Growth comes first because the fill and the copy below need the block to reach end.
    if (end > static_cast<int64_t>(FData.size())) SetCapacity(end);
    // The capacity may still hold bytes cut off by SetSize.
    if (FPosition > FSize) std::fill(FData.begin() + FSize, FData.begin() + FPosition, 0);
    FSize = end;
  }
  std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

// Sets no bounds. Before the start, Read and Write return 0; past the end, Read returns 0 and
// Write fills the gap with zeros.
int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: FPosition = offset; break;
    case TSeekOrigin::soCurrent: FPosition += offset; break;
    case TSeekOrigin::soEnd: FPosition = FSize + offset; break;
  }
  return FPosition;
}

void TMemoryStream::SetSize(int64_t new_size) {
  if (new_size < 0) new_size = 0;
  const int64_t old_position = FPosition;
  // Runs before FSize changes, so a size refused with an exception leaves size and position as
  // they were.
  SetCapacity(new_size);
  // Cutting 10,000 bytes to 5,000 keeps a block of 8,192 with old bytes from 5,000 on; growing to
  // 6,000 must clear 5,000 to 5,999 or they would reappear.
  if (new_size > FSize) std::fill(FData.begin() + FSize, FData.begin() + new_size, 0);
  FSize = new_size;
  if (old_position > new_size) FPosition = new_size;
}

void TMemoryStream::SetCapacity(int64_t capacity) {
  constexpr int64_t kMemoryDelta = 8192;
  // Also keeps the rounding sum from overflowing. The second test catches a size that passes here
  // but rounds up past the limit, as 2,147,483,647 does to 2,147,483,648.
  if (capacity > std::numeric_limits<int32_t>::max()) throw EOutOfMemory(SOutOfMemory);
  // The mask works because the step is a power of two: 5,000 + 8,191 = 13,191 is cut to 8,192.
  // Zero stays zero.
  if (capacity > 0) capacity = (capacity + kMemoryDelta - 1) & ~(kMemoryDelta - 1);
  if (capacity == static_cast<int64_t>(FData.size())) return;
  if (capacity > std::numeric_limits<int32_t>::max()) throw EOutOfMemory(SOutOfMemory);
  if (FWipe && capacity < static_cast<int64_t>(FData.size())) {
    SecureZero(FData.data() + capacity, FData.size() - static_cast<size_t>(capacity));
  }
  FData.resize(static_cast<size_t>(capacity), 0);
}

void TMemoryStream::Clear() {
  // Must precede clear(), after which size() is 0 and nothing would be wiped.
  if (FWipe && !FData.empty()) SecureZero(FData.data(), FData.size());
  FData.clear();
  FData.shrink_to_fit();
  FSize = 0;
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  const int64_t size = source.GetSize();
  SetSize(size);
  // The narrowing loses nothing, because SetSize has raised for sizes above the int32_t range.
  if (size != 0) source.ReadBuffer(FData.data(), static_cast<int32_t>(size));
  FPosition = 0;
}

// Writes from the first byte whatever FPosition is, at the target's current position.
void TMemoryStream::SaveToStream(TStream& target) {
  if (FSize != 0) target.WriteBuffer(FData.data(), static_cast<int32_t>(FSize));
}

void TMemoryStream::LoadFromFile(const WideString& file_name) {
  TFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const WideString& file_name) {
  TFileStream file(file_name, fmCreate);
  SaveToStream(file);
}

TFileStream::TFileStream(const WideString& file_name, uint16_t mode) : FFileName(file_name) {
  const std::string path = WideToUtf8(file_name);
  int flags;
  // fmCreate is a pattern of eight bits, so all of them must be set. fmOpenRead is 0 and cannot be
  // tested for; it is what remains when no other branch applies.
  if ((mode & fmCreate) == fmCreate) {
    flags = O_CREAT | O_TRUNC | O_RDWR;
  } else if ((mode & fmOpenReadWrite) != 0) {  // read and write whenever the bit is set, mode 3 too
    flags = O_RDWR;
  } else if ((mode & fmOpenWrite) != 0) {
    flags = O_WRONLY;
  } else {
    flags = O_RDONLY;
  }
  FHandle = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (FHandle < 0) {
    const WideString reason = Utf8ToWide(std::strerror(errno));
    if ((mode & fmCreate) == fmCreate) {
      throw EFCreateError(Format(WideStringView(SFCreateError), {file_name, reason}));
    }
    throw EFOpenError(Format(WideStringView(SFOpenError), {file_name, reason}));
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

// Repeats short reads until count is reached. An error ends the loop just as the end of the file
// does, and the bytes read so far are the result.
int32_t TFileStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(FHandle, static_cast<uint8_t*>(buffer) + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  return static_cast<int32_t>(WriteToHandle(FHandle, buffer, static_cast<size_t>(count)));
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                        : SEEK_END;
  return static_cast<int64_t>(::lseek(FHandle, static_cast<off_t>(offset), whence));
}

void TFileStream::SetSize(int64_t new_size) {
  const int64_t position = GetPosition();
  if (::ftruncate(FHandle, static_cast<off_t>(new_size)) != 0) {
    throw EOSError(Utf8ToWide(std::strerror(errno)), errno);
  }
  // ftruncate leaves the offset alone, and a write from beyond the new end would open a gap of
  // zeros.
  if (position > new_size) Seek(new_size, TSeekOrigin::soBeginning);
}

size_t WriteToHandle(int handle, const void* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(handle, static_cast<const uint8_t*>(data) + done, size - done);
    // An interrupted call wrote nothing, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}
