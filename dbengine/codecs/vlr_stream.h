// The engine's stream base: every engine layer moves bytes through
// TVLRStream and its descendants (memory, file, temporary file, temporary,
// compressed BLOB). The base adds to the platform's TStream a lock, the
// chunk size of block copies, a progress event with an abort flag and the
// Modified flag. Beside it: unique temporary file names and file-exists
// tests. (Exact-count reads and writes, the wide-text and Boolean forms and
// SetStreamPosition are in dbengine/foundation/vlr_stream_routines.h.)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "dbengine/foundation/vlr_read_write_thread_sync.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

namespace vlr {

inline constexpr int32_t kStreamBlockSize = 102400;
inline constexpr int32_t kTemporaryBlockSize = 32768;

// Called with the stream that copies, the percentage done (0 to 100) and the
// abort flag, which the handler sets to stop the copy before the next chunk.
// An aborted copy raises nothing and leaves a partial target.
using TVLRProgressEvent = std::function<void(TStream& sender, double percent_done, bool& abort)>;

// Not thread-safe by itself: users that share a stream between threads
// bracket their work with Lock and Unlock.
class TVLRStream : public TStream {
 public:
  TVLRStream();
  ~TVLRStream() override;
  TVLRStream(const TVLRStream&) = delete;
  TVLRStream& operator=(const TVLRStream&) = delete;

  // The stream's exclusive lock (recursive); nothing for a stream without one.
  virtual void Lock();
  virtual void Unlock();

  // Copies the whole content, from the first byte, into stream at its
  // position, BlockSize bytes at a time. Both positions are put back
  // afterwards (also on an error), so stream's position does not advance.
  // 10418 for a BlockSize of 0 or below, 10146 for a short read here, 10147
  // for a short write to stream.
  void SaveToStream(TStream& stream);
  // Replaces the content with stream_size bytes of stream from
  // from_position; both positions are put back afterwards. 10419 for a
  // BlockSize of 0 or below, 10148 for a short read, 10149 for a short write.
  void LoadFromStreamWithPosition(TStream& stream, int64_t from_position, int64_t stream_size);
  void LoadFromStream(TStream& stream);
  // The file is opened for reading (deny write) or created; 10104 / 10105.
  void LoadFromFile(const AnsiString& file_name);
  void SaveToFile(const AnsiString& file_name);
  // Size 0, position 0.
  void Reset();

  int32_t BlockSize() const { return FBlockSize; }
  void SetBlockSize(int32_t value) { FBlockSize = value; }
  const TVLRProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TVLRProgressEvent handler) { FOnProgress = std::move(handler); }
  // Never set by the stream itself: BLOB streams set it when written.
  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }

 protected:
  struct TWithoutLock {};
  // For streams that only ever serve inside another stream's lock.
  explicit TVLRStream(TWithoutLock);

  // Calls OnProgress, when assigned, with the abort flag.
  void DoProgress(double percent_done);
  bool Aborted() const { return FAbort; }

 private:
  std::unique_ptr<TVLRReadWriteThreadSyncBySingleCriticalSection> FThreadSync;
  int32_t FBlockSize = kStreamBlockSize;
  TVLRProgressEvent FOnProgress;
  bool FModified = false;
  bool FAbort = false;
};

// The folder of temporary files: $TMPDIR, else the system's temporary folder
// (/tmp), with a trailing "/". Read once, on first use; InitTempPath reads
// it again (start-up and tests).
void InitTempPath();
WideString TempPath();
// Creates an empty file "VLR" + up to four hexadecimal digits + ".tmp" in the
// temporary folder, exclusively and readable by the owner only, and returns
// its full name. ERangeError when the folder is empty; EOSError when no name
// can be created.
void GetTemporaryFileName(WideString& file_name);

// The platform's file-exists test (following links; a folder is no file).
bool AnsiFileExists(const char* file_name);
bool WideFileExists(const char16_t* file_name);
// The wide name when it is given, else the ANSI name.
bool FileExistsByPointer(const char* ansi_name, const char16_t* wide_name);
// The wide name when it is not empty, else the ANSI name; both empty: false.
bool FileExistsAnsiOrUnicode(const AnsiString& ansi_name, const WideString& wide_name);

}  // namespace vlr
