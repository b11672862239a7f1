/*
 * Serves movies and resources to the Flash engine from memory, through binds and through file
 * opens. Loading a movie gives it a numbered URL and registers a content provider, which the first
 * bind to that URL takes away, and the control, which answers later requests under the same
 * number. Where the handlers have nothing to give, the system's own moniker or file open is tried.
 * FListsLock guards the movie and control lists, m_ListOfFlashHostControlIdPairCS the fake
 * handles, and handlers are called with neither held.
 */
#include "flash-host/content_manager.h"

#include <algorithm>

#include "flash-host/memory_url.h"
#include "flash-host/my_moniker.h"
#include "flash-host/stream_based_on_istream.h"
#include "flash-host/synchronized_stream_wrapper.h"
#include "platform/flash/kernel_files.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "support/log_calls.h"

namespace {

// The stream a control's handler writes a resource into: an adapter over
// the provider stream that, when freed without a single write, answers with
// an empty resource (one write of 0 bytes), so that a handler that took the
// request and never wrote ends the engine's bind instead of leaving it open
// for ever. The manager turns the answer off for a request the handler did
// not take (an empty resource then counts as unanswered).
class TResourceStream : public TStreamBasedOnIStream {
 public:
  using TStreamBasedOnIStream::TStreamBasedOnIStream;
  ~TResourceStream() override {
    // The base Write is still usable here, because the adapter's own part is destroyed only after
    // this body.
    if (FAnswerWhenUnwritten && !FWritten) TStreamBasedOnIStream::Write(nullptr, 0);
  }
  int32_t Write(const void* buffer, int32_t count) override {
    // Set before the write, so an attempt that fails or carries 0 bytes also counts, and the
    // destructor adds no second answer.
    FWritten = true;
    return TStreamBasedOnIStream::Write(buffer, count);
  }
  // REQUIRES: the caller owns the wrapper of this stream.
  void SetAnswerWhenUnwritten(bool answer) { FAnswerWhenUnwritten = answer; }

 private:
  bool FAnswerWhenUnwritten = true;
  bool FWritten = false;
};

// Runs a handler of the control or the process; an exception is logged and
// false returned, so that it never reaches the engine.
template <class F>
bool RunHandler(const char16_t* what, F handler) {
  // The result says only whether the handler raised. One that did nothing still gives true, so
  // callers also look at what it produced: a stream, a buffer size or a flag.
  try {
    handler();
    return true;
  } catch (const std::exception& e) {
    LogError(what, e);
    return false;
  }
}

// A local static is built at the first call, so a handler can be set even while other units'
// globals are still being constructed.
std::mutex& ResourceHandlerLock() {
  static std::mutex lock;
  return lock;
}

TProcessResourceCallback& ResourceHandler() {  // guarded by ResourceHandlerLock
  static TProcessResourceCallback handler;
  return handler;
}

}  // namespace

// An empty handler switches the process-wide source off. A request already under way goes on with
// the copy it took.
void SetProcessResourceCallback(TProcessResourceCallback handler) {
  std::lock_guard guard(ResourceHandlerLock());
  ResourceHandler() = std::move(handler);
}

// ---------------------------------------------------------------------------
// Fake handles

TFakeHandleStreamPair::TFakeHandleStreamPair(HANDLE handle, std::unique_ptr<TStream> stream,
                                             std::shared_ptr<IFlashHostControlBase> control)
    : m_Handle(handle), m_Stream(std::move(stream)), m_FlashHostControl(std::move(control)) {}

// The lock is held for the whole of use, so Close cannot free the stream in the middle of a read.
// After Close the answer is false and use is not called.
bool TFakeHandleStreamPair::Use(const std::function<void(TStream&)>& use) {
  std::lock_guard guard(FUse);
  if (!m_Stream) return false;
  use(*m_Stream);
  return true;
}

// A null m_Stream marks the pair as closed, so a second call neither reports the unload again nor
// closes the handle twice. The control is told while the stream still exists, and an exception it
// raises is logged without keeping the handle open.
void TFakeHandleStreamPair::Close() {
  std::lock_guard guard(FUse);
  if (!m_Stream) return;
  if (m_FlashHostControl) {
    RunHandler(u"OnUnloadExternalResourceAsync", [&] { m_FlashHostControl->CallUnloadExternalResourceAsync(*m_Stream); });
  }
  ::CloseHandle(m_Handle);
  m_Stream.reset();
}

TContentManager::~TContentManager() {
  // Handles still open get the same unload report as those closed one by one. The list is walked
  // without its lock, so no other thread may be using the manager by now.
  for (const auto& entry : m_ListOfFakeHandleStream) entry->Close();
}

HANDLE TContentManager::OpenFakeHandle(const char16_t* file_name) {
  int32_t id = 0;
  WideString path;
  if (file_name == nullptr || !ParseMemoryURL(file_name, id, path)) return INVALID_HANDLE_VALUE;
  const std::shared_ptr<IFlashHostControlBase> control = FindFlashHostControl(id);
  if (!control) return INVALID_HANDLE_VALUE;
  std::unique_ptr<TStream> stream;
  const bool ran = RunHandler(u"OnLoadExternalResourceAsync", [&] {
    control->CallLoadExternalResourceAsync(path, stream);
    // The handler may leave the position at the end of what it wrote; reads have to start at the
    // beginning. Being inside RunHandler, a failure here refuses the open as well.
    if (stream) stream->SetPosition(0);
  });
  if (!ran || !stream) return INVALID_HANDLE_VALUE;
  // The event is never signalled here. It supplies a genuine handle value that the system gives to
  // nobody else while it is open, and by which the stream is found again.
  const HANDLE handle = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // CreateEventW reports failure with null, while callers of this method test for
  // INVALID_HANDLE_VALUE.
  if (handle == 0) return INVALID_HANDLE_VALUE;
  AddFakeHandleStream(handle, std::move(stream), control);
  return handle;
}

void TContentManager::AddFakeHandleStream(HANDLE handle, std::unique_ptr<TStream> stream,
                                          std::shared_ptr<IFlashHostControlBase> control) {
  auto entry = std::make_shared<TFakeHandleStreamPair>(handle, std::move(stream), std::move(control));
  std::lock_guard guard(m_ListOfFlashHostControlIdPairCS);
  m_ListOfFakeHandleStream.push_back(std::move(entry));
}

// The shared pointer keeps the pair alive if another thread closes the handle right after the
// lookup; Use then answers false.
std::shared_ptr<TFakeHandleStreamPair> TContentManager::FindFakeHandleStream(HANDLE handle) {
  std::lock_guard guard(m_ListOfFlashHostControlIdPairCS);
  for (const auto& entry : m_ListOfFakeHandleStream) {
    if (entry->Handle() == handle) return entry;
  }
  return nullptr;
}

bool TContentManager::CloseFakeHandleAndReleaseStream(HANDLE handle) {
  std::shared_ptr<TFakeHandleStreamPair> entry;
  {
    std::lock_guard guard(m_ListOfFlashHostControlIdPairCS);
    const auto found = std::find_if(m_ListOfFakeHandleStream.begin(), m_ListOfFakeHandleStream.end(),
                                    [&](const auto& e) { return e->Handle() == handle; });
    if (found == m_ListOfFakeHandleStream.end()) return false;
    entry = *found;
    // Taken off the list before the event is closed: the system may reuse the handle's value at
    // once, and a lookup must not find the old pair under it.
    m_ListOfFakeHandleStream.erase(found);
  }
  entry->Close();  // outside the list's lock: it waits for a read in progress
  return true;
}

// ---------------------------------------------------------------------------
// Movies and controls

void TContentManager::LoadMovieUsingStream(const std::shared_ptr<IFlashHostControlBase>& control, bool use_layer,
                                           int32_t layer, std::unique_ptr<TStream>& stream) {
  std::shared_ptr<IContentProvider> provider;
  std::shared_ptr<IStream> provider_stream;
  CreateContentProvider(provider, provider_stream);
  // The wrapper holds the provider stream's last reference: freeing it ends the movie's data.
  stream = std::make_unique<TSynchronizedStreamWrapper>(
      std::make_unique<TStreamBasedOnIStream>(std::move(provider_stream)));
  WideString url;
  {
    // The id, the provider and the control are registered in one step and before the control hears
    // of the URL, so a bind arriving during the load finds both. The lock ends before the control
    // is called, since such a bind needs it too.
    std::lock_guard guard(FListsLock);
    const int32_t id = m_nNextId++;
    url = MemoryMovieURL(id);
    m_ListOfURLContentProviderPair.push_back({url, provider});
    // Every load adds an entry, so a control that loaded two movies is listed under two ids.
    m_ListOfFlashHostControlIdPair.push_back({id, control});
  }
  if (use_layer) {
    control->LoadMovie(layer, kPreloadURL);
    control->LoadMovie(layer, url);
  } else {
    control->PutMovie(kPreloadURL);
    control->PutMovie(url);
  }
}

void TContentManager::LoadMovieFromMemory(const std::shared_ptr<IFlashHostControlBase>& control, bool use_layer,
                                          int32_t layer, TStream& source) {
  std::unique_ptr<TStream> stream;
  // The control is given the URL before any data exists; the bytes follow through stream, and
  // leaving this method frees it.
  LoadMovieUsingStream(control, use_layer, layer, stream);
  TMemoryStream buffer;
  buffer.CopyFrom(source, 0);  // the whole of source, from its beginning
  stream->Write(buffer.Memory(), static_cast<int32_t>(buffer.Size()));
}

HRESULT TContentManager::CreateMoniker(const std::shared_ptr<IMoniker>& context, const WideString& url,
                                       std::shared_ptr<IMoniker>& moniker) {
  // The URL is not checked here; whether anything can be served for it is decided in
  // BindToStorage.
  moniker = std::make_shared<TMyMoniker>(*this, context, url);
  return S_OK;
}

// Each provider is handed out once. A second bind to the same movie URL finds nothing here and is
// treated as a resource request to the control.
std::shared_ptr<IContentProvider> TContentManager::FindContentProviderAndRemove(const WideString& url) {
  std::lock_guard guard(FListsLock);
  for (auto entry = m_ListOfURLContentProviderPair.begin(); entry != m_ListOfURLContentProviderPair.end(); ++entry) {
    if (IsSameMemoryURL(entry->m_strURL, url)) {
      // Moved out first, because erase destroys the entry.
      std::shared_ptr<IContentProvider> provider = std::move(entry->m_pContentProvider);
      m_ListOfURLContentProviderPair.erase(entry);
      return provider;
    }
  }
  return nullptr;
}

std::shared_ptr<IFlashHostControlBase> TContentManager::FindFlashHostControl(int32_t id) {
  std::lock_guard guard(FListsLock);
  for (const TFlashHostControlIdPair& entry : m_ListOfFlashHostControlIdPair) {
    if (entry.m_nId == id) return entry.m_FlashHostControl;
  }
  return nullptr;
}

void TContentManager::RemoveObject(const IFlashHostControlBase* control) {
  // Locals are destroyed in reverse order, so the guard unlocks before these references go.
  // Dropping the last one may run a control's destructor, which should not happen under the lock.
  std::vector<std::shared_ptr<IFlashHostControlBase>> released;  // dropped after the lock
  std::lock_guard guard(FListsLock);
  // Goes on after a match, since the control has an entry for each movie it loaded. Walking from
  // the end keeps an erase from shifting entries not yet seen.
  for (size_t i = m_ListOfFlashHostControlIdPair.size(); i-- > 0;) {
    if (m_ListOfFlashHostControlIdPair[i].m_FlashHostControl.get() == control) {
      released.push_back(std::move(m_ListOfFlashHostControlIdPair[i].m_FlashHostControl));
      m_ListOfFlashHostControlIdPair.erase(m_ListOfFlashHostControlIdPair.begin() + static_cast<ptrdiff_t>(i));
    }
  }
}

// ---------------------------------------------------------------------------
// Binding

HRESULT TContentManager::BindToStorage(IBindCtx* bc, IMoniker* mk_to_left, const TGUID& iid, IMoniker*,
                                       const std::shared_ptr<IBindStatusCallback>& callback, const WideString& url,
                                       std::shared_ptr<IUnknown>& obj) {
  obj.reset();
  if (const std::shared_ptr<IContentProvider> provider = FindContentProviderAndRemove(url)) {
    // The movie's data comes from whoever holds the stream made by LoadMovieUsingStream, so the
    // bind only connects the callback and reports that the data will follow.
    provider->SetBindStatusCallback(callback);
    return MK_S_ASYNCHRONOUS;
  }
  // Held until this returns: the data of a request answered in here ends then.
  std::shared_ptr<IContentProvider> provider;
  std::shared_ptr<IStream> provider_stream;
  CreateContentProvider(provider, provider_stream);
  provider->SetBindStatusCallback(callback);

  int32_t id = 0;
  WideString path;
  // A memory URL names a control by its id and is settled by that control alone; the process
  // handler below sees only other URLs.
  if (ParseMemoryURL(url, id, path)) {
    return BindMemoryURL(bc, mk_to_left, iid, id, path, *provider, provider_stream, obj);
  }
  bool served = LoadFromProcessHandler(url, provider_stream);
  if (!served) {
    std::shared_ptr<IMoniker> standard;
    if (SystemCreateURLMoniker(nullptr, url, standard) == S_OK && standard) {
      served = standard->BindToStorage(bc, mk_to_left, iid, obj) == S_OK;
    }
  }
  return served ? MK_S_ASYNCHRONOUS : MK_E_NOSTORAGE;
}

HRESULT TContentManager::BindMemoryURL(IBindCtx* bc, IMoniker* mk_to_left, const TGUID& iid, int32_t id,
                                       const WideString& path, IContentProvider& provider,
                                       const std::shared_ptr<IStream>& provider_stream,
                                       std::shared_ptr<IUnknown>& obj) {
  const std::shared_ptr<IFlashHostControlBase> control = FindFlashHostControl(id);
  // No control has this id, for instance after RemoveObject. That is a different answer from
  // MK_E_NOSTORAGE, which means that every source was tried in vain.
  if (!control) return E_FAIL;
  bool served = LoadExternalResourceFromControl(*control, path, provider_stream);
  // A handler may have written to the provider without reporting the request as handled. Data
  // already delivered counts as served, or a second source would be asked as well.
  if (!served && provider.IsDataSaved() == S_OK) served = true;
  if (!served) {
    WideString base;
    // If the control cannot name its base there is no address to fall back on, and the request
    // stays unserved.
    if (RunHandler(u"GetBase", [&] { base = GetControlBase(*control); })) {
      std::shared_ptr<IMoniker> standard;
      if (SystemCreateURLMoniker(nullptr, base + u"/" + path, standard) == S_OK && standard) {
        const HRESULT result = standard->BindToStorage(bc, mk_to_left, iid, obj);
        // A bind that will finish later is a success too.
        served = result == S_OK || result == MK_S_ASYNCHRONOUS;
      }
    }
  }
  return served ? MK_S_ASYNCHRONOUS : MK_E_NOSTORAGE;
}

bool TContentManager::LoadExternalResourceFromControl(IFlashHostControlBase& control, WideString path,
                                                      const std::shared_ptr<IStream>& provider_stream) {
  // One leading slash is dropped, so "/a/b.xml" reaches the handlers as "a/b.xml".
  if (!path.empty() && path[0] == u'/') path.erase(0, 1);
  auto adapter = std::make_unique<TResourceStream>(provider_stream);
  // Kept because the wrapper takes the adapter over. It may be used only while stream still holds
  // that wrapper, hence after the check below.
  TResourceStream* resource = adapter.get();
  std::unique_ptr<TStream> stream = std::make_unique<TSynchronizedStreamWrapper>(std::move(adapter));
  bool handled = false;
  // The result is not needed: a handler that raised after setting handled or taking the stream has
  // claimed the request, and one that raised earlier leaves it to the simpler handler below.
  RunHandler(u"OnLoadExternalResourceEx", [&] { control.CallLoadExternalResourceEx(path, stream, handled); });
  // A stream the handler took is its to write and free; one it left is freed here.
  if (handled || !stream) return true;
  resource->SetAnswerWhenUnwritten(false);
  TMemoryStream buffer;
  // A handler that raised has not served the request, whatever it wrote first.
  if (!RunHandler(u"OnLoadExternalResource", [&] { control.CallLoadExternalResource(path, buffer); })) return false;
  // An empty buffer means the handler had nothing, so the caller goes on to its next source.
  if (buffer.Size() == 0) return false;
  stream->Write(buffer.Memory(), static_cast<int32_t>(buffer.Size()));
  return true;
}

bool TContentManager::LoadFromProcessHandler(const WideString& url, const std::shared_ptr<IStream>& provider_stream) {
  TProcessResourceCallback handler;
  {
    std::lock_guard guard(ResourceHandlerLock());
    // Copied under the lock and called without it, so the handler may itself set another one, and
    // replacing it meanwhile does not destroy the one running.
    handler = ResourceHandler();
  }
  if (!handler) return false;
  TMemoryStream buffer;
  // A handler that raised has not served the request, whatever it wrote first.
  if (!RunHandler(u"The process resource handler", [&] { handler(url, buffer); })) return false;
  // Empty counts as not served, which lets BindToStorage try the system's moniker.
  if (buffer.Size() == 0) return false;
  // On the calling thread, straight to the provider, which locks itself.
  TStreamBasedOnIStream adapter(provider_stream);
  adapter.Write(buffer.Memory(), static_cast<int32_t>(buffer.Size()));
  return true;
}

// ---------------------------------------------------------------------------
// Files

HANDLE TContentManager::CreateFileW(const char16_t* file_name, DWORD desired_access, DWORD share_mode,
                                    void* security_attributes, DWORD creation_disposition,
                                    DWORD flags_and_attributes, HANDLE template_file) {
  // Sources are tried in order: the control's stream, a file below the control's base, and finally
  // the name as given.
  HANDLE handle = OpenFakeHandle(file_name);
  int32_t id = 0;
  WideString path;
  if (handle == INVALID_HANDLE_VALUE && file_name != nullptr && ParseMemoryURL(file_name, id, path)) {
    if (const std::shared_ptr<IFlashHostControlBase> control = FindFlashHostControl(id)) {
      WideString base;
      if (RunHandler(u"GetBase", [&] { base = GetControlBase(*control); })) {
        WideString full = base + u"\\" + path;
        // The URL's path uses forward slashes: base "C:\Movie" and path "img/a.png" give
        // "C:\Movie\img\a.png".
        std::replace(full.begin(), full.end(), u'/', u'\\');
        handle = ::CreateFileW(full.c_str(), desired_access, share_mode, security_attributes, creation_disposition,
                               flags_and_attributes, template_file);
      }
    }
  }
  // Reached by ordinary file names, by a null name, and by memory URLs that neither the control
  // nor its base could open. The caller's arguments pass unchanged, so the system's error is the
  // one reported.
  if (handle == INVALID_HANDLE_VALUE) {
    handle = ::CreateFileW(file_name, desired_access, share_mode, security_attributes, creation_disposition,
                           flags_and_attributes, template_file);
  }
  return handle;
}

HANDLE TContentManager::CreateFileA(const char* file_name, DWORD desired_access, DWORD share_mode,
                                    void* security_attributes, DWORD creation_disposition,
                                    DWORD flags_and_attributes, HANDLE template_file) {
  const WideString name = file_name == nullptr ? WideString() : AnsiToWide(file_name);
  // Null stays null instead of becoming an empty name, so both versions treat it alike. The
  // converted text lives in name until the call returns.
  return CreateFileW(file_name == nullptr ? nullptr : name.c_str(), desired_access, share_mode, security_attributes,
                     creation_disposition, flags_and_attributes, template_file);
}

WideString GetControlBase(IFlashHostControlBase& control) {
  WideString base;
  // An exception from the control passes through, which is why callers in this class wrap the call
  // in RunHandler.
  control.GetBase(base);
  return base.empty() ? CurrentDirectory() : base;
}

WideString CurrentDirectory() {
  char16_t probe[1];
  // With too small a buffer the call returns the size needed, counting the final zero: 8 for
  // "C:\Temp".
  const DWORD needed = ::GetCurrentDirectoryW(1, probe);
  if (needed == 0) return WideString();
  WideString path(needed, u'\0');
  const DWORD length = ::GetCurrentDirectoryW(needed, path.data());
  // On success the length excludes the zero, so 7 < 8 trims the text to 7 characters. If another
  // thread switched to a longer directory in between, the call returns a new size, say 12, and the
  // result is empty, as it is after a failure, which returns 0.
  path.resize(length < needed ? length : 0);
  return path;
}
