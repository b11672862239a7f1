/*
 * Records menu descriptors and their installation on frame windows instead of routing commands,
 * and fills a shared menu from a main menu. One mutex guards both lists.
 */
#include "platform/ole/ole_menus.h"

#include <mutex>

namespace {

std::mutex g_ole_menus_lock;
std::vector<TOleMenuDescriptorCall> g_calls;       // guarded by g_ole_menus_lock
std::vector<OLEMENUGROUPWIDTHS> g_descriptors;     // handle = index + 1; guarded by g_ole_menus_lock

}  // namespace

HOLEMENU OleCreateMenuDescriptor(HMENU shared, const OLEMENUGROUPWIDTHS* widths) {
  if (shared == 0 || widths == nullptr) return 0;
  std::lock_guard guard(g_ole_menus_lock);
  g_descriptors.push_back(*widths);
  // Read while the lock is held, so two threads cannot get the same handle. The first is 1, which
  // keeps 0 free for failure.
  return g_descriptors.size();
}

// The entry stays in the list: handles come from its size, so removing one would hand out a number
// already in use.
HRESULT OleDestroyMenuDescriptor(HOLEMENU) { return S_OK; }

HRESULT OleSetMenuDescriptor(HOLEMENU descriptor, HWND frame, HWND active_object,
                             std::shared_ptr<IOleInPlaceFrame>, std::shared_ptr<IOleInPlaceActiveObject>) {
  if (frame == 0 || !IsWindow(frame)) return E_INVALIDARG;
  std::lock_guard guard(g_ole_menus_lock);
  g_calls.push_back({descriptor, frame, active_object});
  return S_OK;
}

std::vector<TOleMenuDescriptorCall> OleMenuDescriptorCalls() {
  std::lock_guard guard(g_ole_menus_lock);
  return g_calls;
}

void ResetOleMenuDescriptorCalls() {
  std::lock_guard guard(g_ole_menus_lock);
  g_calls.clear();
}

void PopulateOle2Menu(const TMainMenu& menu, HMENU shared, std::initializer_list<uint8_t> groups,
                      OLEMENUGROUPWIDTHS& widths) {
  const TMenuItem& root = menu.Items();
  // The groups are the outer loop, so the shared menu follows their order and not the main menu's.
  for (uint8_t group : groups) {
    if (group >= 6) continue;
    for (int32_t i = 0; i < root.Count(); ++i) {
      const TMenuItem* item = root.Items(i);
      if (item->GroupIndex != group || !item->Visible) continue;
      // The command is the item's place in the main menu plus one: the third item gets 3, even if
      // it is appended first.
      AppendMenuW(shared, MF_STRING, static_cast<UINT_PTR>(i + 1), item->Caption.c_str());
      ++widths.width[group];
    }
  }
}

void SetOle2MenuHandle(TMainMenu& menu, HMENU shared) { menu.Ole2MenuHandle = shared; }
