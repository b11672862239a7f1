// The process's dataset components and the design-mode flag they share.
// Every TVLRDataSet joins the list when it is made and leaves it when it
// goes. The design-mode flag is set the first time a dataset is made whose
// owner is being designed, and every cursor a table or query component makes
// afterwards carries it.
//
// Thread safety: datasets are made and freed on any thread; the list has its
// own lock and the flag is atomic.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace vlr {

class TVLRDataSet;

class TVLRDataSetList {
 public:
  TVLRDataSetList() = default;
  TVLRDataSetList(const TVLRDataSetList&) = delete;
  TVLRDataSetList& operator=(const TVLRDataSetList&) = delete;

  void Add(TVLRDataSet& data_set);
  // Nothing when it is not listed.
  void Remove(TVLRDataSet& data_set);
  int32_t Count();
  bool Contains(const TVLRDataSet& data_set);

 private:
  std::mutex FLock;
  std::vector<TVLRDataSet*> FItems;  // guarded by FLock; not owned
};

// The process's list.
TVLRDataSetList& DataSetList();

bool DataSetDesignMode();
void SetDataSetDesignMode(bool value);

}  // namespace vlr
