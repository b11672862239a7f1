/*
 * Keeps one process-wide map from an upper-cased name and type to a view of the registered bytes,
 * with a single lock around each access. LoadResource builds on FindResource and turns a miss into
 * an exception.
 */
#include "resources.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/rtl/locale.h"

namespace {

std::mutex g_resources_lock;
std::map<std::pair<WideString, WideString>, std::span<const uint8_t>> g_resources;

std::pair<WideString, WideString> KeyOf(WideStringView name, WideStringView type) {
  return {LocaleUpperCaseWide(name), LocaleUpperCaseWide(type)};
}

}  // namespace

void RegisterResource(WideStringView name, WideStringView type, std::span<const uint8_t> data) {
  std::lock_guard<std::mutex> guard(g_resources_lock);
  // Registering the same name and type again replaces the earlier entry. Only the span is stored,
  // so the bytes stay where the caller keeps them.
  g_resources[KeyOf(name, type)] = data;
}

void UnregisterResource(WideStringView name, WideStringView type) {
  std::lock_guard<std::mutex> guard(g_resources_lock);
  g_resources.erase(KeyOf(name, type));
}

bool FindResource(WideStringView name, WideStringView type, std::span<const uint8_t>& data) {
  std::lock_guard<std::mutex> guard(g_resources_lock);
  auto it = g_resources.find(KeyOf(name, type));
  // On a miss data is left as the caller passed it.
  if (it == g_resources.end()) return false;
  data = it->second;
  return true;
}

std::span<const uint8_t> LoadResource(WideStringView name, WideStringView type) {
  std::span<const uint8_t> data;
  if (!FindResource(name, type, data)) throw EResNotFound(u"Resource " + WideString(name) + u" not found");
  return data;
}
