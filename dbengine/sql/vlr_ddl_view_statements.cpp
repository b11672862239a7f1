/*
 * Parses CREATE VIEW and DROP VIEW and passes them to the session in the statement's database
 * parameters. The query of a new view is not analysed here: its tokens are gathered into one text,
 * from which only WITH CHECK OPTION and COMMENT are taken out. As in the table statements, a
 * constructor given a lexer parses at once, and a blank copy is filled by Assign. DROP VIEW works
 * on the statement's own session, or on the handle of a database opened for the purpose when
 * MEMORY was given and the context is elsewhere.
 */
#include "dbengine/sql/vlr_ddl_view_statements.h"

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/tables/vlr_view_def.h"

namespace vlr {

// ---- CREATE VIEW ----

TVLRDDLCreateView::TVLRDDLCreateView(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                     TVLRStoredFunction* stored_function)
    : TVLRDDLTableManipulation(lexer, database_params, stored_function) {
  if (LLex != nullptr) Parse();
}

// Defined here, where TVLRWideStringList is a complete type: the unique_ptr member needs that to
// delete its list.
TVLRDDLCreateView::~TVLRDDLCreateView() = default;

void TVLRDDLCreateView::Parse() {
  ReadCurrentToken();
  if (!ReadNextToken()) RaiseVLR(12585, SSqlBlankSQLCommand);
  if (IsWord(rwIF)) {
    if (!ReadNextToken() || !IsWord(rwNOT)) RaiseTokenExpected(12586, u"NOT EXISTS");
    if (!ReadNextToken() || !IsWord(rwEXISTS)) RaiseTokenExpected(12587, u"EXISTS");
    FIfNotExists = true;
    ReadNextToken();
  }
  // FTableName holds the view's name in both view statements. It is taken from a single token, not
  // through ParseTableName.
  if (!IsTokenOfKinds(Token, kNameKinds)) RaiseAtToken(12599, SSqlViewNameExpected);
  FTableName = Token.Text;
  if (!ReadNextToken()) RaiseEndOfCommand(12600);
  // ParseColumnNames leaves the token after ")" current, which is where AS is expected with or
  // without a list.
  if (Token.TokenType == tktLeftParenthesis) ParseColumnNames();
  if (!IsWord(rwAS)) RaiseTokenExpected(12593, u"AS");
  if (!ReadNextToken()) RaiseEndOfCommand(12594);
  if (!IsWord(rwSELECT)) RaiseTokenExpected(12595, u"SELECT");
  ParseSelectStatement();
  TVLRDDLTableManipulation::Parse();
}

void TVLRDDLCreateView::ParseColumnNames() {
  if (!ReadNextToken()) RaiseEndOfCommand(12588);
  // For "(a, b)" the first pass adds a and stops on the comma, the second skips the comma, the
  // third adds b and stops on ")". The list is made with the first name, so it stays null when
  // there is none.
  while (Token.TokenType != tktRightParenthesis) {
    if (Token.TokenType == tktComma) {
      if (!ReadNextToken()) RaiseEndOfCommand(12589);
      continue;
    }
    if (FColumnNames == nullptr) FColumnNames = std::make_unique<TVLRWideStringList>(0, 100, 10);
    FColumnNames->Add(Token.Text);
    if (!ReadNextToken()) RaiseEndOfCommand(12590);
    // Two names without a comma between them, as in "(a b)", are refused here with 12591.
    if (Token.TokenType != tktComma && Token.TokenType != tktRightParenthesis) {
      RaiseAtToken(12591, SSqlRightParenOrCommaExpected);
    }
  }
  if (!ReadNextToken()) RaiseEndOfCommand(12592);
}

// From SELECT to the end of the command or to COMMENT, which ends the text
// and gives the view's comment.
void TVLRDDLCreateView::ParseSelectStatement() {
  // The text starts with SELECT itself, without a leading blank; append puts one before each later
  // token.
  FSelectStatement = Token.Text;
  auto append = [this](const WideString& text) { FSelectStatement += u" " + text; };
  while (ReadNextToken()) {
    if (IsWord(rwCOMMENT)) {
      // The token after the comment text is read there, so the base's end check still sees
      // anything that follows it.
      ParseTableComment();
      return;
    }
    if (!IsWord(rwWITH)) {
      append(WrittenTokenText(Token));
      continue;
    }
    // WITH is held back until the next words show whether it opens WITH CHECK OPTION. It is copied
    // because the next read replaces Token. "WITH CHECK OPTION" sets the flag and adds nothing to
    // the text, while "WITH CHECK x" puts all three words back in order.
    const TToken with = Token;
    if (!ReadNextToken()) RaiseEndOfCommand(12596);
    if (!IsWord(rwCHECK)) {
      append(with.Text);
      append(WrittenTokenText(Token));
      continue;
    }
    const TToken check = Token;
    if (!ReadNextToken()) RaiseEndOfCommand(12597);
    if (IsWord(rwOPTION)) {
      FWithCheckOption = true;
      continue;
    }
    append(with.Text);
    append(check.Text);
    append(WrittenTokenText(Token));
  }
}

void TVLRDDLCreateView::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  TVLRBaseSession* session = FDatabaseParams.Session;
  if (session == nullptr) RaiseVLR(12598, SSqlNilPointerOccured);
  // A table of the same name also makes IF NOT EXISTS do nothing. Without that clause the name is
  // not tested here but left to CreateView.
  if (FIfNotExists && (session->TableExists(FTableName) || session->FindView(FTableName) != nullptr)) return;
  session->CreateView(FTableName, FSelectStatement, FColumnNames.get(), FWithCheckOption, FComment);
}

std::unique_ptr<TVLRSQLCommand> TVLRDDLCreateView::CreateCopy() const {
  return std::make_unique<TVLRDDLCreateView>(nullptr, FDatabaseParams, LStoredFunction);
}

void TVLRDDLCreateView::Assign(const TVLRSQLCommand* source) {
  TVLRDDLTableManipulation::Assign(source);
  const auto& view = static_cast<const TVLRDDLCreateView&>(*source);
  FIfNotExists = view.FIfNotExists;
  FWithCheckOption = view.FWithCheckOption;
  // Dropped first, so that a target which had column names loses them when the source has none.
  // Otherwise the names are copied into a list of this statement's own.
  FColumnNames.reset();
  if (view.FColumnNames != nullptr) {
    FColumnNames = std::make_unique<TVLRWideStringList>(0, 100, 10);
    FColumnNames->Assign(*view.FColumnNames);
  }
  FSelectStatement = view.FSelectStatement;
}

// ---- DROP VIEW ----

TVLRDDLDropView::TVLRDDLDropView(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                 TVLRStoredFunction* stored_function)
    : TVLRDDLTableManipulation(lexer, database_params, stored_function) {
  if (LLex != nullptr) Parse();
}

void TVLRDDLDropView::Parse() {
  ReadCurrentToken();
  if (!ReadNextToken()) RaiseVLR(12601, SSqlBlankSQLCommand);
  FCascade = false;
  if (IsWord(rwIF)) {
    if (!ReadNextToken() || !IsWord(rwEXISTS)) RaiseTokenExpected(12602, u"EXISTS");
    FIfExists = true;
    ReadNextToken();
  }
  if (IsWord(rwMEMORY)) {
    FIntoMemory = true;
    ExpectNextToken(kNameKinds, 12604, SSqlViewNameExpected);
  }
  // Without MEMORY this is the first test of the name; both ways give 12604.
  if (!IsTokenOfKinds(Token, kNameKinds)) RaiseAtToken(12604, SSqlViewNameExpected);
  FTableName = Token.Text;
  if (ReadNextToken() && (IsWord(rwCASCADE) || IsWord(rwRESTRICT))) {
    FCascade = IsWord(rwCASCADE);
    ReadNextToken();
  }
  TVLRDDLTableManipulation::Parse();
}

void TVLRDDLDropView::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  TVLRBaseSession* session = FDatabaseParams.Session;
  if (session == nullptr) RaiseVLR(12605, SSqlNilPointerOccured);
  // When the context is already the in-memory database, the statement's own session is the right
  // one and nothing needs opening.
  if (!FIntoMemory || GetDefaultInMemory()) {
    DropFrom(*session);
    return;
  }
  // The context is on another database: the in-memory one is reached as a
  // table of it would be.
  std::unique_ptr<TVLRTable> table = CreateTableComponent();
  TVLRDatabase* database = table->OpenDatabase();
  if (database == nullptr) RaiseVLR(12605, SSqlNilPointerOccured);
  // Closes the database on every way out, a throw from DropFrom included. It is made after the
  // null test, so it holds a real database, and after table, so it is destroyed while the table
  // still lives.
  struct TCloseDatabase {
    TVLRTable& Table;
    TVLRDatabase* Database;
    ~TCloseDatabase() { Table.CloseDatabase(Database); }
  } close_database{*table, database};
  if (database->Handle() == nullptr) RaiseVLR(12605, SSqlNilPointerOccured);
  DropFrom(*database->Handle());
}

void TVLRDDLDropView::DropFrom(TVLRBaseSession& session) const {
  // Without IF EXISTS a missing view is left for DropView to deal with.
  if (FIfExists && session.FindView(FTableName) == nullptr) return;
  session.DropView(FTableName, FCascade);
}

std::unique_ptr<TVLRSQLCommand> TVLRDDLDropView::CreateCopy() const {
  return std::make_unique<TVLRDDLDropView>(nullptr, FDatabaseParams, LStoredFunction);
}

void TVLRDDLDropView::Assign(const TVLRSQLCommand* source) {
  TVLRDDLTableManipulation::Assign(source);
  const auto& view = static_cast<const TVLRDDLDropView&>(*source);
  FCascade = view.FCascade;
  FIfExists = view.FIfExists;
}

}  // namespace vlr
