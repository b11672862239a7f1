/*
 * Keeps a process-wide, mutex-guarded map from program id to factory. Registering, unregistering
 * and creating all fold the id through ServerKey first, so they agree on the entry whatever the
 * case of the caller's text.
 */
#include "automation_servers.h"

#include <map>
#include <mutex>

#include "platform/ole/ole_errors.h"
#include "platform/rtl/locale.h"

namespace {

std::mutex g_servers_lock;
std::map<WideString, TAutomationServerFactory> g_servers;  // by A-to-Z folded program id

WideString ServerKey(WideStringView prog_id) { return AsciiUpperCase(prog_id); }

}  // namespace

void RegisterAutomationServer(WideStringView prog_id, TAutomationServerFactory factory) {
  std::lock_guard guard(g_servers_lock);
  g_servers[ServerKey(prog_id)] = std::move(factory);
}

void UnregisterAutomationServer(WideStringView prog_id) {
  std::lock_guard guard(g_servers_lock);
  g_servers.erase(ServerKey(prog_id));
}

std::shared_ptr<IDispatch> CreateOleObject(WideStringView prog_id) {
  TAutomationServerFactory factory;
  {
    std::lock_guard guard(g_servers_lock);
    const auto found = g_servers.find(ServerKey(prog_id));
    if (found == g_servers.end()) throw EOleSysError(CO_E_CLASSSTRING);
    // Copied out so that the factory runs unlocked: it may use this table itself, and the mutex is
    // not recursive.
    factory = found->second;
  }
  std::shared_ptr<IDispatch> object = factory ? factory() : nullptr;
  if (!object) throw EOleSysError(CO_E_SERVER_EXEC_FAILURE);
  return object;
}
