/*
 * Parses ALTER TABLE and RENAME TABLE and carries them out on a table component. ParseAction
 * settles FAlterType from the action's words, ParseActionArguments uses it to fill the matching
 * lists and names, and ExecSQL switches on it again to do the work. Column additions, drops and
 * changes and a new primary key are first written to the component's restructure definitions, then
 * applied together by one RestructureTable call. Renames and constraint changes call the component
 * directly, and a comment change goes through the session without a component. TVLRDDLRenameTable
 * has its own parser and inherits the execution.
 */
#include "dbengine/sql/vlr_ddl_alter_table.h"

#include "dbengine/components/vlr_adv_field_def.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace vlr {

TVLRDDLAlterTable::TVLRDDLAlterTable(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                     TVLRStoredFunction* stored_function)
    : TVLRDDLAlterTable(lexer, database_params, stored_function, true) {}

// A virtual call in a constructor reaches only the class being built, so Parse here would never be
// TVLRDDLRenameTable's. That class passes false and parses in its own constructor. The three lists
// are made before parsing, since Parse and Assign use them without a null test.
TVLRDDLAlterTable::TVLRDDLAlterTable(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                     TVLRStoredFunction* stored_function, bool parse)
    : TVLRDDLTableManipulation(lexer, database_params, stored_function),
      FDropColumnNamesList(std::make_unique<TVLRWideStringList>(0, 100, 10)),
      FRenameColumnOldNamesList(std::make_unique<TVLRWideStringList>(0, 100, 10)),
      FRenameColumnNewNamesList(std::make_unique<TVLRWideStringList>(0, 100, 10)) {
  if (parse && LLex != nullptr) Parse();
}

TVLRDDLAlterTable::~TVLRDDLAlterTable() = default;

// The lexer starts on TABLE, so the second read moves to the table's name. Each step leaves the
// current token at the start of the next one's text, so their order is fixed.
void TVLRDDLAlterTable::Parse() {
  ReadCurrentToken();
  if (!ReadNextToken()) RaiseVLR(30261, SSqlBlankSQLCommand);
  ParseTableName();
  ParseAction();
  ParseActionArguments();
  CloseLeftParenthesis();
  TVLRDDLTableManipulation::Parse();
}

void TVLRDDLAlterTable::ParseAction() {
  if (Token.TokenType != tktReservedWord) RaiseAtToken(30253, SSqlAddDropOrAlterExpected);
  if (IsWord(rwADD) || IsWord(rwDROP)) {
    const bool add = IsWord(rwADD);
    ReadNextToken();
    if (Token.TokenType == tktLeftParenthesis) {
      // Remembers a "(" taken before the action's keyword, as in "ADD (COLUMN ...", so that
      // CloseLeftParenthesis can take its partner later.
      bLeftParethesis = true;
      ReadNextToken();
    }
    if (IsWord(rwCOLUMN)) {
      FAlterType = add ? atAdd : atDrop;
      ReadNextToken();
    } else if (add && IsWord(rwPRIMARY)) {
      // PRIMARY is left as the current token, and so are FOREIGN and CONSTRAINT below, because the
      // table constraint parsers are called with that word still unread. COLUMN, by contrast, is
      // skipped.
      FAlterType = atAddConstraintPrimaryKey;
    } else if (add && (IsWord(rwFOREIGN) || IsWord(rwCONSTRAINT))) {
      FAlterType = atAddConstraintForeignKey;
    } else if (!add && IsWord(rwCONSTRAINT)) {
      FAlterType = atDropConstraint;
      // Moves on to the constraint's name, which ParseActionArguments expects as the current
      // token.
      ReadNextToken();
    } else {
      // COLUMN was left out, so the current token already belongs to the columns: in "DROP a, b"
      // it is a.
      FAlterType = add ? atAdd : atDrop;
    }
  } else if (IsWord(rwALTER) || IsWord(rwMODIFY)) {
    const bool alter = IsWord(rwALTER);
    FAlterType = atModify;
    ReadNextToken();
    // COLUMN is skipped only after ALTER; after MODIFY it stays the current token.
    if (alter && IsWord(rwCOLUMN)) ReadNextToken();
  } else if (IsWord(rwRENAME)) {
    ReadNextToken();
    // TO directly after RENAME means the table itself. "RENAME TO b" gives atRenameTable, while
    // "RENAME a TO b" falls to the else branch with a as the old column name.
    if (IsWord(rwTO)) {
      FAlterType = atRenameTable;
      ReadNextToken();
    } else {
      FAlterType = atRenameColumn;
      if (IsWord(rwCOLUMN)) ReadNextToken();
    }
  } else {
    RaiseAtToken(30252, SSqlAddDropOrAlterExpected);
  }
}

void TVLRDDLAlterTable::ParseActionArguments() {
  switch (FAlterType) {
    case atAdd:
      ParseColumnList();
      break;
    case atDrop:
      // Takes the "(" that follows COLUMN, as in "DROP COLUMN (a, b)". For "DROP (a, b)"
      // ParseAction has already taken it.
      if (Token.TokenType == tktLeftParenthesis) {
        bLeftParethesis = true;
        ReadNextToken();
      }
      ParseNameList(FDropColumnNamesList);
      break;
    case atModify:
      if (IsWord(rwCOMMENT)) {
        // The type stays atModify, so this flag alone tells ExecSQL that there are no columns to
        // change.
        FModifyComment = true;
        ParseTableComment();
      } else {
        ParseColumnList();
      }
      break;
    case atRenameColumn:
      if (Token.TokenType == tktNone) RaiseEndOfCommand();
      // Old and new names are added in pairs, so the same index in both lists belongs to one
      // rename. ExecSQL depends on that.
      FRenameColumnOldNamesList->Add(Token.Text);
      if (!ReadNextToken() || !IsWord(rwTO)) RaiseTokenExpected(30352, u"TO");
      ExpectNextToken(0, 30161, nullptr);
      FRenameColumnNewNamesList->Add(Token.Text);
      ReadNextToken();
      break;
    case atRenameTable:
      if (Token.TokenType == tktNone) RaiseEndOfCommand();
      FNewTableName = Token.Text;
      ReadNextToken();
      break;
    case atDropConstraint:
      if (!IsTokenOfKinds(Token, kNameOrKeywordKinds)) RaiseAtToken(11495, SSqlConstraintNameExpected);
      FDropConstraintName = Token.Text;
      // With nothing after the name, FDropConstraintCascade keeps its initial false, the same
      // result as RESTRICT.
      if (ReadNextToken()) {
        if (!IsWord(rwRESTRICT) && !IsWord(rwCASCADE)) RaiseTokenExpected(11496, u"RESTRICT or CASCADE");
        FDropConstraintCascade = IsWord(rwCASCADE);
        ReadNextToken();
      }
      break;
    case atAddConstraintPrimaryKey:
      ParseTablePrimaryKey();
      break;
    case atAddConstraintForeignKey:
      ParseTableForeignKey();
      break;
    default:
      // ParseAction does not set the types that end up here; the enum also holds values for stored
      // functions.
      RaiseVLR(30350, SSqlNotImplementedYet);
  }
}

// The column list of ADD has read past its own ")": a ")" closes the "("
// read before the action only when it is the current token, so that a word
// after the statement is still seen by the end check.
void TVLRDDLAlterTable::CloseLeftParenthesis() {
  if (bLeftParethesis && Token.TokenType == tktRightParenthesis) ReadNextToken();
}

void TVLRDDLAlterTable::ExecSQL(bool /*is_root*/, bool /*request_live*/, bool& /*read_only*/) {
  if (FDatabaseParams.Session == nullptr) RaiseVLR(12100, SSqlNilPointerOccured);
  // Handled before the table component exists and outside the try block, so an error from the
  // session keeps its own code and is not turned into 30265.
  if (FModifyComment) {
    FDatabaseParams.Session->SetTableComment(FTableName, FComment);
    return;
  }
  std::unique_ptr<TVLRTable> table = CreateTableComponent();
  try {
    // Set before Open so that the table is already opened for exclusive use.
    table->SetExclusive(true);
    // Opening and closing once fills the restructure definitions from the
    // stored table.
    table->Open();
    table->Close();
    bool restructure = false;
    switch (FAlterType) {
      case atAdd:
        AddRestructureColumns(*table);
        restructure = true;
        break;
      case atDrop:
        for (int32_t i = 0; i < FDropColumnNamesList->Count(); ++i) {
          // Changes only the definitions in the component; the stored table keeps the column until
          // RestructureTable runs.
          table->RestructureFieldDefs().DeleteFieldDef(FDropColumnNamesList->GetStrings(i));
        }
        restructure = true;
        break;
      case atModify:
        ModifyRestructureColumns(*table);
        restructure = true;
        break;
      case atAddConstraintPrimaryKey:
        AddPrimaryKeyIndex(table->RestructureIndexDefs());
        restructure = true;
        break;
      case atRenameColumn:
        for (int32_t i = 0; i < FRenameColumnOldNamesList->Count(); ++i) {
          table->RenameField(FRenameColumnOldNamesList->GetStrings(i), FRenameColumnNewNamesList->GetStrings(i));
        }
        break;
      case atRenameTable:
        table->RenameTable(FNewTableName);
        break;
      case atDropConstraint:
        table->DeleteConstraint(FDropConstraintName, FDropConstraintCascade);
        break;
      case atAddConstraintForeignKey:
        // The definitions may be null, so the loop condition tests the pointer before asking for
        // the count.
        for (int32_t i = 0; FForeignKeyDefs != nullptr && i < FForeignKeyDefs->Count(); ++i) {
          table->AddForeignKey(*FForeignKeyDefs->Defs(i));
        }
        break;
      default:
        break;
    }
    // The direct actions leave restructure false, since their calls have already done the work. A
    // failed rebuild reports its log text in the error.
    if (restructure) {
      AnsiString log;
      if (!table->RestructureTable(log)) RaiseVLR(30347, SSqlRestructureTableError, {AnsiToWide(log)});
    }
  } catch (const std::exception& e) {
    // Any exception derived from std::exception, from opening the table to the rebuild, leaves as
    // 30265 with the inner message as its text. The component is released on this path too.
    RaiseVLR(30265, SSqlErrorAlteringTable, {ExceptionMessage(e)});
  }
}

void TVLRDDLAlterTable::AddRestructureColumns(TVLRTable& table) {
  TVLRAdvFieldDefs& defs = table.RestructureFieldDefs();
  for (int32_t i = 0; i < FSQLFieldDefs.GetCount(); ++i) {
    const TSQLFieldDef& column = FSQLFieldDefs.GetDef(i);
    // Columns are appended to the same definitions that are searched, so in "ADD (a INTEGER, a
    // INTEGER)" the second a is refused as well, not just names the table had before.
    if (defs.IndexOf(column.FieldName) >= 0) RaiseVLR(30351, SSqlFieldAlreadyExists, {column.FieldName});
    ApplySQLFieldDef(defs.AddFieldDef(), column);
  }
  AddUniqueIndexes(table.RestructureIndexDefs());
}

void TVLRDDLAlterTable::ModifyRestructureColumns(TVLRTable& table) {
  for (int32_t i = 0; i < FSQLFieldDefs.GetCount(); ++i) {
    const TSQLFieldDef& column = FSQLFieldDefs.GetDef(i);
    TVLRAdvFieldDef* def = table.RestructureFieldDefs().Find(column.FieldName);
    // Modifying never creates a column: an unknown name stops the statement before
    // RestructureTable, so columns already changed in the definitions do not reach the stored
    // table.
    if (def == nullptr) RaiseVLR(30259, SFieldNotFound, {FTableName + u"." + column.FieldName});
    ApplySQLFieldDef(*def, column);
  }
}

std::unique_ptr<TVLRSQLCommand> TVLRDDLAlterTable::CreateCopy() const {
  return std::make_unique<TVLRDDLAlterTable>(nullptr, FDatabaseParams, LStoredFunction);
}

void TVLRDDLAlterTable::Assign(const TVLRSQLCommand* source) {
  TVLRDDLTableManipulation::Assign(source);
  // The cast is unchecked, so source must be an ALTER TABLE statement or its RENAME subclass. The
  // lists are copied by content, leaving each statement with its own.
  const auto& alter = static_cast<const TVLRDDLAlterTable&>(*source);
  FAlterType = alter.FAlterType;
  FDropColumnNamesList->Assign(*alter.FDropColumnNamesList);
  FRenameColumnOldNamesList->Assign(*alter.FRenameColumnOldNamesList);
  FRenameColumnNewNamesList->Assign(*alter.FRenameColumnNewNamesList);
  FNewTableName = alter.FNewTableName;
  FDropConstraintName = alter.FDropConstraintName;
  FDropConstraintCascade = alter.FDropConstraintCascade;
  FModifyComment = alter.FModifyComment;
}

// ---- RENAME [TABLE] ----

TVLRDDLRenameTable::TVLRDDLRenameTable(TVLRLexer* lexer, const TVLRSQLDatabaseParams& database_params,
                                       TVLRStoredFunction* stored_function)
    : TVLRDDLAlterTable(lexer, database_params, stored_function, false) {
  if (LLex != nullptr) Parse();
}

// Unlike ALTER TABLE, the current token is already the table's name, so nothing is skipped first.
// For "RENAME a TO b", ParseTableName takes a and must leave TO current, and b becomes
// FNewTableName.
void TVLRDDLRenameTable::Parse() {
  if (!ReadCurrentToken()) RaiseVLR(30354, SSqlBlankSQLCommand);
  // Set here because ParseAction is not called; without it the type would remain atAdd and ExecSQL
  // would try to add columns.
  FAlterType = atRenameTable;
  ParseTableName();
  if (!IsWord(rwTO)) RaiseTokenExpected(30355, u"TO");
  ExpectNextToken(0, 30161, nullptr);
  FNewTableName = Token.Text;
  ReadNextToken();
  // Calls the grandparent's Parse on purpose: TVLRDDLAlterTable::Parse would start over and look
  // for an action word.
  TVLRDDLTableManipulation::Parse();
}

// Overridden so that the copy is also a TVLRDDLRenameTable and not a plain ALTER TABLE statement.
std::unique_ptr<TVLRSQLCommand> TVLRDDLRenameTable::CreateCopy() const {
  return std::make_unique<TVLRDDLRenameTable>(nullptr, FDatabaseParams, LStoredFunction);
}

}  // namespace vlr
