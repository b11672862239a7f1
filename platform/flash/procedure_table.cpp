#include "platform/flash/procedure_table.h"

#include <map>
#include <mutex>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/rtl/exception.h"

namespace {

// In the top 256 MiB of the 32-bit range, which holds system memory in a
// 32-bit process and where no image or allocation of this platform lies, so
// that a procedure address never equals the address of mapped memory.
constexpr uint32_t kFirstAddress = 0xF0000000u;
constexpr uint32_t kAddressStep = 16;
constexpr size_t kMaxProcedures = (0x100000000ull - kFirstAddress) / kAddressStep;

std::mutex g_procedure_table_lock;
std::vector<TProcedureEntry> g_entries;  // by (address - kFirstAddress) / kAddressStep
std::map<std::pair<std::type_index, TUntypedProcedure>, FARPROC> g_by_target;

FARPROC AppendLocked(TProcedureEntry entry) {
  if (g_entries.size() >= kMaxProcedures) throw Exception(u"The procedure table is full");
  g_entries.push_back(std::move(entry));
  return kFirstAddress + static_cast<uint32_t>(g_entries.size() - 1) * kAddressStep;
}

}  // namespace

FARPROC RegisterProcedure(AnsiStringView name, const std::type_info& type, TUntypedProcedure target) {
  std::lock_guard guard(g_procedure_table_lock);
  const auto key = std::make_pair(std::type_index(type), target);
  if (auto found = g_by_target.find(key); found != g_by_target.end()) return found->second;
  const FARPROC address = AppendLocked({AnsiString(name), &type, target});
  g_by_target.emplace(key, address);
  return address;
}

FARPROC RegisterForeignProcedure(AnsiStringView name) {
  std::lock_guard guard(g_procedure_table_lock);
  return AppendLocked({AnsiString(name), nullptr, nullptr});
}

bool FindProcedure(FARPROC address, TProcedureEntry& entry) {
  if (address < kFirstAddress || (address - kFirstAddress) % kAddressStep != 0) return false;
  std::lock_guard guard(g_procedure_table_lock);
  const size_t index = (address - kFirstAddress) / kAddressStep;
  if (index >= g_entries.size()) return false;
  entry = g_entries[index];
  return true;
}
