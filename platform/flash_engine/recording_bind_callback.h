// A bind-status callback that records what an engine sees of a bind, each
// notification as a short line:
//   "response <headers>", "start", "data <flags> <size> <bytes>", "stop <hex result>",
// with the thread each arrived on. The stand-in engine's own callbacks derive
// from it. The binding given to OnStartBinding is kept as a raw pointer
// (keeping it counted would tie the provider to itself).
//
// Thread safety: notifications may arrive on any thread; the records are
// kept under a lock.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/com/url_interfaces.h"

class TRecordingBindCallback : public IBindStatusCallback, public IHttpNegotiate {
 public:
  explicit TRecordingBindCallback(bool offers_negotiate = true) : FOffersNegotiate(offers_negotiate) {}

  HRESULT DataResult = S_OK;  // what OnDataAvailable answers

  HRESULT QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) override;
  HRESULT OnStartBinding(uint32_t, const std::shared_ptr<IBinding>& binding) override;
  HRESULT GetPriority(int32_t* priority) override;
  HRESULT OnLowResource(uint32_t) override { return S_OK; }
  HRESULT OnProgress(uint32_t, uint32_t, uint32_t, const char16_t*) override { return S_OK; }
  HRESULT OnStopBinding(HRESULT result, const char16_t* error) override;
  HRESULT GetBindInfo(uint32_t*, BINDINFO*) override { return S_OK; }
  HRESULT OnDataAvailable(uint32_t flags, uint32_t size, FORMATETC* format, STGMEDIUM* medium) override;
  HRESULT OnObjectAvailable(const TGUID&, const std::shared_ptr<IUnknown>&) override { return S_OK; }
  HRESULT BeginningTransaction(const char16_t*, const char16_t*, uint32_t, WideString*) override { return S_OK; }
  HRESULT OnResponse(uint32_t code, const char16_t* response_headers, const char16_t* request_headers,
                     WideString*) override;

  std::vector<std::string> Events() const;
  std::vector<uint32_t> Threads() const;

  IBinding* Binding = nullptr;

 protected:
  void Record(std::string line);

 private:
  const bool FOffersNegotiate;
  mutable std::mutex FLock;
  std::vector<std::string> FEvents;
  std::vector<uint32_t> FThreads;
};
