// The COM face of a TFlashHostControl: the client site, in-place site,
// control site, event sink and ambient-property dispatch, simple-frame site
// and property-notification sink in one object, and the in-place frame as
// a view of its own (its GetWindow answers the frame's window, the site's
// the parent's).
//
// The control owns the site through a std::shared_ptr; the engine holds it
// too. Detach (from the control's destructor) cuts the link: from then on
// every operation answers E_UNEXPECTED (the event sink and the external-
// resource operations: as without a handler). The link is an atomic
// pointer because the content manager raises the external-resource events
// on the engine's threads.
//
// The content manager's operations (IFlashHostControlBase) run the
// control's handlers on those threads; StopCalls, first in the control's
// destructor, lets no new one start and waits for those in progress, so
// that no handler runs while the control goes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "flash-host/flash_host_control.h"
#include "flash-host/flash_host_control_base.h"

class TFlashHostControlSite;

// The in-place frame view of the site.
class TFlashHostFrame final : public IOleInPlaceFrame {
 public:
  explicit TFlashHostFrame(TFlashHostControlSite& site) : FSite(site) {}

  // IOleWindow: the top-level parent window.
  HRESULT GetWindow(HWND& window) override;
  HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
  // IOleInPlaceUIWindow
  HRESULT GetBorder(RECT&) override { return INPLACE_E_NOTOOLSPACE; }
  HRESULT RequestBorderSpace(const RECT&) override { return INPLACE_E_NOTOOLSPACE; }
  HRESULT SetBorderSpace(const RECT*) override { return E_NOTIMPL; }
  HRESULT SetActiveObject(std::shared_ptr<IOleInPlaceActiveObject>, const WideString&) override { return S_OK; }
  // IOleInPlaceFrame
  HRESULT InsertMenus(HMENU shared, OLEMENUGROUPWIDTHS& widths) override;
  HRESULT SetMenu(HMENU shared, HOLEMENU descriptor, HWND active_object) override;
  HRESULT RemoveMenus(HMENU shared) override;
  HRESULT SetStatusText(const WideString&) override { return S_OK; }
  HRESULT EnableModeless(BOOL) override { return S_OK; }
  HRESULT TranslateAccelerator(const MSG&, WORD) override { return S_FALSE; }

 private:
  TFlashHostControlSite& FSite;  // a member of the site
};

class TFlashHostControlSite final : public IOleClientSite,
                                    public IOleInPlaceSite,
                                    public IOleControlSite,
                                    public IDispatch,
                                    public ISimpleFrameSite,
                                    public IPropertyNotifySink,
                                    public IFlashHostControlBase {
 public:
  // Made with std::make_shared; then Bind gives the site its own pointer.
  explicit TFlashHostControlSite(TFlashHostControl& control);
  void Bind(const std::shared_ptr<TFlashHostControlSite>& self) { FSelf = self; }
  // From now on the content manager's operations do nothing (the external-
  // resource operations answer as without a handler). Waits until those in
  // progress on other threads have returned; on the main thread it runs
  // meanwhile the calls they hand to it (Synchronize). One in progress on
  // the calling thread, or one whose handed call the calling thread is
  // running (a handler that frees its control), is not waited for.
  void StopCalls();
  // StopCalls, then every operation answers as without a control.
  void Detach();
  // The frame view; holding it holds the site.
  std::shared_ptr<IOleInPlaceFrame> Frame() const;
  // The site's view as interface I.
  template <class I>
  std::shared_ptr<I> As() const {
    return std::shared_ptr<I>(FSelf.lock(), static_cast<I*>(const_cast<TFlashHostControlSite*>(this)));
  }

  // The interface ids the control answers for: IUnknown, IDispatch (also
  // for DShockwaveFlashEvents), IOleWindow, IFlashHostControlBase,
  // ISimpleFrameSite, IPropertyNotifySink, IOleInPlaceFrame,
  // IOleInPlaceSite, IOleControlSite, IOleClientSite.
  HRESULT QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) override;

  // IOleClientSite
  HRESULT SaveObject() override { return S_OK; }
  HRESULT GetMoniker(DWORD assign, DWORD which, std::shared_ptr<IUnknown>& moniker) override;
  HRESULT GetContainer(std::shared_ptr<IUnknown>& container) override;
  HRESULT ShowObject() override;
  HRESULT OnShowWindow(BOOL) override { return S_OK; }
  HRESULT RequestNewObjectLayout() override;

  // IOleWindow (of the in-place site)
  HRESULT GetWindow(HWND& window) override;
  HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }

  // IOleInPlaceSite
  HRESULT CanInPlaceActivate() override { return S_OK; }
  HRESULT OnInPlaceActivate() override;
  HRESULT OnUIActivate() override;
  HRESULT GetWindowContext(std::shared_ptr<IOleInPlaceFrame>& frame, std::shared_ptr<IOleInPlaceUIWindow>& document,
                           RECT& position, RECT& clip, OLEINPLACEFRAMEINFO& frame_info) override;
  HRESULT Scroll(SIZEL) override { return E_NOTIMPL; }
  HRESULT OnUIDeactivate(BOOL undoable) override;
  HRESULT OnInPlaceDeactivate() override;
  HRESULT DiscardUndoState() override { return E_NOTIMPL; }
  HRESULT DeactivateAndUndo() override;
  HRESULT OnPosRectChange(const RECT& position) override;

  // IOleControlSite
  HRESULT OnControlInfoChanged() override { return E_NOTIMPL; }
  HRESULT LockInPlaceActive(BOOL) override { return E_NOTIMPL; }
  HRESULT GetExtendedControl(std::shared_ptr<IDispatch>& control) override;
  HRESULT TransformCoords(POINTL& himetric, POINTF& container, DWORD flags) override;
  HRESULT TranslateAccelerator(const MSG&, DWORD) override { return E_NOTIMPL; }
  HRESULT OnFocus(BOOL) override { return E_NOTIMPL; }
  HRESULT ShowPropertyFrame() override { return E_NOTIMPL; }

  // IDispatch: the event sink and the ambient properties.
  HRESULT GetTypeInfoCount(UINT& count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, std::shared_ptr<IUnknown>& type_info) override;
  HRESULT GetIDsOfNames(const TGUID&, const std::vector<WideString>&, LCID, std::vector<DISPID>&) override {
    return E_NOTIMPL;
  }
  HRESULT Invoke(DISPID id, const TGUID& iid, LCID locale, WORD flags, DISPPARAMS& params, OleVariant* result,
                 EXCEPINFO* exception, UINT* argument_error) override;

  // ISimpleFrameSite
  HRESULT PreMessageFilter(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD&) override { return S_OK; }
  HRESULT PostMessageFilter(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD) override { return S_OK; }

  // IPropertyNotifySink
  HRESULT OnChanged(DISPID) override { return S_OK; }
  HRESULT OnRequestEdit(DISPID) override { return S_OK; }

  // IFlashHostControlBase: the control's PutMovie, LoadMovie and Base (0),
  // and its external-resource events (0 when a handler is assigned, else 1).
  HRESULT PutMovie(const WideString& url) override;
  HRESULT LoadMovie(int32_t layer, const WideString& url) override;
  HRESULT GetBase(WideString& base) override;
  HRESULT CallLoadExternalResource(const WideString& url, TStream& stream) override;
  HRESULT CallLoadExternalResourceEx(const WideString& url, std::unique_ptr<TStream>& stream,
                                     bool& handled) override;
  HRESULT CallLoadExternalResourceAsync(const WideString& path, std::unique_ptr<TStream>& stream) override;
  HRESULT CallUnloadExternalResourceAsync(TStream& stream) override;

 private:
  friend class TFlashHostFrame;
  HRESULT RaiseEvent(TFlashHostControl& control, DISPID id, DISPPARAMS& params, EXCEPINFO* exception);
  HRESULT AmbientProperty(TFlashHostControl& control, DISPID id, OleVariant& result);

  class TCall;

  std::atomic<TFlashHostControl*> FControl;
  std::mutex FCallsLock;
  std::condition_variable FCallEnded;
  bool FCallsOpen = true;                     // guarded by FCallsLock
  std::vector<std::thread::id> FCallThreads;  // one per call in progress; guarded by FCallsLock
  std::weak_ptr<TFlashHostControlSite> FSelf;
  TFlashHostFrame FFrame{*this};
};
