// Container-shaped databases built through the local session and cursor, as
// the player's packages are: the content table tblData (ID text, Val BLOB,
// Flags integer default 0; the index "idx" on ID, unique and
// case-insensitive), the settings table tblSetting (SettingName, Setting,
// SettingBlob) and, for older packages, tblData without Flags. A file is
// plain or enciphered (Rijndael in CBC mode under a password).
//
// TTableCursor drives a local cursor as the dataset layer does: it owns the
// record buffers it gives the cursor, inserts and updates through
// InternalPost, searches through FindKey and Locate, and reads and writes
// BLOB values through the cursor's streams.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/codecs/vlr_compression.h"
#include "dbengine/codecs/vlr_crypto_info.h"
#include "dbengine/components/vlr_local_cursor.h"
#include "dbengine/components/vlr_local_session.h"

namespace vlr::components_test {

using Bytes = std::vector<uint8_t>;

inline constexpr char16_t kDataTable[] = u"tblData";
inline constexpr char16_t kSettingTable[] = u"tblSetting";
inline constexpr char16_t kDataIndex[] = u"idx";
// Field numbers of tblData and tblSetting.
inline constexpr int32_t kID = 0;
inline constexpr int32_t kVal = 1;
inline constexpr int32_t kFlags = 2;
inline constexpr int32_t kSettingName = 0;
inline constexpr int32_t kSetting = 1;
inline constexpr int32_t kSettingBlob = 2;
inline constexpr int32_t kIDSize = 255;

struct TContainerShape {
  // The BLOBs' compression (mode 6 unless none) and block size.
  TVLRCompressionAlgorithm Compression = acaZLIB;
  int32_t BLOBBlockSize = 4096;
  // tblData without Flags, as older packages have it.
  bool Old = false;
};

// The definitions of tblData and tblSetting.
void DataTableDefs(TVLRFieldDefs& fields, TVLRIndexDefs& indexes, const TContainerShape& shape = {});
void SettingTableDefs(TVLRFieldDefs& fields, TVLRIndexDefs& indexes, const TContainerShape& shape = {});

// The session settings of a package file (password null: plain).
void SetContainerFile(TVLRLocalSession& session, const WideString& path, const char* password);
// A new, unconnected local session of the file.
std::unique_ptr<TVLRLocalSession> NewFileSession(const WideString& path, const char* password = nullptr,
                                                 bool exclusive = false);
// A new, unconnected local session of an in-memory database.
std::unique_ptr<TVLRLocalSession> NewMemorySession(AnsiStringView name = "MEMORY");
// A new file with both tables, made and left closed.
void CreateContainerFile(const WideString& path, const char* password = nullptr, const TContainerShape& shape = {});
// Both tables in the connected session's database.
void CreateContainerTables(TVLRLocalSession& session, const TContainerShape& shape = {});

class TTableCursor {
 public:
  // A cursor of the session on the table, opened (in memory when the
  // session is), with its record buffers.
  TTableCursor(TVLRLocalSession& session, WideStringView table_name, bool exclusive = false);
  ~TTableCursor();
  TTableCursor(const TTableCursor&) = delete;
  TTableCursor& operator=(const TTableCursor&) = delete;

  TVLRLocalCursor& Cursor() { return *FCursor; }
  TVLRLocalCursor* operator->() { return FCursor.get(); }

  // A new row: the text fields as given, each BLOB field (by number) with
  // its bytes; the cursor's ErrorCode (0 when posted).
  int32_t Insert(const std::vector<std::pair<int32_t, std::string>>& texts,
                 const std::vector<std::pair<int32_t, Bytes>>& blobs = {},
                 const std::vector<std::pair<int32_t, int32_t>>& integers = {});
  // A new row whose fields fill_fields sets on the cursor; the cursor's
  // ErrorCode (0 when posted).
  int32_t InsertFilled(const std::function<void(TVLRCursor&)>& fill_fields);
  // The content row (ID, Val, and Flags when given).
  int32_t InsertContent(const std::string& id, const Bytes& value, std::optional<int32_t> flags = std::nullopt);
  // Changes the current row: the edit reads it again under its lock, the
  // edit buffer takes its copy, the fields change, the row is posted; the
  // cursor's ErrorCode (and LastError the cursor's message).
  int32_t Update(const std::vector<std::pair<int32_t, std::string>>& texts,
                 const std::vector<std::pair<int32_t, Bytes>>& blobs = {},
                 const std::vector<std::pair<int32_t, int32_t>>& integers = {});
  // The current row goes; the cursor's ErrorCode.
  int32_t Delete();

  // FindKey on the index over key texts (one per key field, partial when
  // fewer), the row read when found.
  bool FindKey(WideStringView index_name, const std::vector<std::string>& key, TVLRSearchCondition condition = scEqual);
  // The next (or prior) row read; false at the end.
  bool Next();
  bool Prior();
  void First() { FCursor->InternalFirst(); }
  void Last() { FCursor->InternalLast(); }

  // Values of the current row; null texts and integers read as nullopt.
  std::optional<std::string> Text(int32_t field_no);
  std::optional<int32_t> Integer(int32_t field_no);
  Bytes BLOB(int32_t field_no);

  uint8_t* Buffer() { return FCursor->CurrentRecordBuffer(); }
  // The message of the last refused post (the cancel clears the cursor's).
  const WideString& LastError() const { return FLastError; }

 private:
  void SetFields(const std::vector<std::pair<int32_t, std::string>>& texts,
                 const std::vector<std::pair<int32_t, Bytes>>& blobs,
                 const std::vector<std::pair<int32_t, int32_t>>& integers, bool to_insert);

  std::unique_ptr<TVLRLocalCursor> FCursor;
  uint8_t* FRecordBuffer = nullptr;
  uint8_t* FEditBuffer = nullptr;
  uint8_t* FKeyBuffer = nullptr;
  WideString FLastError;
};

}  // namespace vlr::components_test
