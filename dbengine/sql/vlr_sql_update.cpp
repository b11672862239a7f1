#include "dbengine/sql/vlr_sql_update.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "dbengine/components/vlr_table.h"
#include "dbengine/expressions/vlr_expr_node_field.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_field_compare.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_ao_table.h"
#include "dbengine/sql/vlr_assign_variant_to_field.h"
#include "dbengine/sql/vlr_expr_node_sub_query.h"
#include "dbengine/sql/vlr_fields.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/sql/vlr_sql_select.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/db/field.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace sql_update {

TToken NewToken(TTokenType type, TReservedWord word, WideStringView text, const TToken& at) {
  TToken token;
  token.TokenType = type;
  token.ReservedWord = word;
  token.Text = WideString(text);
  token.LineNum = at.LineNum;
  token.ColumnNum = at.ColumnNum;
  return token;
}

// The query's own words, "select *", at the statement's first word.
void AddSelectAll(std::vector<TToken>& tokens, const TToken& at) {
  tokens.push_back(NewToken(tktReservedWord, rwSELECT, u"select", at));
  tokens.push_back(NewToken(tktString, rwNone, u"*", at));
}

// Runs the query of the rows to change with a live result, as written or
// (re-executed) on the tree of the last run: the rows must be the base
// table's, else 12431 naming the statement before anything changes.
TVLRTable& RunLiveQuery(TVLRSQLSelect& query, bool reopen, const char16_t* statement, WideStringView table_name) {
  query.SetLockTablesInWriteMode(true);
  bool read_only = true;
  if (reopen) {
    query.ReExecSQL(true, read_only);
  } else {
    query.ExecSQL(true, true, read_only);
  }
  TVLRTable* result = query.GetResultDataset();
  if (read_only || result == nullptr) {
    RaiseVLR(12431, SSqlReadOnlyDatasetReturned, {WideString(statement), WideString(table_name)});
  }
  return *result;
}

// The bookmarks of every row of result from the first: the rows to change,
// fixed before any changes (a changed row may move in the result's order).
std::vector<TBookmark> CollectRows(TVLRTable& result) {
  std::vector<TBookmark> rows;
  for (result.First(); !result.Eof(); result.Next()) rows.push_back(result.GetBookmark());
  return rows;
}

// The expression's value now, in a copy of its own; null for no value
// (which the field assignment refuses with 30359).
std::unique_ptr<TVLRVariant> CopyOfValue(TVLRExpression& expression) {
  const TVLRVariant* value = expression.GetValue(true);
  if (value == nullptr) return nullptr;
  auto copy = std::make_unique<TVLRVariant>();
  copy->Assign(value, true);
  return copy;
}

// Attempts at a row that other sessions keep changing under it.
constexpr int32_t kRowAttempts = 100;

// Puts the row at bookmark into edit mode, which locks it and reads it again
// (another session may have changed it since the query read it): false,
// with nothing begun, when the row is gone or no longer meets the query's
// conditions.
bool EditRowStillMatching(TVLRTable& result, const TBookmark& row) {
  if (!result.BookmarkValid(row)) return false;
  result.GotoBookmark(row);
  try {
    result.Edit();
  } catch (const Exception&) {
    if (result.Handle() != nullptr && result.Handle()->ErrorCode() == kCursorRowGoneCode) return false;
    throw;
  }
  TVLRCursor& cursor = *result.Handle();
  cursor.SetCurrentRecordBuffer(result.ActiveBuffer());
  if (cursor.IsCurrentRecordVisible()) return true;
  result.Cancel();
  return false;
}

bool IsBlobLikeField(TFieldType type) {
  return type == ftBlob || type == ftGraphic || type == ftMemo || type == ftFmtMemo || type == ftWideMemo;
}

// Whether the expression reads nothing but the row's columns that are not
// BLOB or memo values: no sub-query, no stored routine.
bool ReadsOnlyTheRow(TVLRExprNode& node) {
  if (ReadsOtherTables(node)) return false;
  const auto reads_blob = [](const auto& self, TVLRExprNode& n) -> bool {
    if (auto* field = NodeAs<TVLRExprNodeField>(&n);
        field != nullptr && IsBLOBBaseFieldType(AdvancedFieldTypeToBaseFieldType(field->GetDataType()))) {
      return true;
    }
    for (int32_t i = 0; i < n.GetChildrenCount(); ++i) {
      if (self(self, *n.GetChild(i))) return true;
    }
    return false;
  };
  return !reads_blob(reads_blob, node);
}

// Whether the table writes the non-null value into a column of that type
// to the same stored bytes as the column's field component does: the same
// integer, floating-point or logical type, a signed integer into a double
// (up to 32 bits) or into an integer column whose range holds it.
bool StoresAsTheField(const TVLRVariant& value, TVLRBaseFieldType column) {
  const TVLRBaseFieldType type = value.DataType();
  const int32_t from = SignedIntegerWidth(type);
  if (type == column) return from > 0 || column == bftDouble || column == bftLogical;
  if (from == 0) return false;
  if (column == bftDouble) return from <= 4;
  const int32_t to = SignedIntegerWidth(column);
  if (to == 0) return false;
  if (to >= from) return true;
  const int64_t number = value.GetAsInt64();
  const int64_t limit = int64_t{1} << (8 * to - 1);
  return number >= -limit && number < limit;
}

// Thrown by a bulk change's row values for a value it cannot write as the
// field component would: the change is undone whole and made row by row.
struct TRowByRowInstead {};

}  // namespace sql_update

// ---- UPDATE ----

TVLRSQLUpdate::TVLRSQLUpdate(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                             TVLRStoredFunction* stored_function)
    : TVLRSQLCommand(lexer, database_params, stored_function),
      FFieldNames(std::make_unique<TVLRWideStringList>(0, 100, 10)) {
  if (LLex != nullptr) Parse();
}

TVLRSQLUpdate::~TVLRSQLUpdate() = default;

void TVLRSQLUpdate::Parse() {
  if (!ReadCurrentToken()) RaiseVLR(30216, SSqlBlankSQLCommand);
  ExpectNextToken(kNameOrKeywordKinds, 30217, SSqlTableNameExpected);
  ParseTableName();
  FNamedColumns = TVLRNamedColumns::FromTokens(LLex->CurrentCommand().Tokens);
  if (!IsWord(rwSET)) RaiseTokenExpected(30220, GetReservedWordText(rwSET));
  ParseAssignments();
  RewriteIntoQuery();
  FInternalSelecter = std::make_unique<TVLRSQLSelect>(LLex, FDatabaseParams, LStoredFunction, false, false);
  FInternalSelecter->SetLockTablesInWriteMode(true);
  CheckStatementEnd(kSqlTokensAfterUpdateCode);
}

// column = value {, column = value}, up to WHERE or the end (ELSE ends the
// statement of IF's THEN).
void TVLRSQLUpdate::ParseAssignments() {
  if (!ReadNextToken()) RaiseEndOfCommand(30223);
  for (;;) {
    FFieldNames->Add(Token.Text);
    if (!ReadNextToken() || !IsTokenSymbol(Token, u"=")) RaiseTokenExpected(30221, u"=");
    if (!ReadNextToken()) RaiseEndOfCommand(30223);
    ParseValueInto(FFieldValues);
    if (!ReadCurrentToken() || IsWord(rwWHERE) || LLex->EndsStatement(Token)) return;
    if (Token.TokenType != tktComma) RaiseTokenExpected(30222, u",");
    if (!ReadNextToken()) RaiseEndOfCommand(30223);
  }
}

void TVLRSQLUpdate::RewriteIntoQuery() {
  TSQLCommand& command = LLex->CurrentCommand();
  const TToken first = command.Tokens.front();
  std::vector<TToken> tokens;
  sql_update::AddSelectAll(tokens, first);
  tokens.push_back(sql_update::NewToken(tktReservedWord, rwFROM, u"from", first));
  if (FIntoMemory) tokens.push_back(sql_update::NewToken(tktReservedWord, rwMEMORY, u"MEMORY", first));
  // The database part stays for every target: a disk table named with its
  // database must not be read from the default one.
  if (!FDatabaseName.empty() && !(FIntoMemory && FDatabaseName == "MEMORY")) {
    tokens.push_back(sql_update::NewToken(tktString, rwNone, AnsiToWide(FDatabaseName), first));
    tokens.push_back(sql_update::NewToken(tktDot, rwNone, u".", first));
  }
  tokens.push_back(sql_update::NewToken(tktString, rwNone, FTableName, first));
  if (!FTableAlias.empty()) tokens.push_back(sql_update::NewToken(tktString, rwNone, FTableAlias, first));
  const size_t rest = static_cast<size_t>(std::min(LLex->GetCurrentTokenNo(), command.NumTokens()));
  tokens.insert(tokens.end(), command.Tokens.begin() + static_cast<std::ptrdiff_t>(rest), command.Tokens.end());
  LLex->SetNumTokensInCurrentCommand(static_cast<int32_t>(tokens.size()));
  command.Tokens = std::move(tokens);
  ReadCurrentToken();
}

void TVLRSQLUpdate::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& read_only) {
  FRowsAffected = 0;
  read_only = false;
  for (int32_t i = 0; i < FFieldValues.GetCount(); ++i) FFieldValues.GetValue(i)->ResetRunningState();
  // Sub-queries among the values run again with the values of this run.
  TakeQueryParamValues(FFieldValues);
  const TVLRSQLCursorCommand::TTreeRelease release(*FInternalSelecter, HasQueryParams());
  TVLRTable& result = sql_update::RunLiveQuery(*FInternalSelecter, FReopen, u"UPDATE", FTableName);
  for (int32_t i = 0; i < FFieldValues.GetCount(); ++i) {
    TVLRExpression* value = FFieldValues.GetValue(i);
    if (value->CorrelatedSubQueriesExists()) {
      value->AssignAO(FInternalSelecter->RootAO());
    } else {
      value->AssignCursor(result.Handle());
    }
  }
  if (CanUpdateAllAtOnce(result)) {
    UpdateAllAtOnce(result);
  } else if (!CanUpdateFromStoredRows(result) || !UpdateFromStoredRows(result)) {
    UpdateRowByRow(result);
  }
}

// Nothing to evaluate per row and nobody to tell of each row: constants
// (NULL alone for BLOB and memo columns) and no update handlers.
bool TVLRSQLUpdate::CanUpdateAllAtOnce(TVLRTable& result) const {
  if (result.IsBeforeUpdateRecordAssigned() || result.IsAfterUpdateRecordAssigned()) return false;
  for (int32_t i = 0; i < FFieldValues.GetCount(); ++i) {
    const TVLRExpression* value = FFieldValues.GetValue(i);
    if (!value->IsConst()) return false;
    const WideString name = FFieldNames->GetStrings(i);
    const int32_t def_no = result.FieldDefs().IndexOf(name);
    if (def_no < 0) RaiseVLR(11590, SCannotFindFieldInTable, {name, FTableName});
    if (sql_update::IsBlobLikeField(result.FieldDefs()[def_no].DataType) && !value->IsNullConst()) return false;
  }
  return true;
}

void TVLRSQLUpdate::UpdateAllAtOnce(TVLRTable& result) {
  std::vector<std::unique_ptr<TVLRVariant>> copies;
  std::vector<TVLRVariant*> values;
  for (int32_t i = 0; i < FFieldValues.GetCount(); ++i) {
    copies.push_back(sql_update::CopyOfValue(*FFieldValues.GetValue(i)));
    if (copies.back() == nullptr) RaiseVLR(30359, SSqlValueIsNull);
    values.push_back(copies.back().get());
  }
  FRowsAffected += static_cast<int32_t>(result.UpdateVisibleRecords(*FFieldNames, values));
}

// Nobody to tell of each row, and each value worked out from the row alone:
// no sub-query or routine that could read the table being changed, no BLOB
// or memo value read or written, no column the field component guards.
bool TVLRSQLUpdate::CanUpdateFromStoredRows(TVLRTable& result) const {
  if (result.IsBeforeUpdateRecordAssigned() || result.IsAfterUpdateRecordAssigned()) return false;
  if (result.Handle() == nullptr) return false;
  for (int32_t i = 0; i < FFieldValues.GetCount(); ++i) {
    const TVLRExpression* value = FFieldValues.GetValue(i);
    if (value->RootExprNode() == nullptr || value->CorrelatedSubQueriesExists() ||
        !sql_update::ReadsOnlyTheRow(*value->RootExprNode())) {
      return false;
    }
    const TField* field = result.FindField(FFieldNames->GetStrings(i));
    if (field == nullptr || field->ReadOnly || sql_update::IsBlobLikeField(field->DataType())) return false;
  }
  return true;
}

// The rows the conditions take once the table is locked for the change, in
// one call: each read once as stored, its values worked out from it before
// any is set. False, with nothing changed, when a value turns out to be one
// the field component would write otherwise (the change is then made row
// by row).
bool TVLRSQLUpdate::UpdateFromStoredRows(TVLRTable& result) {
  TVLRCursor& cursor = *result.Handle();
  const int32_t count = FFieldValues.GetCount();
  std::vector<TVLRBaseFieldType> column_types;
  std::vector<bool> required;
  for (int32_t i = 0; i < count; ++i) {
    const WideString name = FFieldNames->GetStrings(i);
    const TVLRFieldDef* def = cursor.VisibleFieldDefs().GetFieldDefByName(name);
    if (def == nullptr) return false;
    column_types.push_back(def->BaseFieldType());
    required.push_back(result.FieldByName(name).Required);
  }
  std::vector<TVLRVariant> row_values(static_cast<size_t>(count));
  std::vector<TVLRVariant*> values;
  for (TVLRVariant& value : row_values) values.push_back(&value);
  const TVLRRowValues work_out = [&](const uint8_t* row) {
    for (int32_t i = 0; i < count; ++i) {
      TVLRExpression* expression = FFieldValues.GetValue(i);
      expression->AssignCursorBuffer(const_cast<uint8_t*>(row));
      const TVLRVariant* value = expression->GetValue(true);
      if (value == nullptr) RaiseVLR(30359, SSqlValueIsNull);
      const auto n = static_cast<size_t>(i);
      if (value->IsNull() ? required[n] : !sql_update::StoresAsTheField(*value, column_types[n])) {
        throw sql_update::TRowByRowInstead{};
      }
      row_values[n].Assign(value, true);
    }
  };
  struct TRebind {
    TVLRExpressions& Values;
    TVLRCursor& Cursor;
    ~TRebind() {
      for (int32_t i = 0; i < Values.GetCount(); ++i) Values.GetValue(i)->AssignCursorBuffer(Cursor.CurrentRecordBuffer());
    }
  } rebind{FFieldValues, cursor};
  // The rows are read with the varchar values the statement names (and
  // those the table needs for its indexes and checks) only.
  struct TReadScope {
    TVLRCursor& Cursor;
    std::vector<bool> Saved;
    ~TReadScope() { Cursor.SetStoredValuesRead(std::move(Saved)); }
  } reads{cursor, cursor.StoredValuesRead() != nullptr ? *cursor.StoredValuesRead() : std::vector<bool>{}};
  if (FNamedColumns != nullptr) cursor.SetStoredValuesRead(FNamedColumns->StoredValuesRead(cursor.FieldDefs()));
  try {
    // Straight to the cursor: the result is not read again after the
    // change, so the dataset need not go back to its first row.
    FRowsAffected += static_cast<int32_t>(cursor.UpdateVisibleRecords(*FFieldNames, values, false, work_out));
  } catch (const sql_update::TRowByRowInstead&) {
    return false;
  }
  // New values may hide rows or show others.
  cursor.DisableRecordBitmap();
  return true;
}

// Each row once, from the rows the query gave before any change. A row is
// locked and read again before anything is worked out from it: a row gone
// by then, or changed so that the conditions no longer take it, is passed
// over, and another session's change to it is never lost. Every value is
// taken from the row as it was before this change, so "SET a = b, b = a"
// swaps.
void TVLRSQLUpdate::UpdateRowByRow(TVLRTable& result) {
  const int32_t count = FFieldValues.GetCount();
  std::vector<TField*> fields;
  for (int32_t i = 0; i < count; ++i) fields.push_back(&result.FieldByName(FFieldNames->GetStrings(i)));
  std::vector<std::unique_ptr<TVLRVariant>> values(static_cast<size_t>(count));
  for (const TBookmark& row : sql_update::CollectRows(result)) {
    // A row another session changed all at once, without its lock, after it
    // was read is read and worked out again.
    for (int32_t attempt = 1;; ++attempt) {
      if (!sql_update::EditRowStillMatching(result, row)) break;
      try {
        for (int32_t i = 0; i < count; ++i) {
          TVLRExpression* value = FFieldValues.GetValue(i);
          if (!value->CorrelatedSubQueriesExists()) value->AssignCursorBuffer(result.ActiveBuffer());
          values[static_cast<size_t>(i)] = sql_update::CopyOfValue(*value);
        }
        for (size_t i = 0; i < fields.size(); ++i) AssignVariantToField(values[i].get(), *fields[i]);
        result.Post();
      } catch (...) {
        const bool changed = result.Handle() != nullptr && result.Handle()->ErrorCode() == kCursorRowChangedCode;
        result.Cancel();
        if (!changed || attempt == sql_update::kRowAttempts) throw;
        continue;
      }
      ++FRowsAffected;
      break;
    }
  }
}

void TVLRSQLUpdate::UpdateParams(const TVLRSQLParams& sql_params) {
  SetParamNodeValues(FFieldValues, sql_params);
  if (FInternalSelecter != nullptr) FInternalSelecter->UpdateParams(sql_params);
}

void TVLRSQLUpdate::Clear() {
  FFieldNames->Clear();
  FFieldValues.Clear();
}

void TVLRSQLUpdate::UpdateExpressionParams() {
  RebindValues(FFieldValues);
  if (FInternalSelecter != nullptr) RebindInnerQuery(*FInternalSelecter);
}

std::unique_ptr<TVLRSQLCommand> TVLRSQLUpdate::CreateCopy() const {
  return std::make_unique<TVLRSQLUpdate>(nullptr, FDatabaseParams, LStoredFunction);
}

void TVLRSQLUpdate::Assign(const TVLRSQLCommand* source) {
  TVLRSQLCommand::Assign(source);
  const auto& update = static_cast<const TVLRSQLUpdate&>(*source);
  FTableAlias = update.FTableAlias;
  FFieldNames->Assign(*update.FFieldNames);
  FFieldValues.Assign(&update.FFieldValues);
  FNamedColumns = update.FNamedColumns;
  FInternalSelecter.reset();
  if (update.FInternalSelecter != nullptr) {
    FInternalSelecter = std::make_unique<TVLRSQLSelect>(nullptr, FDatabaseParams, LStoredFunction, false, false);
    FInternalSelecter->Assign(update.FInternalSelecter.get());
    FInternalSelecter->SetLockTablesInWriteMode(true);
  }
}

// ---- DELETE ----

TVLRSQLDelete::TVLRSQLDelete(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                             TVLRStoredFunction* stored_function)
    : TVLRSQLCommand(lexer, database_params, stored_function) {
  if (LLex != nullptr) Parse();
}

TVLRSQLDelete::~TVLRSQLDelete() = default;

// DELETE <rest> reads as "select * <rest>": the query of the rows to delete.
// The words before DELETE (a block's BEGIN, an IF and its condition) are
// read already and go: the query starts at DELETE, as UPDATE's does.
void TVLRSQLDelete::Parse() {
  TSQLCommand& command = LLex->CurrentCommand();
  if (command.NumTokens() == 0) RaiseEndOfCommand(30224);
  const auto at = static_cast<size_t>(std::clamp(LLex->GetCurrentTokenNo(), 0, command.NumTokens() - 1));
  std::vector<TToken> tokens;
  sql_update::AddSelectAll(tokens, command.Tokens[at]);
  tokens.insert(tokens.end(), command.Tokens.begin() + static_cast<std::ptrdiff_t>(at) + 1, command.Tokens.end());
  LLex->SetNumTokensInCurrentCommand(static_cast<int32_t>(tokens.size()));
  command.Tokens = std::move(tokens);
  FInternalSelecter = std::make_unique<TVLRSQLSelect>(LLex, FDatabaseParams, LStoredFunction, false, false);
  FInternalSelecter->SetLockTablesInWriteMode(true);
  CheckStatementEnd(kSqlTokensAfterUpdateCode);
  if (!FInternalSelecter->FromTables().empty()) {
    FTableName = FInternalSelecter->FromTables().front()->TableName;
  }
}

void TVLRSQLDelete::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& read_only) {
  FRowsAffected = 0;
  read_only = false;
  const TVLRSQLCursorCommand::TTreeRelease release(*FInternalSelecter, HasQueryParams());
  TVLRTable& result = sql_update::RunLiveQuery(*FInternalSelecter, FReopen, u"DELETE", FTableName);
  if (result.IsBeforeDeleteRecordAssigned() || result.IsAfterDeleteRecordAssigned()) {
    // The handlers hear of each row. A row is locked and read again first,
    // the lock kept for its delete: a row gone by then, or changed so that
    // the conditions no longer take it, stays.
    for (const TBookmark& row : sql_update::CollectRows(result)) {
      if (!sql_update::EditRowStillMatching(result, row)) continue;
      try {
        result.Delete();
      } catch (...) {
        if (result.State() == dsEdit) result.Cancel();
        throw;
      }
      ++FRowsAffected;
    }
    return;
  }
  // The rows the conditions take once the table is locked for the delete.
  FRowsAffected = static_cast<int32_t>(result.DeleteVisibleRecords());
}

void TVLRSQLDelete::UpdateParams(const TVLRSQLParams& sql_params) {
  if (FInternalSelecter != nullptr) FInternalSelecter->UpdateParams(sql_params);
}

void TVLRSQLDelete::UpdateExpressionParams() {
  if (FInternalSelecter != nullptr) RebindInnerQuery(*FInternalSelecter);
}

std::unique_ptr<TVLRSQLCommand> TVLRSQLDelete::CreateCopy() const {
  return std::make_unique<TVLRSQLDelete>(nullptr, FDatabaseParams, LStoredFunction);
}

void TVLRSQLDelete::Assign(const TVLRSQLCommand* source) {
  TVLRSQLCommand::Assign(source);
  const auto& statement = static_cast<const TVLRSQLDelete&>(*source);
  FFullDelete = statement.FFullDelete;
  FInternalSelecter.reset();
  if (statement.FInternalSelecter != nullptr) {
    FInternalSelecter = std::make_unique<TVLRSQLSelect>(nullptr, FDatabaseParams, LStoredFunction, false, false);
    FInternalSelecter->Assign(statement.FInternalSelecter.get());
    FInternalSelecter->SetLockTablesInWriteMode(true);
  }
}

}  // namespace vlr
