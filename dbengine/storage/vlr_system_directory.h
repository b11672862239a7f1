// The system directory: the internal file at page 3 that lists where the
// other database-wide internal files begin. Its content is the items back to
// back, 5 bytes each (little-endian):
//   offset  size  field        meaning
//   0       4     FirstPageNo  i32 first page of the file
//   4       1     FileID       TVLRDBFileType
// A new database lists the active-session list, the table catalog and the
// stored functions, in that order (a 5.0 database the first two). The file
// is compressed (only past the compression threshold, which 15 bytes never
// reach), has no page cache and page type 5.
//
// Thread safety: none; used under the database object's locks.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/storage/vlr_internal_db_file.h"

namespace vlr {

// Stored in FileID: DO NOT CHANGE THESE VALUES.
enum TVLRDBFileType : uint8_t {
  dbftUnknown = 0,
  dbftTablesList = 1,
  dbftActiveSessionsList = 2,
  dbftStoredFunctionManager = 3,
};

struct TVLRSystemDirectoryListItem {
  int32_t FirstPageNo = kNoPage;
  TVLRDBFileType FileID = dbftUnknown;
};

inline constexpr int32_t kSystemDirectoryItemSize = 5;

class TVLRSystemDirectory {
 public:
  explicit TVLRSystemDirectory(TVLRDiskPageManager* page_manager);

  // The directory file of a new database; 30392 when its first page is not
  // page 3.
  void CreateDirectory();
  // Reads the directory at page 3: 10633 for fewer than 2 items; a remainder
  // of fewer than 5 bytes is ignored.
  void LoadDirectory();
  // Writes every item (11834) and stores the file.
  void SaveDirectory();
  // Appends an item; no duplicate test.
  void CreateFile(TVLRDBFileType file_type, int32_t first_page_no);
  // The first page of the first item of that type; -1 when there is none.
  int32_t GetFileFirstPageNo(TVLRDBFileType file_type) const;

  const std::vector<TVLRSystemDirectoryListItem>& FileList() const { return FFileList; }
  TVLRInternalDBFile& Handle() { return FHandle; }

 private:
  TVLRDiskPageManager* LPageManager;
  TVLRInternalDBFile FHandle;
  std::vector<TVLRSystemDirectoryListItem> FFileList;
};

}  // namespace vlr
