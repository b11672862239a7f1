// TContentManager: the one process-wide object that feeds the Flash engine
// from memory. It hands out the in-memory movie URLs (memory_url.h),
// remembers which content provider waits for which URL and which control
// owns which movie id, decides for every bind of the engine who answers it,
// and turns file opens of memory paths into fake file handles or into opens
// of files below the control's Base folder.
//
// Who answers a bind (BindToStorage), in order:
//  1. the provider registered for the URL (a movie loaded from a stream;
//     only its first bind);
//  2. for a memory URL: the owning control's events (OnLoadExternalResourceEx,
//     then OnLoadExternalResource); data already written counts; then a
//     standard URL moniker at Base + "/" + path (Base empty: the current
//     directory);
//  3. for any other URL: the process-wide resource handler (served when it
//     wrote at least one byte), then a standard URL moniker on the URL.
// A memory URL whose id has no control gives E_FAIL; a request nobody serves
// MK_E_NOSTORAGE; a served one MK_S_ASYNCHRONOUS, the data arriving only
// through the callback.
//
// Handlers' exceptions never reach the engine: they are logged and the
// request counts as not served by that handler.
//
// Thread safety: BindToStorage, CreateFileW/A and the fake-handle
// operations run on whichever thread the engine calls them from; the
// control's events and the process-wide handler are raised on that thread.
// FListsLock guards the URL list, the control list and the next id;
// m_ListOfFlashHostControlIdPairCS guards the fake-handle list. A fake
// handle's stream is used under the handle's own lock, so a handle cannot be
// closed while another thread reads it. No lock is held while a handler,
// the engine's callback or a standard moniker runs.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "flash-host/content_provider.h"
#include "flash-host/flash_host_control_base.h"
#include "platform/com/url_interfaces.h"
#include "platform/flash/win32_types.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

// The process-wide resource handler: writes the resource of a URL outside
// the memory scheme into the stream.
using TProcessResourceCallback = std::function<void(const WideString& url, TStream& stream)>;

// Replaces the process-wide resource handler; an empty one clears it.
void SetProcessResourceCallback(TProcessResourceCallback handler);

// The stream behind a fake file handle, with the control that supplied it.
class TFakeHandleStreamPair {
 public:
  TFakeHandleStreamPair(HANDLE handle, std::unique_ptr<TStream> stream,
                        std::shared_ptr<IFlashHostControlBase> control);

  HANDLE Handle() const { return m_Handle; }
  // Runs use on the stream under the handle's lock; false (use not run) once
  // the handle is closed.
  bool Use(const std::function<void(TStream&)>& use);
  // Raises the control's OnUnloadExternalResourceAsync with the stream,
  // closes the event handle and frees the stream, waiting for a use in
  // progress; once only.
  void Close();

 private:
  const HANDLE m_Handle;
  std::mutex FUse;
  std::unique_ptr<TStream> m_Stream;  // guarded by FUse; empty once closed
  std::shared_ptr<IFlashHostControlBase> m_FlashHostControl;
};

class TContentManager {
 public:
  TContentManager() = default;
  ~TContentManager();
  TContentManager(const TContentManager&) = delete;
  TContentManager& operator=(const TContentManager&) = delete;

  // pmk_context is not used: every standard moniker made here is made from
  // an absolute text.
  HRESULT BindToStorage(IBindCtx* bc, IMoniker* mk_to_left, const TGUID& iid, IMoniker* pmk_context,
                        const std::shared_ptr<IBindStatusCallback>& callback, const WideString& url,
                        std::shared_ptr<IUnknown>& obj);

  // Registers the control under a new movie id with a provider waiting for
  // the movie's URL, makes the control load the preload URL and then the
  // movie's URL (LoadMovie into layer with use_layer, else PutMovie), and
  // gives the stream to write the movie into, from any thread; freeing it
  // ends the movie's data. Main thread.
  void LoadMovieUsingStream(const std::shared_ptr<IFlashHostControlBase>& control, bool use_layer, int32_t layer,
                            std::unique_ptr<TStream>& stream);
  // The same with the whole of source, from its beginning, written in one
  // write. source stays the caller's. Main thread.
  void LoadMovieFromMemory(const std::shared_ptr<IFlashHostControlBase>& control, bool use_layer, int32_t layer,
                           TStream& source);

  // A new TMyMoniker for the URL; S_OK.
  HRESULT CreateMoniker(const std::shared_ptr<IMoniker>& context, const WideString& url,
                        std::shared_ptr<IMoniker>& moniker);

  // A fake handle for a memory path whose control hands over a stream; else
  // for a memory URL with a control, the file Base + "\" + path ("/" turned
  // into "\"); else the file as named.
  HANDLE CreateFileW(const char16_t* file_name, DWORD desired_access, DWORD share_mode, void* security_attributes,
                     DWORD creation_disposition, DWORD flags_and_attributes, HANDLE template_file);
  // The name converted from the ANSI code page.
  HANDLE CreateFileA(const char* file_name, DWORD desired_access, DWORD share_mode, void* security_attributes,
                     DWORD creation_disposition, DWORD flags_and_attributes, HANDLE template_file);

  // The provider registered for the URL (by IsSameMemoryURL), removed from
  // the list; empty when none.
  std::shared_ptr<IContentProvider> FindContentProviderAndRemove(const WideString& url);
  // Forgets every movie id of the control. Main thread.
  void RemoveObject(const IFlashHostControlBase* control);

  // Fake handles. OpenFakeHandle: INVALID_HANDLE_VALUE when the path is not
  // served by a stream.
  HANDLE OpenFakeHandle(const char16_t* file_name);
  void AddFakeHandleStream(HANDLE handle, std::unique_ptr<TStream> stream,
                           std::shared_ptr<IFlashHostControlBase> control);
  std::shared_ptr<TFakeHandleStreamPair> FindFakeHandleStream(HANDLE handle);
  // False when the handle is not a fake handle.
  bool CloseFakeHandleAndReleaseStream(HANDLE handle);

 private:
  struct TURLContentProviderPair {
    WideString m_strURL;
    std::shared_ptr<IContentProvider> m_pContentProvider;
  };
  struct TFlashHostControlIdPair {
    int32_t m_nId;
    std::shared_ptr<IFlashHostControlBase> m_FlashHostControl;
  };

  std::shared_ptr<IFlashHostControlBase> FindFlashHostControl(int32_t id);
  bool LoadExternalResourceFromControl(IFlashHostControlBase& control, WideString path,
                                       const std::shared_ptr<IStream>& provider_stream);
  bool LoadFromProcessHandler(const WideString& url, const std::shared_ptr<IStream>& provider_stream);
  HRESULT BindMemoryURL(IBindCtx* bc, IMoniker* mk_to_left, const TGUID& iid, int32_t id, const WideString& path,
                        IContentProvider& provider, const std::shared_ptr<IStream>& provider_stream,
                        std::shared_ptr<IUnknown>& obj);

  std::mutex FListsLock;
  int32_t m_nNextId = 1;                                                     // guarded by FListsLock
  std::vector<TURLContentProviderPair> m_ListOfURLContentProviderPair;       // guarded by FListsLock
  std::vector<TFlashHostControlIdPair> m_ListOfFlashHostControlIdPair;       // guarded by FListsLock

  std::mutex m_ListOfFlashHostControlIdPairCS;
  std::vector<std::shared_ptr<TFakeHandleStreamPair>> m_ListOfFakeHandleStream;  // guarded by ...CS
};

// The control's Base; the current directory when it is empty.
WideString GetControlBase(IFlashHostControlBase& control);
// The process's current directory, without a trailing separator.
WideString CurrentDirectory();
