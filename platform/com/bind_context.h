// The system's bind context (CreateBindCtx) and the URL-moniker library's
// registration of a bind-status callback on it (RegisterBindStatusCallback):
// a context keeps named objects; the callback lives under one fixed key, a
// new registration taking the place of the old one and handing it back.
//
// Thread safety: a bind context takes its own lock for each call.
#pragma once

#include <memory>

#include "platform/com/url_interfaces.h"

HRESULT CreateBindCtx(uint32_t reserved, std::shared_ptr<IBindCtx>& bc);

// Puts callback on bc; previous receives the callback registered before
// (empty when none). E_INVALIDARG without a context or callback.
HRESULT RegisterBindStatusCallback(IBindCtx* bc, const std::shared_ptr<IBindStatusCallback>& callback,
                                   std::shared_ptr<IBindStatusCallback>& previous, uint32_t reserved);
// The callback registered on bc, which a URL moniker bound with it notifies;
// empty when none.
std::shared_ptr<IBindStatusCallback> RegisteredBindStatusCallback(IBindCtx* bc);
