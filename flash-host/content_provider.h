// The content provider: answers one URL bind of the Flash engine in push
// fashion. Whoever has the resource writes it into the provider's stream,
// chunk by chunk; each chunk becomes a data notification on the engine's
// bind-status callback. Bytes written before a callback is attached are
// held and delivered in one piece when it comes. Dropping the last
// reference to the provider stream ends the data.
//
// States:
//
//   waiting, no data --Write--> waiting, data held
//        |                          |
//        +--SetBindStatusCallback---+--> bound --(stream released)--> ended
//
//  - Write without a callback: appended to the held stream.
//  - SetBindStatusCallback: with data held, the response, OnStartBinding
//    and one OnDataAvailable of all of it; OnStopBinding too when the data
//    has already ended.
//  - Write when bound: the response and OnStartBinding before the first
//    notification of all, then one OnDataAvailable per write.
//  - EndOfData (the provider stream's last reference dropped): marks the
//    end; OnStopBinding when bound.
// OnStopBinding is sent once, by whichever of SetBindStatusCallback and
// EndOfData comes second, and only when data was written: a provider that
// never received a Write sends nothing at all, now or later (a Write of 0
// bytes counts as data). Every chunk is flagged
// BSCF_FIRSTDATANOTIFICATION | BSCF_LASTDATANOTIFICATION (5) with its own
// length; the response is "HTTP/1.1 200 OK\r\nContent-Length: <n>\r\n"
// with the low 32 bits of the announced size (-1 until SetSize), sent only
// when the callback offers IHttpNegotiate.
//
// Failure: when OnDataAvailable answers anything but S_OK, the write still
// returns S_OK and reports 0 bytes written.
//
// Thread safety: writes come from any thread. Every IContentProvider
// operation holds the provider's lock for its whole run, calls into the
// callback included, so notifications of one provider never overlap and
// the hand-over from held data to direct delivery loses and reorders
// nothing. The lock is re-entrant, as a callback may call back.
#pragma once

#include <memory>

#include "platform/com/url_interfaces.h"

// {58245B0F-C1F8-4D38-B411-F4EBE2A76590}
inline constexpr TGUID IID_IContentProvider{
    0x58245B0F, 0xC1F8, 0x4D38, {0xB4, 0x11, 0xF4, 0xEB, 0xE2, 0xA7, 0x65, 0x90}};

class IContentProvider : public virtual IUnknown {
 public:
  static constexpr TGUID IID = IID_IContentProvider;

  // Attaches the engine's callback and delivers what is held. S_OK.
  virtual HRESULT SetBindStatusCallback(const std::shared_ptr<IBindStatusCallback>& callback) = 0;
  // S_OK when any Write was made, S_FALSE when none.
  virtual HRESULT IsDataSaved() = 0;
  virtual HRESULT EndOfData() = 0;
  // Delivers or holds one chunk; written (may be null) receives the count.
  virtual HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) = 0;
  // Records the announced size; when bound, sends a response announcing it.
  virtual HRESULT SetSize(int64_t size) = 0;
};

// The header text of the response announcing size.
WideString ContentResponseHeaders(int64_t size);

// A new provider and its write-only stream. The stream holds a reference
// to the provider; the provider answers its IBinding operations with
// E_NOTIMPL.
void CreateContentProvider(std::shared_ptr<IContentProvider>& provider, std::shared_ptr<IStream>& stream);
