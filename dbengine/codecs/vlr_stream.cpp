/*
 * Copies streams block by block through one working buffer, with progress and abort, and looks
 * after temporary file names and file-exists tests. Saving and loading follow the same course:
 * note both positions, clear the abort flag, then move blocks until the range is done or the
 * handler aborts. The file forms open a file stream and hand it to these copies. The temporary
 * folder is shared by the process, so it is read and returned under one mutex.
 */
#include "dbengine/codecs/vlr_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "dbengine/codecs/vlr_file_stream.h"
#include "dbengine/codecs/vlr_stream_internal.h"
#include "dbengine/codecs/vlr_stream_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/random.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

namespace vlr {

void DropHeapBuffer(TVLRHeapBuffer& data, int32_t size, bool wipe) {
  if (data && wipe) SecureZero(data.get(), static_cast<size_t>(size));
  data.reset();
}

TVLRStream::TVLRStream() : FThreadSync(std::make_unique<TVLRReadWriteThreadSyncBySingleCriticalSection>()) {}

// FThreadSync stays null, which turns Lock and Unlock into no-ops.
TVLRStream::TVLRStream(TWithoutLock) {}

TVLRStream::~TVLRStream() = default;

void TVLRStream::Lock() {
  if (FThreadSync) FThreadSync->WaitAndLockForWrite();
}

void TVLRStream::Unlock() {
  if (FThreadSync) FThreadSync->Unlock();
}

// The handler gets FAbort itself by reference, so what it sets there is seen by the copy loop's
// next test.
void TVLRStream::DoProgress(double percent_done) {
  if (FOnProgress) FOnProgress(*this, percent_done, FAbort);
}

namespace {

// Puts two streams back to the positions they had when it was made.
class TPositionsKeeper {
 public:
  TPositionsKeeper(TStream& first, TStream& second)
      : FFirst(first), FSecond(second), FFirstPosition(first.GetPosition()), FSecondPosition(second.GetPosition()) {}
  // Runs on a normal end, an abort and an exception alike, which is how the copies keep their
  // promise about positions.
  ~TPositionsKeeper() {
    FFirst.SetPosition(FFirstPosition);
    FSecond.SetPosition(FSecondPosition);
  }
  TPositionsKeeper(const TPositionsKeeper&) = delete;
  TPositionsKeeper& operator=(const TPositionsKeeper&) = delete;

 private:
  TStream& FFirst;
  TStream& FSecond;
  int64_t FFirstPosition;
  int64_t FSecondPosition;
};

}  // namespace

void TVLRStream::SaveToStream(TStream& stream) {
  if (FBlockSize <= 0) RaiseVLR(10418, SStreamBlockSizeZero);
  {
    TPositionsKeeper positions(*this, stream);
    SetPosition(0);
    // Cleared before the first report, so that an earlier aborted copy does not stop this one,
    // while a handler that aborts at 0 percent still prevents the first block.
    FAbort = false;
    DoProgress(0);
    const int64_t size = GetSize();
    // No bigger than the content: the buffer is wiped whole when it goes
    // while EncryptionInUse.
    TVLRStreamBlock buffer(size > 0 ? std::min<int64_t>(FBlockSize, size) : 0);
    int64_t copied = 0;
    while (!FAbort && copied < size) {
      // With 250000 bytes and blocks of 102400 the chunks are 102400, 102400 and 45200, reported
      // as 40.96, 81.92 and 100 percent.
      const auto chunk = static_cast<int32_t>(std::min<int64_t>(FBlockSize, size - copied));
      LoadBufferFromStream(buffer.Data(), chunk, *this, 10146);
      SaveBufferToStream(buffer.Data(), chunk, stream, 10147);
      copied += chunk;
      DoProgress(static_cast<double>(copied) / static_cast<double>(size) * 100);
    }
  }
  // Reported outside the inner scope, when both positions are already back. For empty content it
  // is the only report after 0.
  if (!FAbort) DoProgress(100);
}

void TVLRStream::LoadFromStreamWithPosition(TStream& stream, int64_t from_position, int64_t stream_size) {
  if (FBlockSize <= 0) RaiseVLR(10419, SStreamBlockSizeZero);
  {
    TPositionsKeeper positions(*this, stream);
    stream.SetPosition(from_position);
    SetSize(0);
    SetPosition(0);
    FAbort = false;
    DoProgress(0);
    TVLRStreamBlock buffer(FBlockSize);
    const int64_t source_size = stream.GetSize();
    // A negative stream_size counts as 0: the content is emptied and nothing is copied. For 3000
    // bytes from position 1000 of a 10000-byte source, end is 4000, so the loop's last report is
    // 40 percent before the closing 100.
    const int64_t end = from_position + std::max<int64_t>(stream_size, 0);
    int64_t position = from_position;
    while (!FAbort && position < end) {
      const auto chunk = static_cast<int32_t>(std::min<int64_t>(FBlockSize, end - position));
      LoadBufferFromStream(buffer.Data(), chunk, stream, 10148);
      SaveBufferToStream(buffer.Data(), chunk, *this, 10149);
      position += chunk;
      // Measured against the whole source, not the copied range.
      DoProgress(static_cast<double>(position) / static_cast<double>(source_size) * 100);
    }
  }
  if (!FAbort) DoProgress(100);
}

void TVLRStream::LoadFromStream(TStream& stream) { LoadFromStreamWithPosition(stream, 0, stream.GetSize()); }

void TVLRStream::LoadFromFile(const AnsiString& file_name) {
  TVLRFileStream file(file_name, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TVLRStream::SaveToFile(const AnsiString& file_name) {
  TVLRFileStream file(file_name, fmCreate);
  SaveToStream(file);
}

void TVLRStream::Reset() {
  SetSize(0);
  SetPosition(0);
}

namespace {

std::mutex g_temp_path_lock;
WideString g_temp_path;  // guarded by g_temp_path_lock
bool g_temp_path_read = false;

// The caller must hold g_temp_path_lock. An empty TMPDIR counts as unset, so path has at least one
// character when back() looks at it.
void ReadTempPath() {
  const char* folder = std::getenv("TMPDIR");
  std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  if (path.back() != '/') path += '/';
  g_temp_path = Utf8ToWide(path);
  g_temp_path_read = true;
}

}  // namespace

void InitTempPath() {
  std::lock_guard<std::mutex> guard(g_temp_path_lock);
  ReadTempPath();
}

WideString TempPath() {
  std::lock_guard<std::mutex> guard(g_temp_path_lock);
  if (!g_temp_path_read) ReadTempPath();
  return g_temp_path;
}

void GetTemporaryFileName(WideString& file_name) {
  const WideString folder = TempPath();
  if (folder.empty()) throw ERangeError(SRangeError);
  // Start at a random number so that processes rarely race for one name.
  uint16_t start = 0;
  OsRandomBytes(&start, sizeof(start));
  // Starting as EEXIST lets the loop begin. After that only a name already taken leads to another
  // try; a different error, such as a missing folder, ends the loop and is raised below.
  int error = EEXIST;
  for (uint32_t i = 0; i < 0x10000 && error == EEXIST; ++i) {
    // Wraps at 16 bits, so the tries cover the whole range from any start: from 0xFFFE they go
    // 0xFFFE, 0xFFFF, 0 (skipped), 1.
    const auto unique = static_cast<uint16_t>(start + i);
    if (unique == 0) continue;
    const WideString name = folder + u"VLR" + IntToHex(unique, 1) + u".tmp";
    // O_EXCL makes the test for an existing name and the creation one step, so two processes
    // cannot both get the same name. The empty file stays behind after the close to hold it.
    const int handle = ::open(WideToUtf8(name).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (handle >= 0) {
      ::close(handle);
      file_name = name;
      return;
    }
    error = errno;
  }
  throw EOSError(Utf8ToWide(std::strerror(error)), error);
}

bool AnsiFileExists(const char* file_name) {
  return file_name != nullptr && FileExists(AnsiToWide(AnsiStringView(file_name)));
}

bool WideFileExists(const char16_t* file_name) {
  return file_name != nullptr && FileExists(WideString(file_name));
}

// A wide name that is not null decides alone, even when it is empty or its file is missing; the
// ANSI name is not tried then. The string form below goes by emptiness instead.
bool FileExistsByPointer(const char* ansi_name, const char16_t* wide_name) {
  return wide_name != nullptr ? WideFileExists(wide_name) : AnsiFileExists(ansi_name);
}

bool FileExistsAnsiOrUnicode(const AnsiString& ansi_name, const WideString& wide_name) {
  if (!wide_name.empty()) return FileExists(wide_name);
  if (!ansi_name.empty()) return FileExists(AnsiToWide(ansi_name));
  return false;
}

}  // namespace vlr
