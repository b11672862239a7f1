/*
 * Keeps the addresses of datasets in a vector behind one mutex, and a separate atomic flag. The
 * methods compare addresses and do not dereference them. Add makes no duplicate check and Remove
 * erases the first match, so a dataset added twice needs two Removes.
 */
#include "dbengine/components/vlr_data_set_list.h"

#include <algorithm>
#include <atomic>

namespace vlr {

namespace {

std::atomic<bool> design_mode_flag{false};

}  // namespace

void TVLRDataSetList::Add(TVLRDataSet& data_set) {
  const std::lock_guard<std::mutex> lock(FLock);
  FItems.push_back(&data_set);
}

void TVLRDataSetList::Remove(TVLRDataSet& data_set) {
  const std::lock_guard<std::mutex> lock(FLock);
  const auto it = std::find(FItems.begin(), FItems.end(), &data_set);
  if (it != FItems.end()) FItems.erase(it);
}

int32_t TVLRDataSetList::Count() {
  const std::lock_guard<std::mutex> lock(FLock);
  return static_cast<int32_t>(FItems.size());
}

// The answer holds while the lock does; another thread may change the list right after.
bool TVLRDataSetList::Contains(const TVLRDataSet& data_set) {
  const std::lock_guard<std::mutex> lock(FLock);
  return std::find(FItems.begin(), FItems.end(), &data_set) != FItems.end();
}

TVLRDataSetList& DataSetList() {
  // Made on first use: datasets may be made before the engine starts.
  static TVLRDataSetList list;
  return list;
}

bool DataSetDesignMode() { return design_mode_flag.load(); }

void SetDataSetDesignMode(bool value) { design_mode_flag.store(value); }

}  // namespace vlr
