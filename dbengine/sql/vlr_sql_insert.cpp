#include "dbengine/sql/vlr_sql_insert.h"

#include <utility>

#include "dbengine/components/vlr_local_cursor.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_record_copy.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/expressions/vlr_data_operator.h"
#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_ao_table.h"
#include "dbengine/sql/vlr_assign_variant_to_field.h"
#include "dbengine/sql/vlr_expr_node_sub_query.h"
#include "dbengine/sql/vlr_fields.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/sql/vlr_sql_union.h"
#include "platform/db/field.h"
#include "platform/rtl/exception.h"

namespace vlr {

namespace sql_insert {

// Whether the query's rows may go from its table straight into target: it
// reads one table other than target, and nothing in it reads another
// table, which could be target itself, while rows are going in.
bool CanCopyStraight(TVLRAOTable& source, TVLRTable& target) {
  if (source.SystemTable() || source.SourceDataset() == nullptr) return false;
  auto* read = dynamic_cast<TVLRLocalCursor*>(source.SourceDataset()->Handle());
  auto* written = dynamic_cast<TVLRLocalCursor*>(target.Handle());
  if (read == nullptr || written == nullptr || read->TableData() == nullptr ||
      read->TableData() == written->TableData()) {
    return false;
  }
  bool reads_others = false;
  source.EnumerateExpressions([&](TVLRExpression& expression, TVLRAO&) {
    if (expression.RootExprNode() != nullptr && ReadsOtherTables(*expression.RootExprNode())) reads_others = true;
  });
  return !reads_others;
}

// Whether the row of values may go straight into the table's cursor: the
// dataset lets it and no value goes to a BLOB field. Where a column is not
// found the dataset's insert raises as it always did.
bool ValuesGoStraight(TVLRTable& table, const TVLRWideStringList& field_names, int32_t count) {
  if (!table.CanInsertStraight()) return false;
  const bool by_name = field_names.Count() == count;
  const int32_t columns = table.Fields().Count();
  for (int32_t i = 0; i < count; ++i) {
    const TField* field = by_name ? table.FindField(field_names.GetStrings(i)) : i < columns ? table.Fields()[i] : nullptr;
    if (field == nullptr || field->IsBlob()) return false;
  }
  return true;
}

}  // namespace sql_insert

TVLRSQLInsert::TVLRSQLInsert(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                             TVLRStoredFunction* stored_function)
    : TVLRSQLCommand(lexer, database_params, stored_function),
      FFieldNames(std::make_unique<TVLRWideStringList>(0, 100, 10)) {
  if (LLex != nullptr) Parse();
}

TVLRSQLInsert::~TVLRSQLInsert() = default;

void TVLRSQLInsert::Parse() {
  if (!ReadCurrentToken()) RaiseVLR(30204, SSqlBlankSQLCommand);
  if (!ReadNextToken()) RaiseEndOfCommand(30205);
  if (!IsWord(rwINTO)) RaiseTokenExpected(30206, GetReservedWordText(rwINTO));
  ReadNextToken();
  ParseTableName();
  const bool column_list = Token.TokenType == tktLeftParenthesis;
  if (column_list) ParseColumnList();
  if (IsWord(rwVALUES)) {
    ParseValues();
  } else if (IsWord(rwSELECT)) {
    FInternalSelecter = std::make_unique<TVLRSQLUnion>(LLex, FDatabaseParams, LStoredFunction, false);
    ReadCurrentToken();
  } else if (IsWord(rwDEFAULT)) {
    // DEFAULT VALUES: one row of defaults, as INSERT INTO t alone.
    const TToken default_word = Token;
    if (!ReadNextToken()) Token = default_word;
    if (!IsWord(rwVALUES)) RaiseAtToken(kSqlTokensAfterInsertCode, SUnexpectedToken);
    ReadNextToken();
  }
  CheckStatementEnd(kSqlTokensAfterInsertCode);
}

void TVLRSQLInsert::ParseColumnList() {
  do {
    ExpectNextToken(kNameOrKeywordKinds, 2156, SSqlFieldNameExpected);
    FFieldNames->Add(Token.Text);
    if (!ReadNextToken() || (Token.TokenType != tktComma && Token.TokenType != tktRightParenthesis)) {
      RaiseAtToken(30212, SSqlRightParenOrCommaExpected);
    }
  } while (Token.TokenType == tktComma);
  if (!ReadNextToken()) RaiseEndOfCommand(30213);
}

void TVLRSQLInsert::ParseValues() {
  FParamBinding.Forget();
  if (!ReadNextToken() || Token.TokenType != tktLeftParenthesis) RaiseAtToken(30214, SLeftParenExpected);
  do {
    if (!ReadNextToken()) RaiseEndOfCommand(30203);
    if (Token.TokenType == tktComma || Token.TokenType == tktRightParenthesis) {
      RaiseAtToken(30357, SSqlErrorParsingParameter);
    }
    FValuePlaces.emplace_back(Token.LineNum, Token.ColumnNum);
    ParseValueInto(FFieldValues);
    ReadCurrentToken();
  } while (Token.TokenType == tktComma);
  if (Token.TokenType != tktRightParenthesis) RaiseAtToken(30212, SSqlRightParenOrCommaExpected);
  ReadNextToken();
}

void TVLRSQLInsert::UpdateParams(const TVLRSQLParams& sql_params) {
  // Each run takes the values of its own query's parameters anyway.
  if (&sql_params != LQueryParams) SetParamNodeValues(FFieldValues, sql_params);
  if (FInternalSelecter != nullptr) FInternalSelecter->UpdateParams(sql_params);
}

void TVLRSQLInsert::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  FRowsAffected = 0;
  // Running functions (CUMSUM, ...) start afresh in every execution, and
  // sub-queries run again with the values of this run.
  for (int32_t i = 0; i < FFieldValues.GetCount(); ++i) FFieldValues.GetValue(i)->ResetRunningState();
  if (LQueryParams != nullptr) FParamBinding.SetValues(FFieldValues, *LQueryParams);
  // In a transaction the target stays open in the session from one
  // statement to the next (a failed statement closes it).
  auto* keeper = InDefaultDatabase() && FDatabaseParams.Session != nullptr &&
                         FDatabaseParams.Session->GetInTransaction()
                     ? dynamic_cast<TVLRLocalSession*>(FDatabaseParams.Session)
                     : nullptr;
  std::unique_ptr<TVLRTable> table = keeper != nullptr ? keeper->TakeKeptTable(FTableName) : nullptr;
  if (table == nullptr) {
    table = CreateTableComponent();
    table->Open();
  }
  if (FInternalSelecter != nullptr) {
    InsertFromSelect(*table);
  } else {
    InsertValues(*table);
  }
  if (keeper != nullptr) {
    keeper->KeepTable(std::move(table));
  } else {
    table->Close();
  }
}

void TVLRSQLInsert::InsertValues(TVLRTable& table) {
  // The values go through the field setters either way, so that they are
  // converted, checked and refused alike.
  const bool straight = sql_insert::ValuesGoStraight(table, *FFieldNames, FFieldValues.GetCount());
  if (straight) {
    table.BeginStraightRow();
  } else {
    table.Insert();
  }
  try {
    const int32_t count = FFieldValues.GetCount();
    const bool by_name = FFieldNames->Count() == count;
    const int32_t columns = table.Fields().Count();
    if (!by_name && count > columns) {
      const auto [line, column] = static_cast<size_t>(columns) < FValuePlaces.size()
                                      ? FValuePlaces[static_cast<size_t>(columns)]
                                      : std::pair<int32_t, int32_t>{0, 0};
      RaiseVLR(kSqlTooManyValuesCode, SSqlTooManyValues, {table.GetTableName(), columns, columns + 1, line, column});
    }
    for (int32_t i = 0; i < count; ++i) {
      const WideString name = by_name ? FFieldNames->GetStrings(i) : WideString();
      TField& field = name.empty() ? *table.Fields()[i] : table.FieldByName(name);
      TVLRVariant* value = FFieldValues.GetValue(i)->GetValue(true);
      if (value == nullptr) {
        RaiseVLR(30356, SSqlParameterValueUndefined,
                 {name, AdvancedFieldTypeToSQLTypeName(FieldTypeToAdvancedFieldType(field.DataType()))});
      }
      AssignVariantToField(value, field);
    }
    if (straight) {
      table.PostStraightRow();
    } else {
      table.Post();
    }
  } catch (...) {
    if (straight) {
      table.CancelStraightRow();
    } else {
      table.Cancel();
    }
    throw;
  }
  FRowsAffected = 1;
}

// A query over the target itself runs into a result table of its own, so
// that it reads each row once: INSERT INTO t SELECT * FROM t doubles t. A
// query that reads another table alone, and that no copy is needed for
// otherwise, gives its rows straight from that table, which stays locked
// while they are copied. Columns go by position, or to the names of the
// column list.
void TVLRSQLInsert::InsertFromSelect(TVLRTable& table) {
  bool read_only = true;
  {
    FInternalSelecter->SetLiveSourceCheck(
        [&table](TVLRAOTable& source) { return sql_insert::CanCopyStraight(source, table); });
    struct TForgetCheck {
      TVLRSQLUnion& Query;
      ~TForgetCheck() { Query.SetLiveSourceCheck(nullptr); }
    } forget{*FInternalSelecter};
    if (FReopen) {
      FInternalSelecter->ReExecSQL(false, read_only);
    } else {
      FInternalSelecter->ExecSQL(true, false, read_only);
    }
  }
  const TVLRSQLCursorCommand::TTreeRelease release(*FInternalSelecter, HasQueryParams());
  TVLRTable* rows = FInternalSelecter->GetResultDataset();
  if (rows == nullptr) return;
  auto* source = dynamic_cast<TVLRAOTable*>(FInternalSelecter->RootAO());
  TVLRAOTable* locked = source != nullptr && source->Live() ? source : nullptr;
  if (locked != nullptr) locked->LockTable(false);
  struct TUnlock {
    TVLRAOTable* Source;
    ~TUnlock() {
      if (Source == nullptr) return;
      try {
        Source->UnlockTable();
      } catch (const Exception&) {
        // The copy's own outcome is the one to report.
      }
    }
  } unlock{locked};
  const int32_t count_before = table.RecordCount();
  WideString errors;
  CopyDataSetRecords(*rows, table, true, tbopCopy, false, FFieldNames->Count() > 0 ? FFieldNames.get() : nullptr,
                     errors);
  if (!errors.empty()) RaiseVLR(11350, SSqlInsertFromSelectFailed, {table.GetTableName(), errors});
  FRowsAffected = table.RecordCount() - count_before;
}

void TVLRSQLInsert::UpdateExpressionParams() {
  FParamBinding.Forget();
  RebindValues(FFieldValues);
  if (FInternalSelecter != nullptr) RebindInnerQuery(*FInternalSelecter);
}

std::unique_ptr<TVLRSQLCommand> TVLRSQLInsert::CreateCopy() const {
  return std::make_unique<TVLRSQLInsert>(nullptr, FDatabaseParams, LStoredFunction);
}

void TVLRSQLInsert::Assign(const TVLRSQLCommand* source) {
  TVLRSQLCommand::Assign(source);
  const auto& insert = static_cast<const TVLRSQLInsert&>(*source);
  FFieldNames->Assign(*insert.FFieldNames);
  FFieldValues.Assign(&insert.FFieldValues);
  FParamBinding.Forget();
  FValuePlaces = insert.FValuePlaces;
  FInternalSelecter.reset();
  if (insert.FInternalSelecter != nullptr) {
    FInternalSelecter = std::make_unique<TVLRSQLUnion>(nullptr, FDatabaseParams, LStoredFunction, false);
    FInternalSelecter->Assign(insert.FInternalSelecter.get());
  }
}

}  // namespace vlr
