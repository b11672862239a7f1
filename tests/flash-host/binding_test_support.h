// Test helpers of the Flash host's binding: a bind-status callback that
// records what the engine would see, with or without IHttpNegotiate.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/com/url_interfaces.h"
#include "platform/rtl/text.h"
#include "platform/rtl/threads.h"

namespace flash_test {

// Records each notification as a short line:
//   "response <headers>", "start", "data <flags> <size> <bytes>", "stop <hex result>",
// and the thread each arrived on. The binding given to OnStartBinding is kept
// as a raw pointer (keeping it counted would tie the provider to itself).
class TRecordingCallback : public IBindStatusCallback, public IHttpNegotiate {
 public:
  explicit TRecordingCallback(bool offers_negotiate = true) : FOffersNegotiate(offers_negotiate) {}

  HRESULT DataResult = S_OK;  // what OnDataAvailable answers

  HRESULT QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) override {
    if (FOffersNegotiate) return AnswerInterfaces<IBindStatusCallback, IHttpNegotiate>(*this, iid, object);
    return AnswerInterfaces<IBindStatusCallback>(*this, iid, object);
  }

  HRESULT OnStartBinding(uint32_t, const std::shared_ptr<IBinding>& binding) override {
    Binding = binding.get();
    Record("start");
    return S_OK;
  }
  HRESULT GetPriority(int32_t* priority) override {
    *priority = 0;
    return S_OK;
  }
  HRESULT OnLowResource(uint32_t) override { return S_OK; }
  HRESULT OnProgress(uint32_t, uint32_t, uint32_t, const char16_t*) override { return S_OK; }
  HRESULT OnStopBinding(HRESULT result, const char16_t* error) override {
    char text[32];
    std::snprintf(text, sizeof text, "stop %08X%s", static_cast<uint32_t>(result), error ? " text" : "");
    Record(text);
    return S_OK;
  }
  HRESULT GetBindInfo(uint32_t*, BINDINFO*) override { return S_OK; }
  HRESULT OnDataAvailable(uint32_t flags, uint32_t size, FORMATETC* format, STGMEDIUM* medium) override {
    std::string bytes;
    if (medium != nullptr && medium->tymed == TYMED_ISTREAM && medium->pstm) {
      char buffer[4096];
      uint32_t read = 0;
      while (medium->pstm->Read(buffer, sizeof buffer, &read) == S_OK && read > 0) bytes.append(buffer, read);
    }
    if (format != nullptr) {
      EXPECT_EQ(format->cfFormat, 0);
      EXPECT_EQ(format->ptd, nullptr);
      EXPECT_EQ(format->dwAspect, DVASPECT_CONTENT);
      EXPECT_EQ(format->lindex, -1);
      EXPECT_EQ(format->tymed, TYMED_ISTREAM);
    }
    Record("data " + std::to_string(flags) + " " + std::to_string(size) + " " + bytes);
    return DataResult;
  }
  HRESULT OnObjectAvailable(const TGUID&, const std::shared_ptr<IUnknown>&) override { return S_OK; }

  HRESULT BeginningTransaction(const char16_t*, const char16_t*, uint32_t, WideString*) override { return S_OK; }
  HRESULT OnResponse(uint32_t code, const char16_t* response_headers, const char16_t* request_headers,
                     WideString*) override {
    EXPECT_EQ(code, 200u);
    EXPECT_EQ(request_headers, nullptr);
    Record("response " + WideToUtf8(response_headers));
    return S_OK;
  }

  std::vector<std::string> Events() const {
    std::lock_guard guard(FLock);
    return FEvents;
  }
  std::vector<uint32_t> Threads() const {
    std::lock_guard guard(FLock);
    return FThreads;
  }

  IBinding* Binding = nullptr;

 private:
  void Record(std::string line) {
    std::lock_guard guard(FLock);
    FEvents.push_back(std::move(line));
    FThreads.push_back(GetCurrentThreadId());
  }

  const bool FOffersNegotiate;
  mutable std::mutex FLock;
  std::vector<std::string> FEvents;
  std::vector<uint32_t> FThreads;
};

// The response line the provider sends announcing size.
inline std::string ResponseLine(int size) {
  return "response HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n";
}

}  // namespace flash_test
