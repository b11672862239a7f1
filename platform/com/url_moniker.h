// The system's standard URL moniker (CreateURLMoniker) over this platform:
// a moniker for a URL text that binds to storage from a table of virtual
// resources (URL -> bytes) that tests and the program fill, or from a real
// file named by a "file:" URL or a path. The context moniker is kept, not
// combined with the URL.
//
// BindToStorage answers in one of three ways, chosen process-wide
// (SetURLBindAnswer):
//  - Asynchronous (the default): MK_S_ASYNCHRONOUS with the object empty;
//    the callback registered on the bind context later receives
//    OnStartBinding, one OnDataAvailable with all the bytes
//    (BSCF_FIRSTDATANOTIFICATION | BSCF_LASTDATANOTIFICATION) and
//    OnStopBinding(S_OK), when DeliverURLBindings runs (a part of the
//    message loop's turn, which the binding wakes; tests call it);
//  - Synchronous: S_OK with a stream on the bytes as the object;
//  - Refuse: MK_E_NOSTORAGE, for every URL.
// A URL with no resource and no such file gives INET_E_RESOURCE_NOT_FOUND at
// once. Every URL bound is recorded (URLBindRequests).
//
// Thread safety: every function may be called from any thread; the table,
// the answer and the pending deliveries are behind one lock, which is never
// held while a callback runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/com/url_interfaces.h"

// {79EAC9E0-BAF9-11CE-8C82-00AA004BA90B}
inline constexpr TGUID CLSID_StdURLMoniker{
    0x79EAC9E0, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
inline constexpr uint32_t MKSYS_URLMONIKER = 6;
inline constexpr HRESULT MK_S_REDUCED_TO_SELF = static_cast<HRESULT>(0x000401E2u);
inline constexpr HRESULT MK_E_NOINVERSE = static_cast<HRESULT>(0x800401EAu);

// A new standard URL moniker for url; E_INVALIDARG for an empty URL.
HRESULT CreateURLMoniker(IMoniker* context, const WideString& url, std::shared_ptr<IMoniker>& moniker);

enum class TURLBindAnswer { Asynchronous, Synchronous, Refuse };

void SetURLBindAnswer(TURLBindAnswer answer);
// A virtual resource, found by its URL exactly as given.
void AddURLResource(const WideString& url, std::string bytes);
// Empties the resource table and the record of requests, forgets pending
// deliveries and sets the answer back to Asynchronous.
void ResetURLMonikers();
// The URLs bound so far, in order.
std::vector<WideString> URLBindRequests();
// Makes the pending asynchronous notifications; the number of binds served.
size_t DeliverURLBindings();
