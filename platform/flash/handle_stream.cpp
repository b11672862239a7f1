/*
 * Adapts a kernel handle to the stream interface by passing each read, write and seek to the file
 * functions and turning their BOOL results into byte counts or a position.
 */
#include "platform/flash/handle_stream.h"

#include "platform/flash/kernel_files.h"

THandleStream::THandleStream(HANDLE handle) : FHandle(handle) {}

THandleStream::~THandleStream() {
  // Both values stand for no handle: CreateFileW fails with INVALID_HANDLE_VALUE, CreateEventW
  // with 0.
  if (FHandle != INVALID_HANDLE_VALUE && FHandle != 0) CloseHandle(FHandle);
}

int32_t THandleStream::Read(void* buffer, int32_t count) {
  DWORD read = 0;
  // The sign is checked before the cast, since -1 would become a request for 4294967295 bytes.
  if (count <= 0 || !ReadFile(FHandle, buffer, static_cast<DWORD>(count), &read, nullptr)) return 0;
  return static_cast<int32_t>(read);
}

int32_t THandleStream::Write(const void* buffer, int32_t count) {
  DWORD written = 0;
  if (count <= 0 || !WriteFile(FHandle, buffer, static_cast<DWORD>(count), &written, nullptr)) return 0;
  return static_cast<int32_t>(written);
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  const DWORD method = origin == TSeekOrigin::soBeginning ? FILE_BEGIN
                       : origin == TSeekOrigin::soCurrent ? FILE_CURRENT
                                                          : FILE_END;
  int64_t position = -1;
  return SetFilePointerEx(FHandle, offset, &position, method) ? position : -1;
}
