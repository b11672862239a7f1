/*
 * Keeps a list in memory of where internal files begin and moves it as a whole to and from the
 * directory file. CreateDirectory makes that file, while LoadDirectory replaces the list with the
 * stored one. Adding an item changes the list alone, so SaveDirectory must follow before the item
 * can be loaded again.
 */
#include "dbengine/storage/vlr_system_directory.h"

#include <algorithm>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "dbengine/storage/vlr_storage_messages.h"

namespace vlr {

TVLRSystemDirectory::TVLRSystemDirectory(TVLRDiskPageManager* page_manager)
    : LPageManager(page_manager),
      FHandle(page_manager, PageTypeIDFileSystemDirectory, kNoObject, false, true, nullptr) {}

void TVLRSystemDirectory::CreateDirectory() {
  FHandle.CreateFile(0, -1, dbstNone, 0);
  // LoadDirectory opens this fixed page without searching, so a directory that begins elsewhere
  // could not be found again.
  if (FHandle.StartPageNo() != kDirectoryPageNo) {
    RaiseVLR(30392, SErrorCreatingSystemDirectory, {kDirectoryPageNo, FHandle.StartPageNo()});
  }
}

void TVLRSystemDirectory::LoadDirectory() {
  FHandle.OpenFile(kDirectoryPageNo);
  FHandle.ReadFile(-1, dbstNone, 0);
  TVLRMemoryStream& stream = *FHandle.DataStream();
  // Whole items only: 15 bytes give 3 items, 14 bytes give 2.
  const int64_t count = stream.StreamSize() / kSystemDirectoryItemSize;
  if (count < 2) RaiseVLR(10633, SErrorLoadingSystemDirectory, {count, kDirectoryPageNo});
  std::vector<TVLRSystemDirectoryListItem> items;
  items.reserve(static_cast<size_t>(count));
  stream.SetPosition(0);
  for (int64_t i = 0; i < count; ++i) {
    uint8_t bytes[kSystemDirectoryItemSize];
    LoadBufferFromStream(bytes, kSystemDirectoryItemSize, stream, 11833);
    items.push_back({GetLE<int32_t>(bytes), static_cast<TVLRDBFileType>(bytes[4])});
  }
  // The list is replaced only after every item was read, so a failed load keeps the former one.
  FFileList = std::move(items);
}

void TVLRSystemDirectory::SaveDirectory() {
  TVLRMemoryStream& stream = *FHandle.DataStream();
  // Emptied first, so that a shorter list leaves no old items behind it.
  stream.SetSize(0);
  for (const TVLRSystemDirectoryListItem& item : FFileList) {
    uint8_t bytes[kSystemDirectoryItemSize];
    PutLE(bytes, item.FirstPageNo);
    bytes[4] = item.FileID;
    SaveBufferToStream(bytes, kSystemDirectoryItemSize, stream, 11834);
  }
  FHandle.WriteFile(-1, dbstNone, 0);
}

void TVLRSystemDirectory::CreateFile(TVLRDBFileType file_type, int32_t first_page_no) {
  FFileList.push_back({first_page_no, file_type});
}

// The first match wins: a second item of the same type stays in the list but is not found here.
int32_t TVLRSystemDirectory::GetFileFirstPageNo(TVLRDBFileType file_type) const {
  const auto found = std::find_if(FFileList.begin(), FFileList.end(),
                                  [&](const TVLRSystemDirectoryListItem& item) { return item.FileID == file_type; });
  return found == FFileList.end() ? kNoPage : found->FirstPageNo;
}

}  // namespace vlr
