// IFlashHostControlBase: the face of a Flash host control that the content
// manager sees. Through it the manager makes the control load the in-memory
// movie URLs it hands out, reads the control's Base folder, and raises the
// control's external-resource events on whichever thread the engine asked
// for the resource.
//
// Every operation returns a result code. The four Call... operations return
// 1 and do nothing when the control has no handler for that event, else 0.
//
// Ownership: the manager keeps a std::shared_ptr to this face per movie the
// control loaded, until the control calls TContentManager::RemoveObject.
// A control owned elsewhere (by its form) hands out a face whose lifetime it
// controls, and calls RemoveObject before it goes.
//
// Thread safety: PutMovie, LoadMovie and GetBase are called on the main
// thread; the Call... operations on the engine's threads as well.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/com/com_interfaces.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

// {911FA1AF-CDB2-45ED-8271-566200000133}
inline constexpr TGUID IID_IFlashHostControlBase{
    0x911FA1AF, 0xCDB2, 0x45ED, {0x82, 0x71, 0x56, 0x62, 0x00, 0x00, 0x01, 0x33}};

class IFlashHostControlBase : public virtual IUnknown {
 public:
  static constexpr TGUID IID = IID_IFlashHostControlBase;

  // The control's PutMovie and LoadMovie (layer, URL).
  virtual HRESULT PutMovie(const WideString& url) = 0;
  virtual HRESULT LoadMovie(int32_t layer, const WideString& url) = 0;
  // The control's Base property.
  virtual HRESULT GetBase(WideString& base) = 0;
  // OnLoadExternalResource: the handler writes the resource into stream.
  virtual HRESULT CallLoadExternalResource(const WideString& url, TStream& stream) = 0;
  // OnLoadExternalResourceEx: a handler that sets handled takes the stream
  // (moves it out) and writes the resource into it, now or later and from
  // any thread, and frees it when done; a stream still left in the caller's
  // hands is freed by the caller. A stream taken counts as handled.
  virtual HRESULT CallLoadExternalResourceEx(const WideString& url, std::unique_ptr<TStream>& stream,
                                             bool& handled) = 0;
  // OnLoadExternalResourceAsync: the handler may hand over a stream that
  // holds the resource; it then belongs to the caller.
  virtual HRESULT CallLoadExternalResourceAsync(const WideString& path, std::unique_ptr<TStream>& stream) = 0;
  // OnUnloadExternalResourceAsync: a stream handed over earlier, freed by
  // the caller right after the event.
  virtual HRESULT CallUnloadExternalResourceAsync(TStream& stream) = 0;
};
