/*
 * Holds the program's texts in one map by identifier, under one lock. A TStringResourceScope swaps
 * the whole map out and back, so nested scopes must end in reverse order.
 */
#include "string_resources.h"

#include <mutex>

namespace {

std::mutex g_string_resources_lock;

// Created on first use, so static initialisers elsewhere can register early. Callers hold the
// lock.
std::map<uint32_t, WideString>& Table() {
  static std::map<uint32_t, WideString> table;
  return table;
}

}  // namespace

void RegisterStringResources(std::span<const TStringResource> table) {
  std::lock_guard<std::mutex> guard(g_string_resources_lock);
  // A null text is stored as "", so its identifier is still found.
  for (const TStringResource& entry : table) Table()[entry.Id] = entry.Text ? entry.Text : u"";
}

bool FindStringResource(uint32_t id, WideString& text) {
  std::lock_guard<std::mutex> guard(g_string_resources_lock);
  const auto it = Table().find(id);
  if (it == Table().end()) return false;
  text = it->second;
  return true;
}

WideString LoadStr(uint32_t id) {
  WideString text;
  FindStringResource(id, text);
  return text;
}

TStringResourceScope::TStringResourceScope() {
  std::lock_guard<std::mutex> guard(g_string_resources_lock);
  FSaved.swap(Table());
}

TStringResourceScope::~TStringResourceScope() {
  std::lock_guard<std::mutex> guard(g_string_resources_lock);
  Table().swap(FSaved);
}
