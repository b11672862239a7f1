/*
 * Works on a single leaf page of an index tree: finds, inserts and deletes entries, splits the
 * page once an insertion overflows it and tries a merge once a deletion leaves it underfilled.
 * Lookups report a hit by adding the page number, entry position and entry count to a key path.
 * Such a position holds as long as the page's entries stay unchanged, so an insertion at a
 * position found earlier has to come before other changes to the page.
 */
#include "dbengine/index/vlr_btree_leaf_controller.h"

#include <cstring>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/index/vlr_btree_messages.h"
#include "dbengine/index/vlr_btree_page.h"

namespace vlr {

// The search result is not looked at, so an equal key does not stop the insertion;
// FindPlaceForNewKey is the method that refuses duplicates.
void TVLRBTreeLeafController::InsertLeafEntry(int32_t session_id, const uint8_t* key, const uint8_t* reference,
                                              TVLRKeyPath& key_path) {
  TVLRKeySearchResult result;
  const int32_t position = FindKeyPosition(key, 0, TVLRKeyDirection::Any, result);
  InsertLeafEntryAt(session_id, key, reference, position, key_path);
}

void TVLRBTreeLeafController::InsertLeafEntryAt(int32_t session_id, const uint8_t* key, const uint8_t* reference,
                                                int32_t position, TVLRKeyPath& key_path) {
  // Taken before InsertEntry, which changes the entry count. With 10 entries, position 10 on a
  // page without a right neighbour counts as appended, and Split is told so.
  const bool appended = position == FPage.EntryCount() && FPage.RightPageNo() == kNoPage;
  InsertEntry(key, reference, position);
  if (IsOverflowed()) Split(session_id, key_path, appended);
}

// Returns false for a key already present, leaving place untouched; otherwise place receives the
// position that InsertLeafEntryAt takes.
bool TVLRBTreeLeafController::FindPlaceForNewKey(int32_t session_id, const uint8_t* key, TVLRKeyPath& place) {
  TVLRKeySearchResult result;
  const int32_t position = FindKeyPosition(key, 0, TVLRKeyDirection::Any, result);
  if (result == TVLRKeySearchResult::Found) return false;
  // A key that sorts behind all entries here may still equal the first key of the right neighbour,
  // so that page is looked at too.
  if (position == FPage.EntryCount() && FPage.RightPageNo() != kNoPage) {
    const TVLRBTreePage next(FPage.Store(), session_id, FPage.RightPageNo());
    // The count test comes first because an empty page has no entry 0 to read.
    if (next.EntryCount() > 0 && GetKeyRef().CompareKeys(key, next.GetPKey(0)) == 0) return false;
  }
  place.AddItem(FPage.PageNo(), position, FPage.EntryCount());
  return true;
}

// Several entries may share a key, so the reference picks the one to delete. Without a match the
// page stays as it is and no merge is tried.
bool TVLRBTreeLeafController::DeleteLeafEntry(int32_t session_id, const uint8_t* key, const uint8_t* reference,
                                              TVLRKeyPath& key_path) {
  int32_t position;
  if (!FindEntryByReference(key, reference, position)) return false;
  DeleteEntry(position);
  if (IsUnderfilled()) TryMerge(session_id, key_path);
  return true;
}

void TVLRBTreeLeafController::FreeAllPages(int32_t session_id, int32_t root_page_no, int32_t) {
  // The root page is kept, so a tree whose root is this leaf frees nothing here.
  if (FPage.PageNo() != root_page_no) FPage.Free(session_id);
}

void TVLRBTreeLeafController::CheckIntegrity(int32_t, TVLRBTreeIntegrityCheck&) {
  // Three entries give the pairs 0-1 and 1-2; a page with none or one gives no pair. Equal
  // neighbours pass, and the error names the left entry of the pair.
  for (int32_t i = 0; i + 1 < FPage.EntryCount(); ++i) {
    if (GetKeyRef().CompareKeys(FPage.GetPKey(i), FPage.GetPKey(i + 1)) > 0) {
      RaiseVLR(20028, SIndexIntegrityViolated, {FPage.PageNo(), i});
    }
  }
}

bool TVLRBTreeLeafController::FindEntry(int32_t, const uint8_t* key, const uint8_t* reference,
                                        TVLRKeyPath& position) {
  int32_t found;
  if (!FindEntryByReference(key, reference, found)) return false;
  position.AddItem(FPage.PageNo(), found, FPage.EntryCount());
  return true;
}

bool TVLRBTreeLeafController::GetFirstPosition(int32_t, TVLRKeyPath& position) {
  if (FPage.EntryCount() == 0) return false;
  position.AddItem(FPage.PageNo(), 0, FPage.EntryCount());
  return true;
}

// The empty test keeps the position from becoming -1.
bool TVLRBTreeLeafController::GetLastPosition(int32_t, TVLRKeyPath& position) {
  if (FPage.EntryCount() == 0) return false;
  position.AddItem(FPage.PageNo(), FPage.EntryCount() - 1, FPage.EntryCount());
  return true;
}

bool TVLRBTreeLeafController::FindByCondition(int32_t, bool first, const uint8_t* key, TVLRSearchCondition op,
                                              TVLRKeyPath& position) {
  return first ? FindFirstByCondition(key, op, position) : FindLastByCondition(key, op, position);
}

// The buffer has to hold KeyPrefixSize bytes. An empty leaf raises here, while GetFirstPosition
// answers it with false.
void TVLRBTreeLeafController::GetFirstKey(int32_t, uint8_t* key, int32_t) {
  if (FPage.EntryCount() == 0) RaiseVLR(20079, SIndexPageCorrupted, {FPage.PageNo(), u"a leaf without entries"});
  std::memcpy(key, FPage.GetPKey(0), static_cast<size_t>(FPage.KeyPrefixSize()));
}

void TVLRBTreeLeafController::GetLastKey(int32_t, uint8_t* key, int32_t) {
  if (FPage.EntryCount() == 0) RaiseVLR(20079, SIndexPageCorrupted, {FPage.PageNo(), u"a leaf without entries"});
  std::memcpy(key, FPage.GetPKey(FPage.EntryCount() - 1), static_cast<size_t>(FPage.KeyPrefixSize()));
}

}  // namespace vlr
