/*
 * Packs each stream operation into a lambda, hands it to Synchronize and brings the result back
 * through a captured local. Capturing by reference is sound only because Synchronize returns after
 * the lambda has run, so the locals and the caller's buffer outlive their use.
 */
#include "flash-host/synchronized_stream_wrapper.h"

#include "platform/rtl/exception.h"
#include "platform/rtl/synchronize.h"
#include "support/log_calls.h"

void TSynchronizedStreamCaller::FreeStream() {
  // Stream refers to the wrapper's own pointer, so the reset leaves that null and the wrapper's
  // member destructor has nothing left to free on the calling thread.
  Synchronize([&] { Stream.reset(); });
}

void TSynchronizedStreamCaller::SetSize(int32_t new_size) {
  Synchronize([&] { Stream->SetSize(static_cast<int64_t>(new_size)); });
}

void TSynchronizedStreamCaller::SetSize(int64_t new_size) {
  Synchronize([&] { Stream->SetSize(new_size); });
}

int64_t TSynchronizedStreamCaller::GetSize() {
  int64_t size = 0;
  Synchronize([&] { size = Stream->GetSize(); });
  return size;
}

int32_t TSynchronizedStreamCaller::Read(void* buffer, int32_t count) {
  int32_t read = 0;
  Synchronize([&] { read = Stream->Read(buffer, count); });
  return read;
}

int32_t TSynchronizedStreamCaller::Write(const void* buffer, int32_t count) {
  int32_t written = 0;
  Synchronize([&] { written = Stream->Write(buffer, count); });
  return written;
}

int32_t TSynchronizedStreamCaller::Seek(int32_t offset, uint16_t origin) {
  int64_t position = 0;
  Synchronize([&] { position = Stream->Seek(static_cast<int64_t>(offset), static_cast<TSeekOrigin>(origin)); });
  // Only the low half survives: position 0x100000005 returns 5, and 0x80000000 comes back
  // negative.
  return static_cast<int32_t>(static_cast<uint32_t>(position));
}

int64_t TSynchronizedStreamCaller::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t position = 0;
  Synchronize([&] { position = Stream->Seek(offset, origin); });
  return position;
}

TSynchronizedStreamWrapper::~TSynchronizedStreamWrapper() {
  // An exception leaving a destructor would end the process, so a failure is logged instead.
  try {
    FStreamCaller.FreeStream();
  } catch (const std::exception& e) {
    LogWarn(u"Freeing a synchronized stream failed: " + ExceptionMessage(e));
  }
}
