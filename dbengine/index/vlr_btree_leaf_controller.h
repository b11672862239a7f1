// The tree operations on a leaf page: the entries themselves (key, then the
// row's TVLRRecordID).
#pragma once

#include "dbengine/index/vlr_btree_page_controller.h"

namespace vlr {

class TVLRBTreeLeafController : public TVLRBTreePageController {
 public:
  using TVLRBTreePageController::TVLRBTreePageController;

  // Inserts next to whichever equal entry the search meets; splits when
  // the page overflows.
  void InsertLeafEntry(int32_t session_id, const uint8_t* key, const uint8_t* reference,
                       TVLRKeyPath& key_path) override;
  // Inserts the entry as entry position (which must keep the keys in
  // order); splits when the page overflows. key_path holds the parents.
  void InsertLeafEntryAt(int32_t session_id, const uint8_t* key, const uint8_t* reference, int32_t position,
                         TVLRKeyPath& key_path);
  // False when no entry has this key and reference; else deletes it and
  // merges the page away when it is underfilled.
  bool DeleteLeafEntry(int32_t session_id, const uint8_t* key, const uint8_t* reference,
                       TVLRKeyPath& key_path) override;
  void FreeAllPages(int32_t session_id, int32_t root_page_no, int32_t level) override;
  // 20028 for neighbouring entries out of order.
  void CheckIntegrity(int32_t session_id, TVLRBTreeIntegrityCheck& check) override;
  bool FindEntry(int32_t session_id, const uint8_t* key, const uint8_t* reference, TVLRKeyPath& position) override;
  bool GetFirstPosition(int32_t session_id, TVLRKeyPath& position) override;
  bool GetLastPosition(int32_t session_id, TVLRKeyPath& position) override;
  bool FindByCondition(int32_t session_id, bool first, const uint8_t* key, TVLRSearchCondition op,
                       TVLRKeyPath& position) override;
  // REQUIRES: the page has entries (20079 otherwise).
  void GetFirstKey(int32_t session_id, uint8_t* key, int32_t level) override;
  void GetLastKey(int32_t session_id, uint8_t* key, int32_t level) override;
  // Reached by the leftmost descent: key lies here or, equal to the
  // separator after this leaf, first in the next leaf.
  bool FindPlaceForNewKey(int32_t session_id, const uint8_t* key, TVLRKeyPath& place) override;
};

}  // namespace vlr
