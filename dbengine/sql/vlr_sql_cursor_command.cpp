#include "dbengine/sql/vlr_sql_cursor_command.h"

#include "dbengine/foundation/vlr_constants.h"
#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/sysutils.h"
#include "dbengine/sql/vlr_sql_messages.h"

namespace vlr {

TVLRSQLCursorCommand::TVLRSQLCursorCommand(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                           TVLRStoredFunction* stored_function)
    : TVLRSQLCommand(lexer, database_params, stored_function), FRequestLive(database_params.RequestLive) {}

void TVLRSQLCursorCommand::ExecSQL(bool /*is_root*/, bool request_live, bool& /*read_only*/) {
  FRowsAffected = 0;
  FRequestLive = request_live;
  BuildAOTree(FDatabaseParams.Session, LParams);
}

void TVLRSQLCursorCommand::Assign(const TVLRSQLCommand* source) {
  TVLRSQLCommand::Assign(source);
  const auto& cursor_source = static_cast<const TVLRSQLCursorCommand&>(*source);
  FRequestLive = cursor_source.FRequestLive;
  CopyOrderBy(cursor_source);
}

void TVLRSQLCursorCommand::CopyOrderBy(const TVLRSQLCursorCommand& source) {
  if (source.FOrderBySpecs.empty()) return;
  FOrderBySpecs = source.FOrderBySpecs;
  FOrderByIndex = source.FOrderByIndex;
}

void TVLRSQLCursorCommand::ParseOrderBy() {
  if (!IsWord(rwORDER)) return;
  if (!ReadNextToken()) RaiseEndOfCommand();
  if (!IsWord(rwBY)) RaiseTokenExpected(30188, GetReservedWordText(rwBY));
  if (!ReadNextToken()) RaiseEndOfCommand();
  if (IsWord(rwINDEX)) {
    ExpectNextToken(kNameKinds, 11244, SUnexpectedToken);
    FOrderByIndex = Token.Text;
    ReadNextToken();
    return;
  }
  for (;;) {
    ParseSortSpecification();
    if (Token.TokenType != tktComma) return;
    ExpectNextToken(kNameKeywordOrNumberKinds, 30189, SUnexpectedToken);
  }
}

void TVLRSQLCursorCommand::ParseSortSpecification() {
  if (!IsTokenOfKinds(Token, kNameKeywordOrNumberKinds)) RaiseAtToken(30187, SSqlFieldNameExpected);
  TVLRSortSpecification sort_item;
  if (Token.TokenType == tktInt) {
    sort_item.ColumnNumber = StrToIntDef(Token.Text, 0);
  } else {
    sort_item.ColumnName = Token.Text;
  }
  if (ReadNextToken() && Token.TokenType == tktDot) {
    ExpectNextToken(kNameOrKeywordKinds, 30186, SUnexpectedToken);
    sort_item.TableName = sort_item.ColumnName;
    sort_item.ColumnName = Token.Text;
    sort_item.ColumnNumber = -1;
    ReadNextToken();
  }
  if (IsWord(rwASC) || IsWord(rwDESC)) {
    sort_item.Descending = IsWord(rwDESC);
    if (ReadNextToken() && IsWord(rwNOCASE)) {
      sort_item.CaseInsensitive = true;
      ReadNextToken();
    }
  } else if (IsWord(rwNOCASE)) {
    sort_item.CaseInsensitive = true;
    ReadNextToken();
  }
  FOrderBySpecs.push_back(std::move(sort_item));
}

}  // namespace vlr
