/*
 * Turns CREATE, ALTER, RENAME and DROP into edits of one entry list, answers lookups by name from
 * it, and writes and reads it as a binary layout. Those edits go through RunChange, which holds
 * FLock exclusively, runs the subclass hooks around the edit and then moves the generation.
 * Lookups copy what they need under a shared lock and parse outside it, with FParseLock letting
 * one thread parse at a time. An entry's Id ties a parse to the exact text it started from, so a
 * result is stored only if that text is still current. New routine text is parsed before the
 * exclusive lock is taken, because the parser may look up other routines.
 */
#include "dbengine/sql/vlr_stored_function_manager.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dbengine/expressions/vlr_expressions.h"
#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_stored_function.h"
#include "dbengine/sql/vlr_stored_function_messages.h"
#include "dbengine/sql/vlr_stored_function_parser.h"
#include "dbengine/sql/vlr_stored_function_rename.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/string_list.h"

namespace vlr {

namespace stored_function_manager {

std::atomic<int64_t> gParseCount{0};
std::atomic<int64_t> gLookupCount{0};
// Generations are drawn from one sequence, so that two managers never
// share one.
std::atomic<uint64_t> gLastGeneration{0};

// A first-use parse this thread is running: lookups of its entry answer
// the routine being built.
struct TParseFrame {
  // Ids are numbered per manager, so an Id alone could match an entry of another manager; the pair
  // identifies one entry text.
  const TVLRStoredFunctionManager* Manager;
  uint64_t Id;
  std::shared_ptr<TVLRStoredFunction> Routine;
  // The parse that was running on this thread when this one began, or null for the outermost.
  // Frames live on the stack of GetStoredFunctionInternal.
  TParseFrame* Outer;
};
// One chain per thread, so it needs no lock, and a half-built routine is never handed to another
// thread.
thread_local TParseFrame* gParseTop = nullptr;

// The true flag folds case, so names that differ only in case give the same checksum.
uint32_t NameCRC(WideStringView name) { return WideStringCRC32(name, true); }

// The bytes go out as they lie in memory, which is the little-endian layout on a little-endian
// machine.
void WriteInt32(TStream& stream, int32_t value) { stream.WriteBuffer(&value, 4); }

// The list of one field (name or text) of every entry.
template <class Entry>
int32_t ListSize(const std::vector<Entry>& entries, WideString Entry::*field) {
  // The 8 bytes are the size and count fields, and an item takes 4 bytes of length plus 2 per
  // UTF-16 unit. The names Abc and F give 8 + (4 + 6) + (4 + 2) = 24.
  int64_t size = 8;
  for (const Entry& entry : entries) size += 4 + 2 * static_cast<int64_t>((entry.*field).size());
  return static_cast<int32_t>(size);
}

template <class Entry>
void WriteList(TStream& stream, const std::vector<Entry>& entries, WideString Entry::*field) {
  WriteInt32(stream, ListSize(entries, field));
  WriteInt32(stream, static_cast<int32_t>(entries.size()));
  for (const Entry& entry : entries) {
    const WideString& item = entry.*field;
    // The length is in bytes, not characters, and an empty item is just a zero length with no data
    // after it.
    WriteInt32(stream, static_cast<int32_t>(item.size() * 2));
    if (!item.empty()) stream.WriteBuffer(item.data(), static_cast<int32_t>(item.size() * 2));
  }
}

// found is -1 when even the two leading fields do not fit, the stored count when the totals
// disagree, and otherwise the index of the item that failed.
[[noreturn]] void RaiseListInvalid(int32_t expected, int32_t found) {
  RaiseVLR(11956, SSfListSizeInvalid, {expected, found});
}

// A list of expected entries; every size is checked against the list's
// own size and the stream before anything is allocated.
std::vector<WideString> ReadList(TStream& stream, int32_t expected) {
  const int64_t remaining = stream.GetSize() - stream.GetPosition();
  int32_t total = 0;
  int32_t count = 0;
  if (remaining < 8) RaiseListInvalid(expected, -1);
  stream.ReadBuffer(&total, 4);
  stream.ReadBuffer(&count, 4);
  if (total < 8 || total > remaining || count != expected) RaiseListInvalid(expected, count);
  // left counts the bytes of this list not yet consumed. With a total of 24 and the names Abc and
  // F it runs 16, 12, 6, 2, 0.
  int64_t left = total - 8;
  std::vector<WideString> items;
  // The reservation is capped by what the list could hold, since an item needs at least 4 bytes. A
  // count of 1000 in a list of 48 bytes reserves 40 / 4 = 10 places, not 1000.
  items.reserve(static_cast<size_t>(std::min<int64_t>(count, left / 4)));
  for (int32_t i = 0; i < count; ++i) {
    int32_t length = 0;
    if (left < 4) RaiseListInvalid(expected, i);
    stream.ReadBuffer(&length, 4);
    left -= 4;
    // An odd length cannot be whole UTF-16 units, and one above left would read into whatever
    // follows the list.
    if (length < 0 || length % 2 != 0 || length > left) RaiseListInvalid(expected, i);
    WideString item(static_cast<size_t>(length / 2), u'\0');
    if (length > 0) stream.ReadBuffer(item.data(), length);
    left -= length;
    items.push_back(std::move(item));
  }
  // Leftover bytes mean the total and the items disagree; the next list would then be read from
  // the wrong position.
  if (left != 0) RaiseListInvalid(expected, count);
  return items;
}

// Runs body; any failure is raised again as code with format and the
// cause's message.
template <class Body>
void WrapFailure(int32_t code, const char16_t* format, Body&& body) {
  // The code tells which section of the layout failed, while the text keeps the inner cause: a bad
  // name list raised as 11956 leaves LoadLocked as 12015.
  try {
    body();
  } catch (const std::exception& error) {
    RaiseVLR(code, format, {ExceptionMessage(error)});
  }
}

}  // namespace stored_function_manager

using stored_function_manager::NameCRC;

// The increment comes first, so the first manager starts at generation 1 and 0 is not handed out.
TVLRStoredFunctionManager::TVLRStoredFunctionManager(TVLRDatabaseData* database_data)
    : LDatabaseData(database_data), FGeneration(++stored_function_manager::gLastGeneration) {}

TVLRStoredFunctionManager::~TVLRStoredFunctionManager() = default;

int64_t TVLRStoredFunctionManager::ParseCount() { return stored_function_manager::gParseCount.load(); }

int64_t TVLRStoredFunctionManager::LookupCount() { return stored_function_manager::gLookupCount.load(); }

void TVLRStoredFunctionManager::NewGeneration() {
  // The release store pairs with the acquire load in Generation, which readers call without taking
  // FLock.
  FGeneration.store(++stored_function_manager::gLastGeneration, std::memory_order_release);
}

template <class Change>
void TVLRStoredFunctionManager::RunChange(int32_t lock_code, Change&& change) {
  // Held through the hooks and the change itself. FLock is not recursive, so neither may call a
  // method that locks it, such as Count or GetStoredFunctionByName.
  std::unique_lock lock(FLock);
  // Whether the change holds or fails, a routine found before it is looked
  // up again; the lock is released after.
  struct TNewGeneration {
    TVLRStoredFunctionManager& Manager;
    // Declared after the lock, so it is destroyed before it: the generation has moved by the time
    // another thread can get in.
    ~TNewGeneration() { Manager.NewGeneration(); }
  } new_generation{*this};
  try {
    BeforeChange(lock_code);
    change();
    AfterChange();
  } catch (...) {
    // RunChange itself restores nothing. The changes therefore make their checks before their
    // first edit, and a subclass can react here while the lock is still held.
    ChangeFailed();
    throw;
  }
}

int32_t TVLRStoredFunctionManager::FindIndex(WideStringView name) const {
  const uint32_t crc = NameCRC(name);
  // A linear scan where the checksum is a cheap filter and the name comparison settles collisions.
  // The index is valid only while the caller keeps FLock, since a drop shifts the entries behind
  // it.
  for (size_t i = 0; i < FEntries.size(); ++i) {
    const TEntry& entry = FEntries[i];
    if (entry.Header.NameCRC == crc && SameNameWithoutCase(entry.Name, name)) return static_cast<int32_t>(i);
  }
  return -1;
}

void TVLRStoredFunctionManager::CheckCount(int32_t code) const {
  // Count is stored separately from the list, so a change must update both; the caller's code
  // tells which operation found them apart.
  if (FHeader.Count != static_cast<int32_t>(FEntries.size())) {
    RaiseVLR(code, SSfInvalidFunctionCount, {FHeader.Count, static_cast<int32_t>(FEntries.size())});
  }
}

void TVLRStoredFunctionManager::ClearFunctions() {
  // Load does not go through RunChange, so this is where its generation moves. State and FNextId
  // are left alone: ids from before a load cannot match an entry made after it.
  NewGeneration();
  FEntries.clear();
  FHeader.Count = 0;
}

int32_t TVLRStoredFunctionManager::Count() {
  // Refreshing comes before the lock, because an override that replaces the entries has to take
  // FLock itself.
  RefreshForList();
  std::shared_lock lock(FLock);
  return FHeader.Count;
}

std::vector<TVLRStoredFunctionHeader> TVLRStoredFunctionManager::Headers() {
  RefreshForList();
  std::shared_lock lock(FLock);
  std::vector<TVLRStoredFunctionHeader> headers;
  for (const TEntry& entry : FEntries) headers.push_back(entry.Header);
  return headers;
}

// ---- changes ---------------------------------------------------------------------------------

void TVLRStoredFunctionManager::CreateStoredFunction(TVLRBaseSession* session, WideStringView sql_script) {
  WideString error;
  std::shared_ptr<TVLRStoredFunction> routine =
      TVLRStoredFunctionParser::ParseStoredFunctionText(session, sql_script, error);
  if (routine == nullptr) RaiseVLR(12012, SSfErrorParsing, {error, WideString(sql_script)});
  RunChange(12301, [&] { InternalCreateStoredFunction(routine, sql_script); });
}

void TVLRStoredFunctionManager::CreateStoredFunction(const TVLRStoredFunctionRef& stored_function,
                                                     WideStringView sql_script) {
  auto routine = std::dynamic_pointer_cast<TVLRStoredFunction>(stored_function);
  // Entries hold the concrete class, so a null reference and another implementation of the
  // interface are both refused here.
  if (routine == nullptr) RaiseVLR(12079, SSfInvalidFunctionCount, {FHeader.Count, -1});
  RunChange(12301, [&] { InternalCreateStoredFunction(routine, sql_script); });
}

void TVLRStoredFunctionManager::InternalCreateStoredFunction(const std::shared_ptr<TVLRStoredFunction>& routine,
                                                             WideStringView sql_script) {
  // Runs inside RunChange, with FLock held exclusively. Both checks come before FEntries is
  // touched, so a refused routine leaves the list as it was.
  CheckCount(12077);
  if (FindIndex(routine->FunctionName()) >= 0) RaiseVLR(12175, SSfAlreadyExists, {routine->FunctionName()});
  TEntry entry;
  entry.Name = routine->FunctionName();
  entry.Text = WideString(sql_script);
  // The routine is already parsed, so lookups of this entry need no first-use parse until a rename
  // or a load drops it.
  entry.Routine = routine;
  // The Id stands for this exact text, not for the name: ALTER, RENAME and a load all give a new
  // one.
  entry.Id = FNextId++;
  entry.Header.CreationDate = Now();
  entry.Header.LastModificationDate = entry.Header.CreationDate;
  entry.Header.NameCRC = NameCRC(entry.Name);
  entry.Header.SQLCRC = WideStringCRC32(sql_script, false);
  FEntries.push_back(std::move(entry));
  ++FHeader.Count;
  AdvanceState();
}

void TVLRStoredFunctionManager::ParseStoredFunction(TVLRBaseSession* session, TVLRLexer& lexer, TToken& token,
                                                    TVLRStoredFunctionRef& stored_function,
                                                    WideString& sql_script) {
  WideString error;
  // Copied because the parser is handed token itself and may move it on; the 12112 message needs
  // the place where the statement began.
  const TToken start = token;
  std::shared_ptr<TVLRStoredFunction> routine =
      TVLRStoredFunctionParser::InternalParseStoredFunction(true, session, error, sql_script, token, lexer);
  if (routine == nullptr) RaiseVLR(12103, SSfErrorParsing, {error, sql_script});
  if (sql_script.empty()) {
    RaiseVLR(12112, SSfEmptyScript, {routine->FunctionName(), start.Text, start.LineNum, start.ColumnNum});
  }
  stored_function = routine;
}

void TVLRStoredFunctionManager::DropStoredFunction(TVLRBaseSession* /*session*/, WideStringView function_name) {
  // Declared outside the change so that the manager's reference is let go after RunChange has
  // released the lock. If it is the last one, the routine is destroyed without blocking other
  // threads.
  std::shared_ptr<TVLRStoredFunction> released;
  RunChange(12302, [&] {
    CheckCount(12081);
    const int32_t index = FindIndex(function_name);
    if (index < 0) RaiseVLR(12085, SCannotFindFunction, {WideString(function_name)});
    // A running call keeps its reference; the routine goes with the last.
    released = std::move(FEntries[static_cast<size_t>(index)].Routine);
    FEntries.erase(FEntries.begin() + index);
    --FHeader.Count;
    AdvanceState();
  });
}

void TVLRStoredFunctionManager::AlterStoredFunction(TVLRBaseSession* session, WideStringView function_name,
                                                    WideStringView new_sql_script) {
  {
    // An unknown name is reported before the text is parsed, so it gives 12206 even when the text
    // is bad too. The block ends the shared lock before the parser runs.
    RefreshForLookup();
    std::shared_lock lock(FLock);
    if (FindIndex(function_name) < 0) RaiseVLR(12206, SCannotFindFunction, {WideString(function_name)});
  }
  // Parsed before the lock: the new body may call other routines, whose
  // lookups take the lock.
  WideString error;
  std::shared_ptr<TVLRStoredFunction> routine =
      TVLRStoredFunctionParser::ParseStoredFunctionText(session, new_sql_script, error);
  if (routine == nullptr) RaiseVLR(12207, SSfErrorParsing, {error, WideString(new_sql_script)});
  std::shared_ptr<TVLRStoredFunction> released;
  RunChange(12303, [&] {
    CheckCount(12202);
    // Looked up again because another thread may have dropped or renamed the routine while the
    // text was being parsed.
    const int32_t index = FindIndex(function_name);
    if (index < 0) RaiseVLR(12206, SCannotFindFunction, {WideString(function_name)});
    TEntry& entry = FEntries[static_cast<size_t>(index)];
    // Calls find a routine by the name its text declares.
    if (NameCRC(routine->FunctionName()) != entry.Header.NameCRC ||
        UpperCaseWide(routine->FunctionName()) != UpperCaseWide(entry.Name)) {
      RaiseVLR(kAlterOtherNameCode, SSfAlterDeclaresOtherName, {entry.Name, routine->FunctionName()});
    }
    released = std::move(entry.Routine);
    entry.Routine = routine;
    entry.Text = WideString(new_sql_script);
    // A thread still parsing the old text under the old Id no longer finds it, so it cannot store
    // its outdated routine over this one.
    entry.Id = FNextId++;
    entry.Header.LastModificationDate = Now();
    entry.Header.SQLCRC = WideStringCRC32(new_sql_script, true);
    AdvanceState();
  });
}

void TVLRStoredFunctionManager::AlterStoredFunctionRename(TVLRBaseSession* /*session*/,
                                                          WideStringView function_name,
                                                          WideStringView new_function_name) {
  std::shared_ptr<TVLRStoredFunction> released;
  RunChange(12304, [&] {
    CheckCount(12218);
    const int32_t index = FindIndex(function_name);
    if (index < 0) RaiseVLR(12222, SCannotFindFunction, {WideString(function_name)});
    const int32_t other = FindIndex(new_function_name);
    // Finding the routine itself is allowed, which lets a rename change only the letter case: calc
    // to CALC finds the same index and goes through.
    if (other >= 0 && other != index) RaiseVLR(12175, SSfAlreadyExists, {WideString(new_function_name)});
    TEntry& entry = FEntries[static_cast<size_t>(index)];
    // The text is rewritten before its checksum is taken below, so SQLCRC covers the new name.
    entry.Text = ReplaceRoutineTextName(entry.Text, new_function_name);
    entry.Name = WideString(new_function_name);
    entry.Header.NameCRC = NameCRC(new_function_name);
    entry.Header.SQLCRC = WideStringCRC32(entry.Text, true);
    // A running call ends on the old routine; the next use parses the text
    // that now declares the new name.
    released = std::move(entry.Routine);
    entry.Id = FNextId++;
    AdvanceState();
  });
}

// ---- lookups ---------------------------------------------------------------------------------

TVLRStoredFunctionRef TVLRStoredFunctionManager::GetStoredFunctionInternal(WideStringView function_name,
                                                                          TVLRBaseSession* session) {
  using stored_function_manager::gParseTop;
  // Id and text are copied under the shared lock, so the parse runs without FLock and can look up
  // the routines that the body calls.
  uint64_t id = 0;
  WideString text;
  {
    std::shared_lock lock(FLock);
    const int32_t index = FindIndex(function_name);
    if (index < 0) return nullptr;
    const TEntry& entry = FEntries[static_cast<size_t>(index)];
    if (entry.Routine != nullptr) return entry.Routine;
    id = entry.Id;
    text = entry.Text;
  }
  // If A calls B and B calls A, parsing A parses B, whose lookup of A finds the outer frame and
  // takes the unfinished routine instead of parsing A again without end. This comes before
  // FParseLock and needs no lock, as the chain belongs to this thread.
  for (stored_function_manager::TParseFrame* frame = gParseTop; frame != nullptr; frame = frame->Outer) {
    if (frame->Manager == this && frame->Id == id) return frame->Routine;
  }
  // One parse per entry: the others wait for it and take its routine.
  std::lock_guard parse_guard(FParseLock);
  {
    // FParseLock is taken before FLock, never while FLock is held; the reverse order could
    // deadlock with a parsing thread. It is recursive because a nested first use on the same
    // thread arrives here again.
    std::shared_lock lock(FLock);
    // Searched by Id, not by name: the entry may have been changed while this thread waited, and
    // text no longer matches it then.
    const auto found = std::find_if(FEntries.begin(), FEntries.end(), [&](const TEntry& e) { return e.Id == id; });
    if (found == FEntries.end()) return nullptr;
    if (found->Routine != nullptr) return found->Routine;
  }
  TVLRRoutineNestingLevel level(function_name, kRoutineCallLevels);
  stored_function_manager::TParseFrame frame{this, id, nullptr, gParseTop};
  gParseTop = &frame;
  struct TPopFrame {
    stored_function_manager::TParseFrame& Frame;
    // Runs on exceptions as well, such as the 12086 below. Without it gParseTop would keep
    // pointing at a stack frame that is gone.
    ~TPopFrame() { gParseTop = Frame.Outer; }
  } pop{frame};
  ++stored_function_manager::gParseCount;
  TVLRRoutineParseOptions options;
  // Stored texts are read as they were stored.
  options.CheckStatementEnd = false;
  // Fills the frame as soon as the routine object exists, before its body is finished, so that the
  // recursive lookups above have something to return.
  options.OnCreated = [&frame](const std::shared_ptr<TVLRStoredFunction>& routine) { frame.Routine = routine; };
  WideString error;
  std::shared_ptr<TVLRStoredFunction> routine =
      TVLRStoredFunctionParser::ParseStoredFunctionText(session, text, error, options);
  if (routine == nullptr) RaiseVLR(12086, SSfErrorParsing, {error, text});
  std::unique_lock lock(FLock);
  // The entry may have changed during the parse. The caller still gets the routine built from the
  // text it read, but that routine is stored only under the Id it was parsed for.
  const auto found = std::find_if(FEntries.begin(), FEntries.end(), [&](const TEntry& e) { return e.Id == id; });
  if (found != FEntries.end() && found->Routine == nullptr) found->Routine = routine;
  return routine;
}

TVLRStoredFunctionRef TVLRStoredFunctionManager::GetStoredFunctionByName(WideStringView function_name,
                                                                        TVLRBaseSession* session) {
  // Counts the attempt, so names that are not found are included.
  ++stored_function_manager::gLookupCount;
  RefreshForLookup();
  return GetStoredFunctionInternal(function_name, session);
}

TVLRStoredFunctionRef TVLRStoredFunctionManager::ParseStoredFunctionParams(
    TVLRBaseSession* session, TVLRLexer& lexer, IVLRStoredFunction* parent_function, TToken& token,
    std::unique_ptr<TVLRStoredFunctionCallParams>& params) {
  // Cleared first, so a null result comes with null params. In that case the lexer has not been
  // touched, and the caller can treat the token as something else.
  params.reset();
  TVLRStoredFunctionRef routine = GetStoredFunctionByName(token.Text, session);
  if (routine == nullptr) return nullptr;
  // The reference keeps the routine while its arguments are parsed.
  params = TVLRStoredFunctionParser::ParseCallParams(session, lexer, *routine, token, parent_function);
  return routine;
}

bool TVLRStoredFunctionManager::ExecuteStoredFunction(TVLRBaseSession* session, WideStringView function_name,
                                                      TVLRVariant& result_value, TVLRSQLParams* params) {
  TVLRStoredFunctionRef routine = GetStoredFunctionByName(function_name, session);
  // An unknown name is reported by false, not by an exception, and result_value stays untouched.
  if (routine == nullptr) return false;
  std::unique_ptr<TVLRSQLParams> call_params = routine->GetParams();
  if (params != nullptr && call_params != nullptr) {
    // Arguments are matched by position up to the shorter list. With 3 supplied and 2 declared,
    // the third is ignored; with 1 supplied, the second stays as GetParams gave it.
    const int32_t count = std::min(params->Count(), call_params->Count());
    for (int32_t i = 0; i < count; ++i) call_params->Items(i).Assign(&params->Items(i), true);
  }
  routine->Execute(session, call_params.get(), &result_value);
  return true;
}

WideString TVLRStoredFunctionManager::FindStoredFunction(WideStringView function_name) {
  RefreshForList();
  std::shared_lock lock(FLock);
  CheckCount(12073);
  const int32_t index = FindIndex(function_name);
  // An unknown name gives an empty string. The text is returned as a copy, so it stays valid after
  // the lock is gone.
  return index < 0 ? WideString() : FEntries[static_cast<size_t>(index)].Text;
}

template <class List>
void TVLRStoredFunctionManager::ListFunctions(List& names, List& texts, bool sort) {
  RefreshForList();
  std::shared_lock lock(FLock);
  CheckCount(12069);
  // Pointers are sorted so that FEntries keeps its stored order, which Save writes. They stay
  // valid because the shared lock is held to the end.
  std::vector<const TEntry*> order;
  for (const TEntry& entry : FEntries) order.push_back(&entry);
  if (sort) {
    // A stable sort leaves names that the locale compares as equal in stored order.
    std::stable_sort(order.begin(), order.end(), [](const TEntry* a, const TEntry* b) {
      return LocaleCompareWide(a->Name, b->Name, false) < 0;
    });
  }
  // Cleared only after CheckCount has passed, so a raised 12069 leaves the caller's lists as they
  // were. Both are filled in one pass: item i of names belongs to item i of texts.
  names.Clear();
  texts.Clear();
  for (const TEntry* entry : order) {
    names.Add(entry->Name);
    texts.Add(entry->Text);
  }
}

void TVLRStoredFunctionManager::GetStoredFunctions(TStringList& function_names, TStringList& function_sql_scripts,
                                                   bool sort_names_by_alphabet) {
  ListFunctions(function_names, function_sql_scripts, sort_names_by_alphabet);
}

void TVLRStoredFunctionManager::GetStoredFunctions(TVLRWideStringList& function_names,
                                                   TVLRWideStringList& function_sql_scripts,
                                                   bool sort_names_by_alphabet) {
  ListFunctions(function_names, function_sql_scripts, sort_names_by_alphabet);
}

void TVLRStoredFunctionManager::ExportStoredFunctionsToSQL(WideString& sql) {
  RefreshForList();
  std::shared_lock lock(FLock);
  CheckCount(12134);
  for (const TEntry& entry : FEntries) {
    // Appends to what the caller passed in. The line break goes only between pieces, so an empty
    // string gets no leading break and the result has no trailing one.
    if (!sql.empty()) sql += u"\r\n";
    sql += entry.Text;
  }
}

// ---- the stored layout -----------------------------------------------------------------------

int64_t TVLRStoredFunctionManager::LayoutSize() const {
  // One routine with a 1-character name and a 10-character text takes 8 + 24 + (8 + 4 + 2) + (8 +
  // 4 + 20) = 78 bytes.
  return 8 + static_cast<int64_t>(FEntries.size()) * kStoredFunctionHeaderSize +
         stored_function_manager::ListSize(FEntries, &TEntry::Name) +
         stored_function_manager::ListSize(FEntries, &TEntry::Text);
}

void TVLRStoredFunctionManager::SaveLocked(TStream& stream, bool skip_sfm_header) const {
  using stored_function_manager::WrapFailure;
  if (!skip_sfm_header) {
    WrapFailure(12017, SSfErrorSaving, [&] {
      stream.WriteBuffer(&FHeader.Count, 4);
      stream.WriteBuffer(&FHeader.State, 4);
    });
  }
  WrapFailure(12018, SSfErrorSaving, [&] {
    for (const TEntry& entry : FEntries) {
      // Fields are packed at fixed offsets, 8 + 8 + 4 + 4 = 24, so the stored form does not depend
      // on how the compiler lays out the struct. LoadLocked reads the same offsets.
      uint8_t bytes[kStoredFunctionHeaderSize];
      std::memcpy(bytes, &entry.Header.CreationDate, 8);
      std::memcpy(bytes + 8, &entry.Header.LastModificationDate, 8);
      std::memcpy(bytes + 16, &entry.Header.NameCRC, 4);
      std::memcpy(bytes + 20, &entry.Header.SQLCRC, 4);
      stream.WriteBuffer(bytes, kStoredFunctionHeaderSize);
    }
  });
  WrapFailure(12019, SSfErrorSaving, [&] { stored_function_manager::WriteList(stream, FEntries, &TEntry::Name); });
  WrapFailure(12020, SSfErrorSaving, [&] { stored_function_manager::WriteList(stream, FEntries, &TEntry::Text); });
}

void TVLRStoredFunctionManager::Save(TStream& stream) {
  std::shared_lock lock(FLock);
  SaveLocked(stream, false);
}

void TVLRStoredFunctionManager::SaveToMemory(TMemoryStream& ms, bool skip_sfm_header) {
  std::shared_lock lock(FLock);
  SaveToMemoryLocked(ms, skip_sfm_header);
}

void TVLRStoredFunctionManager::SaveToMemoryLocked(TMemoryStream& ms, bool skip_sfm_header) const {
  // Cutting to zero first drops the old content, so bytes of an earlier save do not show in the
  // tail. With the header skipped, a 78-byte layout fills only the first 70.
  ms.SetSize(0);
  ms.SetSize(LayoutSize());
  ms.SetPosition(0);
  SaveLocked(ms, skip_sfm_header);
}

void TVLRStoredFunctionManager::LoadLocked(TStream& stream, bool skip_sfm_header) {
  using stored_function_manager::WrapFailure;
  // Parsed routines whose name and text did not change stay parsed.
  TVLRSFMHeader header = FHeader;
  // The header was copied first because ClearFunctions sets Count to 0. When the stream has no
  // header, that copy supplies the number of entries to read, so FHeader must be set before such a
  // load.
  std::vector<TEntry> previous = std::move(FEntries);
  ClearFunctions();
  try {
    if (!skip_sfm_header) {
      WrapFailure(12013, SSfErrorLoading, [&] {
        stream.ReadBuffer(&header.Count, 4);
        stream.ReadBuffer(&header.State, 4);
      });
    }
    const int64_t position = stream.GetPosition();
    const int64_t size = stream.GetSize();
    // Checked before the vector is sized by Count. A Count of 3 at position 8 needs a stream of at
    // least 8 + 72 = 80 bytes.
    if (header.Count < 0 || size < position + static_cast<int64_t>(header.Count) * kStoredFunctionHeaderSize) {
      RaiseVLR(12471, SSfStreamTooSmall,
               {position, size, static_cast<int64_t>(header.Count) * kStoredFunctionHeaderSize, header.Count});
    }
    std::vector<TEntry> entries(static_cast<size_t>(header.Count));
    WrapFailure(12014, SSfErrorLoading, [&] {
      for (TEntry& entry : entries) {
        uint8_t bytes[kStoredFunctionHeaderSize];
        stream.ReadBuffer(bytes, kStoredFunctionHeaderSize);
        std::memcpy(&entry.Header.CreationDate, bytes, 8);
        std::memcpy(&entry.Header.LastModificationDate, bytes + 8, 8);
        std::memcpy(&entry.Header.NameCRC, bytes + 16, 4);
        std::memcpy(&entry.Header.SQLCRC, bytes + 20, 4);
      }
    });
    std::vector<WideString> names;
    std::vector<WideString> texts;
    WrapFailure(12015, SSfErrorLoading, [&] { names = stored_function_manager::ReadList(stream, header.Count); });
    WrapFailure(12016, SSfErrorLoading, [&] { texts = stored_function_manager::ReadList(stream, header.Count); });
    // ReadList returns exactly Count items or raises, so names and texts can be indexed alongside
    // entries.
    for (size_t i = 0; i < entries.size(); ++i) {
      TEntry& entry = entries[i];
      entry.Name = std::move(names[i]);
      entry.Text = std::move(texts[i]);
      entry.Id = FNextId++;
      for (TEntry& old : previous) {
        // The checksums are compared as stored and not recomputed from the text. A match in both,
        // and in the name without case, lets the entry keep its parsed routine under its new Id.
        if (old.Routine != nullptr && old.Header.NameCRC == entry.Header.NameCRC &&
            old.Header.SQLCRC == entry.Header.SQLCRC && UpperCaseWide(old.Name) == UpperCaseWide(entry.Name)) {
          // Moving leaves the old entry's routine null, so the test above skips it for the
          // remaining entries and a routine goes to one entry at most.
          entry.Routine = std::move(old.Routine);
          break;
        }
      }
    }
    // Installed only after everything has been read, so a failure cannot leave a half-filled list.
    FEntries = std::move(entries);
    FHeader = header;
  } catch (...) {
    ClearFunctions();
    throw;
  }
}

void TVLRStoredFunctionManager::Load(TStream& stream, bool skip_sfm_header) {
  // Takes the lock directly instead of going through RunChange, so BeforeChange, AfterChange and
  // ChangeFailed do not run for a plain load.
  std::unique_lock lock(FLock);
  LoadLocked(stream, skip_sfm_header);
}

void TVLRStoredFunctionManager::CopyStoredLayoutTo(IVLRStoredFunctionManager& target) {
  RefreshForList();
  TMemoryStream layout;
  // Save releases this manager's lock before the target's is taken. As the two are not held
  // together, copies in opposite directions cannot deadlock.
  Save(layout);
  layout.SetPosition(0);
  auto* manager = dynamic_cast<TVLRStoredFunctionManager*>(&target);
  if (manager == nullptr) {
    target.LoadFromStream(layout);
    return;
  }
  manager->RunChange(12301, [&] {
    // LoadLocked overwrites State with the source's value, so the target's own is kept aside. A
    // target at 41 that loads a source at 7 ends at 42.
    const uint32_t state = manager->FHeader.State;
    manager->LoadLocked(layout, false);
    manager->FHeader.State = state + 1;
  });
}

}  // namespace vlr
