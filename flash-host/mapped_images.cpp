/*
 * A locked table of image sizes by base address, from which bounded views are made.
 */
#include "flash-host/mapped_images.h"

#include <map>
#include <mutex>

namespace {

std::mutex g_lock;
std::map<HMODULE, uint32_t> g_images;  // base -> SizeOfImage

}  // namespace

void RegisterMappedImage(HMODULE base, uint32_t size) {
  std::lock_guard guard(g_lock);
  g_images[base] = size;
}

void UnregisterMappedImage(HMODULE base) {
  std::lock_guard guard(g_lock);
  g_images.erase(base);
}

bool FindMappedImage(HMODULE base, TByteView& image) {
  std::lock_guard guard(g_lock);
  auto found = g_images.find(base);
  if (found == g_images.end()) return false;
  // The view outlives the lock and owns nothing, so the caller must keep the image mapped while
  // using it.
  image = TByteView(reinterpret_cast<const uint8_t*>(base), found->second);
  return true;
}
