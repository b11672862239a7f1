/*
 * Keeps the tables, sessions and stored functions of one database, and finds such database objects
 * by name in a list shared by the whole process. FTableDataList owns the table objects;
 * HoldTableData counts their users in FTableHolds, and ReleaseTableData drops a table once no hold
 * is left and the table reports itself unused. FThreadSync guards the table, hold and session
 * lists: guards pass true where these change and false where they are only read. Methods call each
 * other with the guard already taken, so the lock must allow re-entry on one thread. Object ids
 * and the stored-function manager have separate locks. The free functions at the end draw random
 * ids and settle how waiting sessions rank against each other.
 */
#include "dbengine/tables/vlr_database_data.h"

#include "dbengine/tables/vlr_engine_factories.h"

#include <algorithm>
#include <limits>

#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/storage/vlr_page_manager.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "dbengine/tables/vlr_view_def.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/random.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace {

// Stored-function operations and the codes they raise without a manager.
constexpr int32_t kCreateStoredFunctionCode = 12006;
constexpr int32_t kCreateParsedStoredFunctionCode = 12105;
constexpr int32_t kParseStoredFunctionCode = 12107;
constexpr int32_t kDropStoredFunctionCode = 12007;
constexpr int32_t kAlterStoredFunctionCode = 12208;
constexpr int32_t kAlterStoredFunctionRenameCode = 12224;
constexpr int32_t kExecuteStoredFunctionCode = 12008;
constexpr int32_t kFindStoredFunctionCode = 12009;
constexpr int32_t kGetStoredFunctionByNameCode = 12476;
constexpr int32_t kGetStoredFunctionsCode = 12010;
constexpr int32_t kGetStoredFunctionsWideCode = 12011;
constexpr int32_t kExportStoredFunctionsCode = 12138;
// Unlike the codes above, these two do not depend on a manager: CreateView and DropView here raise
// them on every call.
constexpr int32_t kCreateViewCode = 12562;
constexpr int32_t kDropViewCode = 12563;

// The length test comes first, so names of unequal length are told apart without building two
// upper-case copies.
bool SameNameIgnoringCase(WideStringView a, WideStringView b) {
  return a.size() == b.size() && LocaleUpperCaseWide(a) == LocaleUpperCaseWide(b);
}

}  // namespace

TVLRDatabaseData::TVLRDatabaseData() : FThreadSync(this, "TVLRDatabaseData", "") {}

// The global list holds plain pointers and does not own its entries, so this object's entry has to
// go when the object does. Remove ignores an object that is not listed.
TVLRDatabaseData::~TVLRDatabaseData() {
  FreeAllTableData();
  DatabaseDataList().Remove(this);
}

// Takes no lock itself; GetTablesList calls it with FThreadSync already held. Names are added in
// list order, not sorted.
void TVLRDatabaseData::InternalGetTablesList(TVLRBaseSession* /*session*/, TVLRWideStringList& list) {
  for (const auto& table : FTableDataList) {
    if (table) list.Add(table->TableName());
  }
}

void TVLRDatabaseData::GetTablesList(TVLRBaseSession* session, TVLRWideStringList& list) {
  TVLRLockGuard guard(FThreadSync, false);
  InternalGetTablesList(session, list);
}

TVLRTableInfoArray TVLRDatabaseData::GetTablesInfo(bool sort_by_table_name) {
  TVLRTableInfoArray result;
  {
    // The guard covers only the copying. The sort below works on the local result, so other
    // threads need not wait for it.
    TVLRLockGuard guard(FThreadSync, false);
    result.reserve(FTableDataList.size());
    for (const auto& table : FTableDataList) {
      result.push_back({table->TableName(), table->Comment(), table->TableState(), table->CreationDate()});
    }
  }
  // The sort takes the first and last index, both inclusive: three tables give 0 and 2. An empty
  // result must stay out, since its last index would be -1.
  if (sort_by_table_name && !result.empty()) {
    SortTableInfoArray(result, 0, static_cast<int32_t>(result.size()) - 1);
  }
  return result;
}

// The caller must hold FThreadSync, as no lock is taken here. The pointer returned is borrowed:
// FTableDataList keeps ownership.
IVLRTableData* TVLRDatabaseData::FindTableDataByName(WideStringView table_name) const {
  const uint32_t crc = WideStringCRC32(table_name, true);
  // A CRC only names a candidate: the name itself must match too.
  const WideString upper = UpperCaseWide(table_name);
  for (const auto& table : FTableDataList) {
    if (table && table->TableNameCRC() == crc && UpperCaseWide(table->TableName()) == upper) return table.get();
  }
  return nullptr;
}

// An empty name and an unknown table both give a default-constructed state, so the result alone
// does not tell whether the table exists.
TVLRTableState TVLRDatabaseData::GetTableState(WideStringView table_name) {
  if (table_name.empty()) return {};
  TVLRLockGuard guard(FThreadSync, false);
  const IVLRTableData* table = FindTableDataByName(table_name);
  return table ? table->TableState() : TVLRTableState{};
}

bool TVLRDatabaseData::TableExists(TVLRBaseSession* /*session*/, WideStringView table_name) {
  if (table_name.empty()) return false;
  TVLRLockGuard guard(FThreadSync, false);
  return FindTableDataByName(table_name) != nullptr;
}

// The guard ends on return, and no hold is counted. A caller that needs the table to survive a
// ReleaseTableData by someone else takes it through HoldTableData instead.
IVLRTableData* TVLRDatabaseData::FindTableData(TVLRCursor& cursor) {
  TVLRLockGuard guard(FThreadSync, false);
  return FindTableDataByName(cursor.TableName());
}

IVLRTableData* TVLRDatabaseData::FindOrCreateTableData(TVLRCursor& cursor) {
  // Lookup and creation share one exclusive guard. With a guard for each, two threads could both
  // miss the table and both create it.
  TVLRLockGuard guard(FThreadSync, true);
  if (IVLRTableData* table = FindTableData(cursor)) return table;
  return CreateTableData(cursor);
}

// Finding the table and counting the hold happen under one guard, so no release can remove the
// table in between. Each successful call needs one ReleaseTableData; a null result counts nothing.
IVLRTableData* TVLRDatabaseData::HoldTableData(TVLRCursor& cursor) {
  TVLRLockGuard guard(FThreadSync, true);
  IVLRTableData* table = FindOrCreateTableData(cursor);
  if (table != nullptr) ++FTableHolds[table];
  return table;
}

// Adds a hold to a table the caller already has. A table without an entry in FTableHolds starts
// from zero, so its first hold makes the count 1.
void TVLRDatabaseData::HoldTableData(IVLRTableData* table_data) {
  TVLRLockGuard guard(FThreadSync, true);
  ++FTableHolds[table_data];
}

void TVLRDatabaseData::ReleaseTableData(IVLRTableData* table_data) {
  // Declared before the guard: the object goes after the lock is released.
  std::unique_ptr<IVLRTableData> freed;
  TVLRLockGuard guard(FThreadSync, true);
  auto it = FTableHolds.find(table_data);
  // With two holds, the first release takes the count from 2 to 1 and the entry stays, which makes
  // RemoveUnusedTableData refuse. The second reaches 0 and erases the entry, so only IsUnused can
  // still keep the table. A table without holds skips this step and is still checked for removal.
  if (it != FTableHolds.end() && --it->second == 0) FTableHolds.erase(it);
  freed = RemoveUnusedTableData(table_data);
}

// Ownership passes to the caller, who decides when the object is destroyed; ReleaseTableData puts
// that off until its lock is gone. Null means the table stays, because it is held or in use, or
// that it was not in the list.
std::unique_ptr<IVLRTableData> TVLRDatabaseData::RemoveUnusedTableData(IVLRTableData* table_data) {
  TVLRLockGuard guard(FThreadSync, true);
  if (FTableHolds.count(table_data) != 0 || !table_data->IsUnused()) return nullptr;
  return RemoveTableData(table_data);
}

// Null means the name is already taken, whereas FindOrCreateTableData would return the existing
// table. The check and the creation share one guard, so the answer cannot go stale between them.
IVLRTableData* TVLRDatabaseData::CreateNewTableData(TVLRCursor& cursor) {
  TVLRLockGuard guard(FThreadSync, true);
  if (TableExists(cursor.Session(), cursor.TableName())) return nullptr;
  return CreateTableData(cursor);
}

void TVLRDatabaseData::CreateView(TVLRBaseSession* /*session*/, WideStringView /*view_name*/,
                                  const TVLRViewDef& /*view_def*/) {
  RaiseVLR(kCreateViewCode, SOperationNotSupported);
}

void TVLRDatabaseData::DropView(TVLRBaseSession* /*session*/, WideStringView /*view_name*/, bool /*cascade*/) {
  RaiseVLR(kDropViewCode, SOperationNotSupported);
}

std::unique_ptr<TVLRViewDef> TVLRDatabaseData::FindView(TVLRBaseSession* /*session*/,
                                                        WideStringView /*view_name*/) {
  return nullptr;
}

int32_t TVLRDatabaseData::GetNewSessionID() {
  TVLRLockGuard guard(FThreadSync, false);
  // For sessions with ids 2, 1, 3: 1 clashes at the second entry, 2 at the first, 3 at the third,
  // and 4 passes the whole list. The id is not reserved here; it counts as taken once a session
  // carrying it is in FSessionList.
  int32_t candidate = 1;
  // Each clash restarts the scan, so the answer is the smallest free id
  // whatever order the sessions connected in.
  for (size_t i = 0; i < FSessionList.size();) {
    if (FSessionList[i]->SessionID() == candidate) {
      ++candidate;
      i = 0;
    } else {
      ++i;
    }
  }
  return candidate;
}

void TVLRDatabaseData::FreeAllTableData() {
  TVLRLockGuard guard(FThreadSync, true);
  while (!FTableDataList.empty()) {
    // The table leaves the list before it is destroyed, so code run by its destructor no longer
    // finds it there. Holds do not delay this: tables go whatever their count, and the counts are
    // cleared afterwards.
    std::unique_ptr<IVLRTableData> table = std::move(FTableDataList.front());
    FTableDataList.erase(FTableDataList.begin());
    if (table) table->SetDoNotLockDatabaseData(true);
    table.reset();  // destructors do not throw
  }
  FTableHolds.clear();
}

// Takes ownership and returns a borrowed pointer, which stays valid when the list grows because
// only the owning pointers move. Names are not checked for duplicates here; CreateNewTableData
// does that beforehand.
IVLRTableData* TVLRDatabaseData::AddTableData(std::unique_ptr<IVLRTableData> table_data) {
  TVLRLockGuard guard(FThreadSync, true);
  FTableDataList.push_back(std::move(table_data));
  return FTableDataList.back().get();
}

// Removes the table without asking about holds or use; RemoveUnusedTableData is the variant that
// checks. The caller receives ownership, or null when the table is not in the list.
std::unique_ptr<IVLRTableData> TVLRDatabaseData::RemoveTableData(IVLRTableData* table_data) {
  TVLRLockGuard guard(FThreadSync, true);
  auto it = std::find_if(FTableDataList.begin(), FTableDataList.end(),
                         [table_data](const auto& entry) { return entry.get() == table_data; });
  if (it == FTableDataList.end()) return nullptr;
  // A new object may come at the same address: it starts without holds.
  FTableHolds.erase(table_data);
  std::unique_ptr<IVLRTableData> result = std::move(*it);
  FTableDataList.erase(it);
  return result;
}

// The list does not own sessions, so a session must be taken out with RemoveSession before it is
// destroyed. GetNewSessionID reads the ids through these pointers.
void TVLRDatabaseData::AddSession(TVLRBaseSession* session) {
  TVLRLockGuard guard(FThreadSync, true);
  FSessionList.push_back(session);
}

void TVLRDatabaseData::RemoveSession(TVLRBaseSession* session) {
  TVLRLockGuard guard(FThreadSync, true);
  auto it = std::find(FSessionList.begin(), FSessionList.end(), session);
  if (it != FSessionList.end()) FSessionList.erase(it);
}

int32_t TVLRDatabaseData::GetSessionsCount() {
  TVLRLockGuard guard(FThreadSync, false);
  return static_cast<int32_t>(FSessionList.size());
}

int32_t TVLRDatabaseData::GetNewObjectId() {
  std::lock_guard<std::mutex> guard(FObjectIdLock);
  const int64_t value = FObjectIdSequence.GetNextVal();
  // The sequence counts in 64 bits but object ids have 32. Past 2147483647 the call throws, since
  // the cast would otherwise yield an id that is wrong or already used.
  if (value > std::numeric_limits<int32_t>::max()) throw ERangeError(SRangeError);
  return static_cast<int32_t>(value);
}

void TVLRDatabaseData::ClearCache() {
  if (FPageManager) FPageManager->ClearCache();
}

void TVLRDatabaseData::RemoveAllLocks(int32_t session_id) {
  TVLRLockGuard guard(FThreadSync, false);
  for (const auto& table : FTableDataList) {
    // The cast gives null for tables without the advanced interface, and these are skipped. The
    // shared guard is enough because the table list itself does not change.
    if (auto* advanced = dynamic_cast<IVLRAdvancedTableData*>(table.get())) advanced->RemoveAllSessionLocks(session_id);
  }
}

// The previous manager is destroyed by the assignment, so pointers obtained earlier from
// StoredFunctionsManager must no longer be used.
void TVLRDatabaseData::SetStoredFunctionsManager(std::unique_ptr<IVLRStoredFunctionManager> value) {
  std::lock_guard guard(FStoredFunctionsLock);
  FStoredFunctionsManager = std::move(value);
}

IVLRStoredFunctionManager* TVLRDatabaseData::StoredFunctionsManager() {
  std::lock_guard guard(FStoredFunctionsLock);
  // Only an in-memory database that is not temporary gets a manager on first use. Others return
  // null until SetStoredFunctionsManager supplies one. The lock keeps two first callers from
  // creating two managers.
  if (FStoredFunctionsManager == nullptr && FInMemory && !FTemporary) {
    FStoredFunctionsManager = CreateStoredFunctionManager(*this, nullptr);
  }
  return FStoredFunctionsManager.get();
}

// The caller passes the code of its own operation, so the error tells which call found no manager.
// The dereference at the end relies on RaiseVLR not returning.
IVLRStoredFunctionManager& TVLRDatabaseData::StoredFunctions(int32_t code) {
  IVLRStoredFunctionManager* manager = StoredFunctionsManager();
  if (manager == nullptr) {
    RaiseVLR(code, SStoredFunctionManagerNotCreated,
             {WideString(AnsiToWide(ClassName())), AnsiToWide(FDatabaseName), FDatabaseNameUnicode,
              WideString(FInMemory ? u"True" : u"False")});
  }
  return *manager;
}

void TVLRDatabaseData::CreateStoredFunction(TVLRBaseSession* session, WideStringView sql_script) {
  StoredFunctions(kCreateStoredFunctionCode).CreateStoredFunction(session, sql_script);
}

void TVLRDatabaseData::CreateStoredFunction(const TVLRStoredFunctionRef& stored_function, WideStringView sql_script) {
  StoredFunctions(kCreateParsedStoredFunctionCode).CreateStoredFunction(stored_function, sql_script);
}

void TVLRDatabaseData::ParseStoredFunction(TVLRBaseSession* session, TVLRLexer& lexer, TToken& token,
                                           TVLRStoredFunctionRef& stored_function,
                                           WideString& sql_script) {
  StoredFunctions(kParseStoredFunctionCode).ParseStoredFunction(session, lexer, token, stored_function, sql_script);
}

void TVLRDatabaseData::DropStoredFunction(TVLRBaseSession* session, WideStringView function_name) {
  StoredFunctions(kDropStoredFunctionCode).DropStoredFunction(session, function_name);
}

void TVLRDatabaseData::AlterStoredFunction(TVLRBaseSession* session, WideStringView function_name,
                                           WideStringView new_sql_script) {
  StoredFunctions(kAlterStoredFunctionCode).AlterStoredFunction(session, function_name, new_sql_script);
}

void TVLRDatabaseData::AlterStoredFunctionRename(TVLRBaseSession* session, WideStringView function_name,
                                                 WideStringView new_function_name) {
  StoredFunctions(kAlterStoredFunctionRenameCode).AlterStoredFunctionRename(session, function_name, new_function_name);
}

bool TVLRDatabaseData::ExecuteStoredFunction(TVLRBaseSession* session, WideStringView function_name,
                                             TVLRVariant& result_value, TVLRSQLParams* params) {
  return StoredFunctions(kExecuteStoredFunctionCode).ExecuteStoredFunction(session, function_name, result_value, params);
}

WideString TVLRDatabaseData::FindStoredFunction(WideStringView function_name) {
  return StoredFunctions(kFindStoredFunctionCode).FindStoredFunction(function_name);
}

TVLRStoredFunctionRef TVLRDatabaseData::GetStoredFunctionByName(WideStringView function_name,
                                                              TVLRBaseSession* session) {
  return StoredFunctions(kGetStoredFunctionByNameCode).GetStoredFunctionByName(function_name, session);
}

// Without a manager the answer is 0 rather than an error, so callers can ask any database.
uint64_t TVLRDatabaseData::StoredFunctionsGeneration() {
  IVLRStoredFunctionManager* manager = StoredFunctionsManager();
  return manager == nullptr ? 0 : manager->Generation();
}

// Returns null without a manager, leaving token and params untouched, where ParseStoredFunction
// would raise.
TVLRStoredFunctionRef TVLRDatabaseData::ParseStoredFunctionParams(
    TVLRBaseSession* session, TVLRLexer& lexer, IVLRStoredFunction* parent_function, TToken& token,
    std::unique_ptr<TVLRStoredFunctionCallParams>& params) {
  IVLRStoredFunctionManager* manager = StoredFunctionsManager();
  if (manager == nullptr) return nullptr;
  return manager->ParseStoredFunctionParams(session, lexer, parent_function, token, params);
}

void TVLRDatabaseData::GetStoredFunctions(TStringList& function_names, TStringList& function_sql_scripts,
                                          bool sort_names_by_alphabet) {
  StoredFunctions(kGetStoredFunctionsCode)
      .GetStoredFunctions(function_names, function_sql_scripts, sort_names_by_alphabet);
}

void TVLRDatabaseData::GetStoredFunctions(TVLRWideStringList& function_names,
                                          TVLRWideStringList& function_sql_scripts, bool sort_names_by_alphabet) {
  StoredFunctions(kGetStoredFunctionsWideCode)
      .GetStoredFunctions(function_names, function_sql_scripts, sort_names_by_alphabet);
}

void TVLRDatabaseData::ExportStoredFunctionsToSQL(WideString& sql) {
  StoredFunctions(kExportStoredFunctionsCode).ExportStoredFunctionsToSQL(sql);
}

void TVLRDatabaseData::CopyStoredFunctionsTo(TVLRDatabaseData& target) {
  // A database of a format from before routines has none to copy.
  IVLRStoredFunctionManager* source = StoredFunctionsManager();
  if (source == nullptr) return;
  // The target is asked only once a source manager exists. A target that has no manager and cannot
  // create one raises 12006.
  source->CopyStoredLayoutTo(target.StoredFunctions(kCreateStoredFunctionCode));
}

// ---------------------------------------------------------------------------

void TVLRDatabaseDataList::Add(TVLRDatabaseData* database_data) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  FItems.push_back(database_data);
}

void TVLRDatabaseDataList::Remove(TVLRDatabaseData* database_data) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  auto it = std::find(FItems.begin(), FItems.end(), database_data);
  if (it != FItems.end()) FItems.erase(it);
}

int32_t TVLRDatabaseDataList::Count() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return static_cast<int32_t>(FItems.size());
}

// Returns a copy, so the caller can loop without the lock. The copy does not keep the database
// objects alive.
std::vector<TVLRDatabaseData*> TVLRDatabaseDataList::Items() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return FItems;
}

TVLRDatabaseDataList& DatabaseDataList() {
  static TVLRDatabaseDataList list;
  return list;
}

TVLRDatabaseData* FindDatabaseData(bool in_memory, bool temporary, AnsiStringView name,
                                   WideStringView file_name_unicode) {
  if (in_memory && temporary) return nullptr;
  // Only a file database is looked up by its Unicode file name, and only if one is given;
  // otherwise the ANSI name is used.
  const bool by_file_name = !in_memory && !temporary && !file_name_unicode.empty();
  const WideString wanted = by_file_name ? WideString(file_name_unicode) : AnsiToWide(name);
  // No name names no database (objects without one of their names would
  // answer: a session of a nameless file would share "MEMORY").
  if (wanted.empty()) return nullptr;
  const uint32_t key = WideStringCRC32(wanted, true);
  // A CRC names a candidate only: the field whose CRC matched must hold the
  // name itself, or two names sharing a CRC would share one database object.
  auto matches = [&](const TVLRDatabaseData& data, WideStringView field) {
    if (WideStringCRC32(field, true) != key) return false;
    const bool file_name = !data.InMemory() && !data.Temporary();
    // Once the CRC matches, the kind of the stored object decides the comparison: file names must
    // be equal to the letter, other names may differ in case.
    return file_name ? field == wanted : SameNameIgnoringCase(field, wanted);
  };
  TVLRDatabaseDataList& list = DatabaseDataList();
  // The lock is held for the whole search but not after it, so the caller must make sure by other
  // means that the object found stays alive.
  std::lock_guard<std::recursive_mutex> guard(list.FLock);
  for (TVLRDatabaseData* data : list.FItems) {
    const WideString ansi_name = AnsiToWide(data->DatabaseName());
    if (in_memory) {
      if (data->InMemory() && matches(*data, ansi_name)) return data;
    } else if (temporary) {
      if (data->Temporary() && matches(*data, ansi_name)) return data;
    } else if (matches(*data, data->DatabaseNameUnicode()) || matches(*data, ansi_name)) {
      return data;
    }
  }
  return nullptr;
}

int32_t GenerateRandomID() {
  int32_t value;
  do {
    const uint32_t r1 = static_cast<uint32_t>(Random(std::numeric_limits<int32_t>::max()));
    const uint32_t r2 = static_cast<uint32_t>(Random(std::numeric_limits<int32_t>::max()));
    // The cast can turn a set top bit into a negative id; only -1 is drawn again. Nothing checks
    // the id against earlier ones.
    value = static_cast<int32_t>(r1 ^ GetTickCountMs() ^ r2);
  } while (value == -1);
  return value;
}

namespace {

bool WaitsForTableLevel(TVLRLockType type) { return type == ltS || type == ltIRW || type == ltRW; }

}  // namespace

// Tests the lock a waits for against b, and the order matters. If a waits for ltIS and b for ltX
// without holding LockX, the result is true; with the two swapped it is false.
bool IsWaitCompatible(const TVLRSessionLockInfo& a, const TVLRSessionLockInfo& b) {
  if (&a == &b) return true;
  switch (a.WaitLockType) {
    case ltIS:
      return !b.LockX;
    case ltS:
    case ltIRW:
    case ltRW:
      // Looks only at what b waits for, not at what it holds: ltS against ltRW is false, ltS
      // against ltU is true.
      return !WaitsForTableLevel(b.WaitLockType);
    case ltX:
      return false;
    case ltU:
      // When b holds a U lock, the record decides alone: record 5 against 5 conflicts, 5 against 6
      // does not, and LockX is not consulted.
      if (b.LockU) return !(a.LockedRecordID == b.LockedRecordID);
      return !b.LockX;
  }
  return true;
}

// The tests run in order and the first that applies decides. This is no sort order: two sessions
// that both wait for ltRW, with equal NumLocksS and NumLocksIRW above zero, each precede the
// other.
bool HasWaitPrecedence(const TVLRSessionLockInfo& a, const TVLRSessionLockInfo& b) {
  if (a.WaitLockType == ltX && b.WaitLockType == ltIS) return true;
  // A session waiting for ltU or ltIS never goes first, whatever locks it holds, so this must come
  // before the lock counts are compared.
  if (a.WaitLockType == ltU || a.WaitLockType == ltIS) return false;
  if (a.NumLocksS > 0 && b.NumLocksS == 0) return true;
  return a.NumLocksIRW > 0;
}

}  // namespace vlr
