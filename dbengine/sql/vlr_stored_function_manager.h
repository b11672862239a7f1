// TVLRStoredFunctionManager: the stored routines of one database. For each
// routine it keeps the name, the SQL text (the whole CREATE statement), a
// 24-byte header (dates and checksums) and the parsed routine, made from the
// text at its first use. An in-memory database's manager travels inside the
// database's stream; a database file's is TVLRDiskStoredFunctionManager.
//
// Stored layout (little-endian), as Save writes and Load reads it:
//   part              size        content
//   header            8           Count Int32, State UInt32 (every change
//                                 adds 1, wrapping)
//   routine headers   Count x 24  CreationDate double, LastModificationDate
//                                 double (days since 1899-12-30, local
//                                 time), NameCRC UInt32 (of the upper-cased
//                                 name), SQLCRC UInt32 (of the text as
//                                 written at CREATE, upper-cased after ALTER
//                                 or RENAME)
//   names             variable    Int32 total size with this field, Int32
//                                 count, per name Int32 byte length and the
//                                 UTF-16LE characters
//   texts             variable    the texts in the same form
//
// Names are case-insensitive: found by NameCRC, confirmed by the upper-cased
// name. RENAME puts the new name into the text's header too (bracketed
// unless a plain word), so calls by the new name find a routine declaring
// it; an ALTER whose text declares another name is refused (20521).
//
// Thread safety: a reader/writer lock guards the lists; changes hold it
// exclusively, lookups, lists and export share it. A lookup hands out a
// shared reference taken under the lock; routines run outside it. A text is
// parsed on first use by one thread while the others wait for it; a lookup
// from inside that parse (a routine calling itself) answers the routine
// being built, and a failed parse is not remembered.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "dbengine/storage/vlr_database_format.h"
#include "dbengine/tables/vlr_stored_function_manager_interface.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRDatabaseData;
class TVLRStoredFunction;

struct TVLRStoredFunctionHeader {
  double CreationDate = 0;
  double LastModificationDate = 0;
  uint32_t NameCRC = 0;
  uint32_t SQLCRC = 0;
};
inline constexpr int32_t kStoredFunctionHeaderSize = 24;

class TVLRStoredFunctionManager : public IVLRStoredFunctionManager {
 public:
  explicit TVLRStoredFunctionManager(TVLRDatabaseData* database_data);
  ~TVLRStoredFunctionManager() override;
  TVLRStoredFunctionManager(const TVLRStoredFunctionManager&) = delete;
  TVLRStoredFunctionManager& operator=(const TVLRStoredFunctionManager&) = delete;

  // ---- IVLRStoredFunctionManager ----
  // 12012 (the parse failure with the text) when the text does not parse.
  void CreateStoredFunction(TVLRBaseSession* session, WideStringView sql_script) override;
  // 12175 when a routine of that name exists.
  void CreateStoredFunction(const TVLRStoredFunctionRef& stored_function, WideStringView sql_script) override;
  // A CREATE statement's routine at FUNCTION or PROCEDURE: 12103 when it
  // does not parse, 12112 for an empty captured text.
  void ParseStoredFunction(TVLRBaseSession* session, TVLRLexer& lexer, TToken& token,
                           TVLRStoredFunctionRef& stored_function, WideString& sql_script) override;
  // 12085 for an unknown name.
  void DropStoredFunction(TVLRBaseSession* session, WideStringView function_name) override;
  // 12206 for an unknown name, 12207 for a text that does not parse, 20521
  // for one that declares another name; the old routine stays then.
  void AlterStoredFunction(TVLRBaseSession* session, WideStringView function_name,
                           WideStringView new_sql_script) override;
  // 12222 for an unknown name, 12175 for a name another routine has.
  void AlterStoredFunctionRename(TVLRBaseSession* session, WideStringView function_name,
                                 WideStringView new_function_name) override;
  bool ExecuteStoredFunction(TVLRBaseSession* session, WideStringView function_name, TVLRVariant& result_value,
                             TVLRSQLParams* params) override;
  WideString FindStoredFunction(WideStringView function_name) override;
  // 12086 (the parse failure with the stored text) when a text does not
  // parse at its first use.
  TVLRStoredFunctionRef GetStoredFunctionByName(WideStringView function_name, TVLRBaseSession* session) override;
  // Moves at every change, load or clearing of the routines.
  uint64_t Generation() const override { return FGeneration.load(std::memory_order_acquire); }
  TVLRStoredFunctionRef ParseStoredFunctionParams(TVLRBaseSession* session, TVLRLexer& lexer,
                                                  IVLRStoredFunction* parent_function, TToken& token,
                                                  std::unique_ptr<TVLRStoredFunctionCallParams>& params) override;
  void GetStoredFunctions(TStringList& function_names, TStringList& function_sql_scripts,
                          bool sort_names_by_alphabet) override;
  void GetStoredFunctions(TVLRWideStringList& function_names, TVLRWideStringList& function_sql_scripts,
                          bool sort_names_by_alphabet) override;
  void ExportStoredFunctionsToSQL(WideString& sql) override;
  // Save and Load (with the header).
  void SaveToStream(TStream& stream) override { Save(stream); }
  void LoadFromStream(TStream& stream) override { Load(stream, false); }
  // The target's change counter goes on from where it stood, so that the
  // other processes on its file see the change.
  void CopyStoredLayoutTo(IVLRStoredFunctionManager& target) override;

  // ---- the stored layout ----
  // Replaces the content from the layout at the stream's position. Parsed
  // routines whose name and text checksums are unchanged stay parsed. Counts
  // and sizes are checked against the stream before anything is allocated:
  // 12471 when it cannot hold the headers, 12015/12016 for the names and
  // texts (a list that does not hold Count entries included). On failure the
  // manager is empty.
  void Load(TStream& stream, bool skip_sfm_header);
  // The layout at the stream's position.
  void Save(TStream& stream);
  // The layout into ms from its start, without the 8-byte header when
  // skip_sfm_header; ms is sized to the whole layout (8 bytes counted even
  // when the header is skipped, left as zeros at the end).
  void SaveToMemory(TMemoryStream& ms, bool skip_sfm_header);

  int32_t Count();
  // The routine headers in stored order (tests).
  std::vector<TVLRStoredFunctionHeader> Headers();
  // First-use parses made by every manager of the process (test seam).
  static int64_t ParseCount();
  // Look-ups by name made by every manager of the process (test seam).
  static int64_t LookupCount();

 protected:
  struct TEntry {
    WideString Name;
    WideString Text;
    TVLRStoredFunctionHeader Header;
    std::shared_ptr<TVLRStoredFunction> Routine;
    uint64_t Id = 0;
  };

  // A change under the exclusive lock: BeforeChange, change, AfterChange;
  // ChangeFailed when any of them fails.
  template <class Change>
  void RunChange(int32_t lock_code, Change&& change);
  // lock_code: the change's code when another process holds the routines.
  virtual void BeforeChange(int32_t /*lock_code*/) {}
  virtual void AfterChange() {}
  virtual void ChangeFailed() {}
  // Before a lookup or a call (no lock held).
  virtual void RefreshForLookup() {}
  // Before a list, find or export (no lock held).
  virtual void RefreshForList() {}

  // REQUIRES: FLock held.
  int32_t FindIndex(WideStringView name) const;
  void CheckCount(int32_t code) const;
  void AdvanceState() { ++FHeader.State; }
  // REQUIRES: FLock held exclusively.
  void NewGeneration();
  // REQUIRES: FLock held exclusively.
  void ClearFunctions();
  void LoadLocked(TStream& stream, bool skip_sfm_header);
  void SaveLocked(TStream& stream, bool skip_sfm_header) const;
  void SaveToMemoryLocked(TMemoryStream& ms, bool skip_sfm_header) const;
  int64_t LayoutSize() const;

  TVLRDatabaseData* LDatabaseData;
  std::shared_mutex FLock;
  TVLRSFMHeader FHeader;
  std::vector<TEntry> FEntries;

 private:
  void InternalCreateStoredFunction(const std::shared_ptr<TVLRStoredFunction>& routine, WideStringView sql_script);
  // The routine of the name, parsed at its first use; null when none.
  TVLRStoredFunctionRef GetStoredFunctionInternal(WideStringView function_name, TVLRBaseSession* session);
  // The names and whole texts for GetStoredFunctions (either list kind).
  template <class List>
  void ListFunctions(List& names, List& texts, bool sort);

  std::recursive_mutex FParseLock;
  uint64_t FNextId = 1;  // guarded by FLock
  std::atomic<uint64_t> FGeneration;
};

}  // namespace vlr
