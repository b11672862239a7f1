// Automation servers by program id, and CreateOleObject over them.
//
// The system finds an application's automation server through its program
// id ("PowerPoint.Application"). Here the servers are a process-wide table
// of factories, empty by default: no Office application is installed, so
// CreateOleObject fails as the platform's does for an unknown program id
// ("Invalid class string"). Tests register a fake application.
//
// Thread safety: the table is guarded; the objects belong to the thread
// that created them.
#pragma once

#include <functional>
#include <memory>

#include "platform/ole/ole_interfaces.h"
#include "platform/rtl/types.h"

inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = static_cast<HRESULT>(0x80080005u);

// Makes the application's object; nullptr when its server cannot start.
using TAutomationServerFactory = std::function<std::shared_ptr<IDispatch>()>;

// Program ids are matched without regard to case. Registering an id again
// replaces its factory.
void RegisterAutomationServer(WideStringView prog_id, TAutomationServerFactory factory);
void UnregisterAutomationServer(WideStringView prog_id);

// The framework's CreateOleObject: a new object of the program id's
// server. Raises EOleSysError: CO_E_CLASSSTRING for an id no server is
// registered for, CO_E_SERVER_EXEC_FAILURE when the server made nothing.
std::shared_ptr<IDispatch> CreateOleObject(WideStringView prog_id);
