/*
 * Turns each bind notification it records into one line of text, stored with the id of the thread
 * that delivered it. The notification methods format their line and pass it to Record, which
 * appends to both lists under a single lock, so entry i of Events and entry i of Threads describe
 * the same notification. Both readers return copies, so a caller can walk them while more
 * notifications arrive.
 */
#include "platform/flash_engine/recording_bind_callback.h"

#include <cstdio>

#include "platform/rtl/text.h"
#include "platform/rtl/threads.h"

HRESULT TRecordingBindCallback::QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) {
  if (FOffersNegotiate) return AnswerInterfaces<IBindStatusCallback, IHttpNegotiate>(*this, iid, object);
  return AnswerInterfaces<IBindStatusCallback>(*this, iid, object);
}

HRESULT TRecordingBindCallback::OnStartBinding(uint32_t, const std::shared_ptr<IBinding>& binding) {
  Binding = binding.get();
  Record("start");
  return S_OK;
}

HRESULT TRecordingBindCallback::GetPriority(int32_t* priority) {
  *priority = 0;
  return S_OK;
}

HRESULT TRecordingBindCallback::OnStopBinding(HRESULT result, const char16_t* error) {
  char text[32];
  // The longest result, such as "stop 800C0005 text", takes 18 characters plus the terminator, so
  // it fits the buffer.
  std::snprintf(text, sizeof text, "stop %08X%s", static_cast<uint32_t>(result), error ? " text" : "");
  Record(text);
  return S_OK;
}

HRESULT TRecordingBindCallback::OnDataAvailable(uint32_t flags, uint32_t size, FORMATETC*, STGMEDIUM* medium) {
  std::string bytes;
  // Only a stream medium is drained; with a null or other medium the line ends in an empty byte
  // part.
  if (medium != nullptr && medium->tymed == TYMED_ISTREAM && medium->pstm) {
    char buffer[4096];
    uint32_t read = 0;
    while (medium->pstm->Read(buffer, sizeof buffer, &read) == S_OK && read > 0) bytes.append(buffer, read);
  }
  Record("data " + std::to_string(flags) + " " + std::to_string(size) + " " + bytes);
  return DataResult;
}

HRESULT TRecordingBindCallback::OnResponse(uint32_t, const char16_t* response_headers, const char16_t*,
                                           WideString*) {
  Record("response " + WideToUtf8(response_headers));
  return S_OK;
}

std::vector<std::string> TRecordingBindCallback::Events() const {
  std::lock_guard guard(FLock);
  return FEvents;
}

std::vector<uint32_t> TRecordingBindCallback::Threads() const {
  std::lock_guard guard(FLock);
  return FThreads;
}

void TRecordingBindCallback::Record(std::string line) {
  std::lock_guard guard(FLock);
  FEvents.push_back(std::move(line));
  FThreads.push_back(GetCurrentThreadId());
}
