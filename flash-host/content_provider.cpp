/*
 * Turns bytes written to a stream into bind-status notifications, or keeps them in a memory stream
 * while no callback is attached. CreateContentProvider makes the pair: the stream side keeps no
 * state and forwards Write, SetSize and its own destruction to the provider, which it keeps alive.
 * The provider holds all the state under one lock; whether m_pBindStatusCallback is set decides
 * between holding and delivering. StartBinding is the common gate that puts the response and
 * OnStartBinding ahead of any data or stop.
 */
#include "flash-host/content_provider.h"

#include <mutex>

#include "platform/rtl/format.h"

namespace {

constexpr uint32_t kChunkFlags = BSCF_FIRSTDATANOTIFICATION | BSCF_LASTDATANOTIFICATION;

FORMATETC StreamFormat() { return {0, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM}; }

// Must be owned by a shared_ptr: StartBinding gets the IBinding it hands out from weak_from_this.
class TContentProvider final : public IBinding, public IContentProvider {
 public:
  TContentProvider() { CreateStreamOnHGlobal(m_pPreSavedData); }

  HRESULT QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) override {
    std::lock_guard guard(m_cs);
    return AnswerInterfaces<IBinding, IContentProvider>(*this, iid, object);
  }

  // IBinding: the engine's controls of a binding do not apply to pushed data.
  HRESULT Abort() override { return E_NOTIMPL; }
  HRESULT Suspend() override { return E_NOTIMPL; }
  HRESULT Resume() override { return E_NOTIMPL; }
  HRESULT SetPriority(int32_t) override { return E_NOTIMPL; }
  HRESULT GetPriority(int32_t*) override { return E_NOTIMPL; }
  HRESULT GetBindResult(TGUID*, uint32_t*, WideString*) override { return E_NOTIMPL; }

  // Writes of 100 and 50 bytes made earlier arrive here as one notification of 150. They left the
  // held stream positioned at 150, hence the seek to 0 before it is handed over. Dropping the
  // stream afterwards keeps a later call from delivering the same bytes again.
  HRESULT SetBindStatusCallback(const std::shared_ptr<IBindStatusCallback>& callback) override {
    std::lock_guard guard(m_cs);
    m_pBindStatusCallback = callback;
    if (m_bDataSaved && m_pPreSavedData) {
      StartBinding();
      m_pPreSavedData->Seek(0, STREAM_SEEK_SET, nullptr);
      FORMATETC format = StreamFormat();
      STGMEDIUM medium{TYMED_ISTREAM, m_pPreSavedData, nullptr};
      m_pBindStatusCallback->OnDataAvailable(kChunkFlags, m_dwSizeOfPreSavedData, &format, &medium);
      m_pPreSavedData.reset();
      if (m_bEndOfData) m_pBindStatusCallback->OnStopBinding(S_OK, nullptr);
    }
    return S_OK;
  }

  HRESULT IsDataSaved() override {
    std::lock_guard guard(m_cs);
    return m_bDataSaved ? S_OK : S_FALSE;
  }

  HRESULT EndOfData() override {
    std::lock_guard guard(m_cs);
    m_bEndOfData = true;
    // Without a callback only the flag is kept, and SetBindStatusCallback sends the stop after the
    // held data.
    if (m_bDataSaved && m_pBindStatusCallback) {
      StartBinding();
      m_pBindStatusCallback->OnStopBinding(S_OK, nullptr);
    }
    return S_OK;
  }

  HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override {
    std::lock_guard guard(m_cs);
    m_bDataSaved = true;
    if (!m_pBindStatusCallback) {
      m_pPreSavedData->Write(buffer, count, written);
      m_dwSizeOfPreSavedData += count;
      return S_OK;
    }
    StartBinding();
    // Each chunk gets a fresh stream, rewound so that the callback reads it from its first byte;
    // count is therefore the length of this chunk, not a running total.
    std::shared_ptr<IStream> chunk;
    CreateStreamOnHGlobal(chunk);
    chunk->Write(buffer, count, written);
    chunk->Seek(0, STREAM_SEEK_SET, nullptr);
    FORMATETC format = StreamFormat();
    STGMEDIUM medium{TYMED_ISTREAM, chunk, nullptr};
    // The chunk stream has already stored its count in written, so a refusal has to overwrite it.
    if (m_pBindStatusCallback->OnDataAvailable(kChunkFlags, count, &format, &medium) != S_OK &&
        written != nullptr) {
      *written = 0;
    }
    return S_OK;
  }

  HRESULT SetSize(int64_t size) override {
    std::lock_guard guard(m_cs);
    // Before a callback is attached the size is only kept, and goes out with the response that
    // StartBinding sends.
    m_nSize = size;
    if (m_pBindStatusCallback) SendResponse();
    return S_OK;
  }

 private:
  // REQUIRES: m_cs held, a callback attached.
  void SendResponse() {
    const auto negotiate = ::QueryInterface<IHttpNegotiate>(*m_pBindStatusCallback);
    if (!negotiate) return;
    const WideString headers = ContentResponseHeaders(m_nSize);
    WideString additional;
    negotiate->OnResponse(200, headers.c_str(), nullptr, &additional);
  }

  // REQUIRES: m_cs held, a callback attached.
  void StartBinding() {
    if (m_bStartBindingCalled) return;
    SendResponse();
    // The cast goes through the object's own shared ownership, so the callback can keep the
    // binding alive by itself.
    m_pBindStatusCallback->OnStartBinding(0, std::dynamic_pointer_cast<IBinding>(weak_from_this().lock()));
    m_bStartBindingCalled = true;
  }

  std::recursive_mutex m_cs;
  // Every field below is guarded by m_cs.
  std::shared_ptr<IStream> m_pPreSavedData;  // held bytes; dropped once delivered
  uint32_t m_dwSizeOfPreSavedData = 0;
  bool m_bStartBindingCalled = false;
  std::shared_ptr<IBindStatusCallback> m_pBindStatusCallback;
  bool m_bDataSaved = false;
  bool m_bEndOfData = false;
  int64_t m_nSize = -1;
};

// Write-only and forward-only: everything but Write and SetSize is
// E_NOTIMPL. Its destruction (the last reference dropped) ends the data.
class TContentProviderStream final : public IStream {
 public:
  explicit TContentProviderStream(std::shared_ptr<IContentProvider> provider)
      : m_pContentProvider(std::move(provider)) {}
  // Runs on whichever thread drops the last reference, so OnStopBinding may be raised on that
  // thread.
  ~TContentProviderStream() override { m_pContentProvider->EndOfData(); }

  HRESULT QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) override {
    return AnswerInterfaces<IStream>(*this, iid, object);
  }

  HRESULT Read(void*, uint32_t, uint32_t*) override { return E_NOTIMPL; }
  HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override {
    return m_pContentProvider->Write(buffer, count, written);
  }
  HRESULT Seek(int64_t, uint32_t, uint64_t*) override { return E_NOTIMPL; }
  HRESULT SetSize(uint64_t new_size) override {
    return m_pContentProvider->SetSize(static_cast<int64_t>(new_size));
  }
  HRESULT CopyTo(IStream*, uint64_t, uint64_t*, uint64_t*) override { return E_NOTIMPL; }
  HRESULT Commit(uint32_t) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(uint64_t, uint64_t, uint32_t) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(uint64_t, uint64_t, uint32_t) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, uint32_t) override { return E_NOTIMPL; }
  HRESULT Clone(std::shared_ptr<IStream>& stream) override {
    stream.reset();
    return E_NOTIMPL;
  }

 private:
  const std::shared_ptr<IContentProvider> m_pContentProvider;
};

}  // namespace

// Only the low 32 bits are printed, as a signed number: 5000000000 gives 705032704, and the unset
// size gives -1.
WideString ContentResponseHeaders(int64_t size) {
  return Format(u"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n", {static_cast<int32_t>(static_cast<uint32_t>(size))});
}

void CreateContentProvider(std::shared_ptr<IContentProvider>& provider, std::shared_ptr<IStream>& stream) {
  provider = std::make_shared<TContentProvider>();
  stream = std::make_shared<TContentProviderStream>(provider);
}
