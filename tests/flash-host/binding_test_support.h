// Test helpers of the Flash host's binding: a bind-status callback that
// records what the engine would see, with or without IHttpNegotiate.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/com/url_interfaces.h"
#include "platform/flash_engine/recording_bind_callback.h"
#include "platform/rtl/text.h"
#include "platform/rtl/threads.h"

namespace flash_test {

// Records each notification as a short line:
//   "response <headers>", "start", "data <flags> <size> <bytes>", "stop <hex result>",
// and the thread each arrived on. The binding given to OnStartBinding is kept
// as a raw pointer (keeping it counted would tie the provider to itself).
class TRecordingCallback : public TRecordingBindCallback {
 public:
  explicit TRecordingCallback(bool offers_negotiate = true) : TRecordingBindCallback(offers_negotiate) {}

  // The engine's expectations of the host's format and response.
  HRESULT OnDataAvailable(uint32_t flags, uint32_t size, FORMATETC* format, STGMEDIUM* medium) override {
    if (format != nullptr) {
      EXPECT_EQ(format->cfFormat, 0);
      EXPECT_EQ(format->ptd, nullptr);
      EXPECT_EQ(format->dwAspect, DVASPECT_CONTENT);
      EXPECT_EQ(format->lindex, -1);
      EXPECT_EQ(format->tymed, TYMED_ISTREAM);
    }
    return TRecordingBindCallback::OnDataAvailable(flags, size, format, medium);
  }
  HRESULT OnResponse(uint32_t code, const char16_t* response_headers, const char16_t* request_headers,
                     WideString* additional) override {
    EXPECT_EQ(code, 200u);
    EXPECT_EQ(request_headers, nullptr);
    return TRecordingBindCallback::OnResponse(code, response_headers, request_headers, additional);
  }
};

// The response line the provider sends announcing size.
inline std::string ResponseLine(int size) {
  return "response HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n";
}

}  // namespace flash_test
