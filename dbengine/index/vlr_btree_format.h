// The stored form of a B-tree index page. An index page has no page header:
// the tree owns the whole page buffer. Little-endian:
//
//   offset  size  field           meaning
//   0       1     IsRoot          1 on the index's root page, else 0
//   1       1     IsLeaf          1 on a leaf page, 0 on a node page
//   2       4     LeftPageNo      Int32: previous page on the level, -1 none
//   6       4     RightPageNo     Int32: next page on the level, -1 none
//   10      1     HasKeys         1 on a page made as a root (and its copies)
//   11      1     HasSuffixes     always 0; 1 would add a 6-byte suffix
//                                 pointer to every entry
//   12      2     KeyPrefixSize   UInt16: key bytes per entry (the key size)
//   14      2     EntryCount      UInt16: number of entries
//   16      2     PagePrefixSize  UInt16: page prefix bytes; always 0
//   18      PagePrefixSize        page prefix
//   then    EntryCount x entry    the entries in key order, fixed size
//
// Entry = key (KeyPrefixSize) + reference (+ suffix pointer). A leaf entry's
// reference is the row's TVLRRecordID (PageNo Int32, PageItemNo UInt16); a
// node entry's the child's page number (Int32). The key of node entry 0 is
// never compared; entry i >= 1 carries a key no greater than any key of child
// i's subtree and no less than any key of child i - 1's. Pages of one level
// are linked in key order across their parents.
//
// A key is the index columns packed one after the other, each a flag byte
// (1 = null, 0 = a value follows) and the column's in-memory bytes.
#pragma once

#include <cstdint>

namespace vlr {

inline constexpr int32_t kBTreeIsRootOffset = 0;
inline constexpr int32_t kBTreeIsLeafOffset = 1;
inline constexpr int32_t kBTreeLeftPageNoOffset = 2;
inline constexpr int32_t kBTreeRightPageNoOffset = 6;
inline constexpr int32_t kBTreeHasKeysOffset = 10;
inline constexpr int32_t kBTreeHasSuffixesOffset = 11;
inline constexpr int32_t kBTreeKeyPrefixSizeOffset = 12;
inline constexpr int32_t kBTreeEntryCountOffset = 14;
inline constexpr int32_t kBTreePagePrefixSizeOffset = 16;
inline constexpr int32_t kBTreePageHeaderSize = 18;

// Reference bytes of a leaf entry (a TVLRRecordID) and of a node entry (a
// page number); the suffix pointer a page with HasSuffixes would add.
inline constexpr int32_t kBTreeRecordReferenceSize = 6;
inline constexpr int32_t kBTreeNodeReferenceSize = 4;
inline constexpr int32_t kBTreeSuffixPointerSize = 6;

// Page sizes and key sizes are 16-bit numbers.
inline constexpr int32_t kBTreeMaxPageSize = 65535;

// A key path holds one item per level, so a tree has at most this many.
inline constexpr int32_t kBTreeMaxLevels = 32;

// The fewest leaf entries a page must hold for splits to work: a page that
// overflows by one entry splits into two non-empty halves only from there.
inline constexpr int32_t kBTreeMinEntriesPerPage = 2;

// Leaf entries of key_size bytes a page of page_size bytes holds.
inline constexpr int32_t BTreeLeafCapacity(int32_t page_size, int32_t key_size) {
  return (page_size - kBTreePageHeaderSize) / (key_size + kBTreeRecordReferenceSize);
}

}  // namespace vlr
