// Writing a B-tree at once from entries in key order, as an index made over
// rows that are all there already: the leaves left to right, then each level
// of nodes over the one below, until one page holds a level; that level goes
// into the root page, which keeps its number. Each level's entries are shared
// evenly among the fewest pages that hold them, so pages are full but for
// less than one entry per page of the level. The pages are those an insert
// makes (vlr_btree_format.h): only their fill differs.
//
// Not thread-safe: see vlr_btree_page.h.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vlr {

class IVLRBTreeStore;
class TVLRBTreeKeyRef;

// Puts entries (each a key of the layout followed by its row reference) in
// key order; entries of equal keys keep their order in memory, so that
// entries laid out in storage order stay in it.
void SortBTreeEntries(const TVLRBTreeKeyRef& key_ref, std::vector<const uint8_t*>& entries);

// Writes entries (each the store's key followed by a row reference, in key
// order) as the tree of root_page_no. The new pages join the session's
// change set. REQUIRES: root_page_no is an empty root leaf of the store's
// layout.
void BuildBTreeFromSortedEntries(IVLRBTreeStore& store, int32_t session_id, int32_t root_page_no,
                                 std::span<const uint8_t* const> entries);

}  // namespace vlr
