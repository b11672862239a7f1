// The tree operations on a node page: each entry leads to a child page one
// level lower; entry i >= 1 carries the separator of child i.
#pragma once

#include <utility>

#include "dbengine/index/vlr_btree_page_controller.h"

namespace vlr {

class TVLRBTreeNodeController : public TVLRBTreePageController {
 public:
  using TVLRBTreePageController::TVLRBTreePageController;

  void InsertLeafEntry(int32_t session_id, const uint8_t* key, const uint8_t* reference,
                       TVLRKeyPath& key_path) override;
  // Searches every child that can hold the key (equal keys may lie in
  // several).
  bool DeleteLeafEntry(int32_t session_id, const uint8_t* key, const uint8_t* reference,
                       TVLRKeyPath& key_path) override;
  void FreeAllPages(int32_t session_id, int32_t root_page_no, int32_t level) override;
  // Children's links (20032 .. 20034), separators against each other and
  // against the children's first and last keys (20029 .. 20031), then each
  // child's subtree.
  void CheckIntegrity(int32_t session_id, TVLRBTreeIntegrityCheck& check) override;
  bool FindEntry(int32_t session_id, const uint8_t* key, const uint8_t* reference, TVLRKeyPath& position) override;
  bool GetFirstPosition(int32_t session_id, TVLRKeyPath& position) override;
  bool GetLastPosition(int32_t session_id, TVLRKeyPath& position) override;
  bool FindByCondition(int32_t session_id, bool first, const uint8_t* key, TVLRSearchCondition op,
                       TVLRKeyPath& position) override;
  void GetFirstKey(int32_t session_id, uint8_t* key, int32_t level) override;
  void GetLastKey(int32_t session_id, uint8_t* key, int32_t level) override;
  // Descends into the leftmost child that can hold key, so that every key
  // left of the path is smaller than key.
  bool FindPlaceForNewKey(int32_t session_id, const uint8_t* key, TVLRKeyPath& place) override;

  // Inserts (key, child) behind the entry the descent took (item ItemNo of
  // key_path); at the end while the page has fewer than two entries (a root
  // being split). Splits when the page overflows.
  void InsertNodeEntry(int32_t session_id, const uint8_t* key, int32_t child_page_no, TVLRKeyPath& key_path);
  // Deletes the entry k of item ItemNo, whose child merged into its left
  // (merge_with_left) or right neighbour. When keys moved (moved_key is the
  // first of them, null when the child was empty), the separator bounding
  // them is fixed first. The root collapses when one entry is left; another
  // page that is underfilled merges in turn.
  void DeleteNodeEntry(int32_t session_id, TVLRKeyPath& key_path, bool merge_with_left, const uint8_t* moved_key);

  // The children that can hold entries standing to key as op says.
  std::pair<int32_t, int32_t> GetChildRange(const uint8_t* key, TVLRSearchCondition op) const;

 private:
  // The root takes over its only child's content; the tree is one level
  // lower and the root keeps its number.
  void CollapseRoot(int32_t session_id);
  // The separator that bounds child k from below: entry k's key for k > 0,
  // else the separator of the nearest ancestor entry with an entry number
  // above 0 (the lower bound of this page's own range).
  // Copied into bound; false when the child's range has no lower bound.
  bool LowerBoundOfChild(int32_t session_id, const TVLRKeyPath& key_path, int32_t k, uint8_t* bound) const;
};

}  // namespace vlr
