/*
 * Opens the leaf source of a query plan, either a table or the text of a sub-query, and publishes
 * its cursor's columns as hidden field links. Each constructor sets database, session and memory
 * mode, opens its dataset and only then builds the links, because these are read from the open
 * cursor. For a system table, the source becomes a temporary listing filled from the database's
 * table information. Separately, the words of a statement are gathered into a set of names, from
 * which a table source learns which varchar values its rows may leave out.
 */
#include "dbengine/sql/vlr_ao_table.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "dbengine/components/vlr_adv_field_def.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/foundation/vlr_constants.h"
#include "dbengine/foundation/vlr_table_info.h"
#include "dbengine/foundation/vlr_variant.h"

#include "dbengine/components/vlr_table.h"
#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_field_def.h"
#include "platform/db/params.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace named_columns {

// Printable ASCII only: a control character, or anything from 0x7F up, sends the name to the
// locale comparison instead of the hash set. An empty name passes, so the code that stores names
// rejects it first.
bool IsAsciiName(WideStringView name) {
  return std::all_of(name.begin(), name.end(), [](char16_t c) { return c >= 0x20 && c < 0x7F; });
}

// Everything from 0x80 up counts as part of a name, so words are split only at ASCII characters
// such as a space, a dot or an operator, never inside a name in another script.
bool IsNameCharacter(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u'$' ||
         c == u'#' || c == u'@' || c >= 0x80;
}

}  // namespace named_columns

// Collects too many names rather than too few: an extra name only makes a column load its value,
// while a missed one would leave out a value the statement needs. Reserved words and quoted texts
// are therefore stored like any other word. The scan stops once FAll is set, since more names
// change nothing.
std::shared_ptr<const TVLRNamedColumns> TVLRNamedColumns::FromTokens(const std::vector<TToken>& tokens) {
  auto named = std::make_shared<TVLRNamedColumns>();
  auto add = [&](WideStringView name) {
    if (name.empty()) return;
    if (named_columns::IsAsciiName(name)) {
      named->FAsciiNames.insert(AsciiUpperCase(name));
    } else {
      named->FOtherNames.emplace_back(name);
    }
  };
  for (size_t i = 0; i < tokens.size() && !named->FAll; ++i) {
    const TToken& token = tokens[i];
    switch (token.TokenType) {
      case tktString:
      case tktReservedWord: {
        const WideString& text = token.Text;
        // Looks for a star anywhere in the word, so "t.*" and even a glued "a*b" make every column
        // count as named. The bounds on i keep both neighbours inside the vector; a star that is
        // the first or last token also sets FAll.
        if (text.find(u'*') != WideString::npos) {
          // COUNT(*) names no column; any other star may stand for all.
          const bool counted = text == u"*" && i > 0 && i + 1 < tokens.size() &&
                               tokens[i - 1].TokenType == tktLeftParenthesis &&
                               tokens[i + 1].TokenType == tktRightParenthesis;
          if (!counted) named->FAll = true;
          break;
        }
        if (AsciiUpperCase(text) == u"NATURAL") {
          named->FAll = true;
          break;
        }
        add(text);
        // A word may hold operators and names glued together.
        size_t start = 0;
        // For "qty+tax" the whole text is already stored; k stops at 3 and stores "qty", start
        // becomes 4, and the extra pass at k = 7 stores "tax". For a plain "qty" the pass at k = 3
        // finds start still 0 and k at the end, so the word is not added twice.
        for (size_t k = 0; k <= text.size(); ++k) {
          if (k < text.size() && named_columns::IsNameCharacter(text[k])) continue;
          if (k > start && (start > 0 || k < text.size())) add(WideStringView(text).substr(start, k - start));
          start = k + 1;
        }
        break;
      }
      case tktQuotedString:
      case tktBracketedString:
      case tktBackQuotedString:
        add(token.Text);
        break;
      default:
        break;
    }
  }
  return named;
}

bool TVLRNamedColumns::Names(WideStringView column_name) const {
  if (FAll) return true;
  // An ASCII column needs one lookup in upper case. Any other column is compared with the ASCII
  // names one by one, because AnsiSameText follows locale rules that a hash lookup cannot
  // reproduce. FOtherNames is searched in both cases.
  if (named_columns::IsAsciiName(column_name)) {
    if (FAsciiNames.count(AsciiUpperCase(column_name)) != 0) return true;
  } else {
    for (const WideString& name : FAsciiNames) {
      if (AnsiSameText(name, column_name)) return true;
    }
  }
  return std::any_of(FOtherNames.begin(), FOtherNames.end(),
                     [&](const WideString& name) { return AnsiSameText(name, column_name); });
}

// Starts with every field marked as read and clears the mark only for varchar fields that Names
// rejects. Given an integer ID and varchars NOTE and NAME, with only NAME mentioned, the result is
// true, false, true.
std::vector<bool> TVLRNamedColumns::StoredValuesRead(const TVLRFieldDefs& defs) const {
  std::vector<bool> fields;
  if (FAll) return fields;
  fields.assign(static_cast<size_t>(defs.Count()), true);
  bool left_out = false;
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TVLRFieldDef& def = *defs.GetDef(i);
    if (!IsVarcharBaseFieldType(def.BaseFieldType()) || Names(def.Name())) continue;
    fields[static_cast<size_t>(i)] = false;
    left_out = true;
  }
  if (!left_out) fields.clear();
  return fields;
}

void TVLRAOTable::ReadColumnsNamed(const TVLRNamedColumns* named) {
  TVLRCursor* cursor = FSourceDataset != nullptr ? FSourceDataset->Handle() : nullptr;
  if (cursor == nullptr) return;
  std::vector<bool> fields;
  if (named != nullptr && !FRequestLive && !FSystemTable && !FInMemory) {
    // Positions follow the cursor's own FieldDefs, not the VisibleFieldDefs from which the field
    // links are built, so the two numberings must not be mixed.
    fields = named->StoredValuesRead(cursor->FieldDefs());
  }
  // Called with an empty vector too, so that a selection set earlier on this cursor does not stay
  // in force.
  cursor->SetStoredValuesRead(std::move(fields));
}

// Each constructor creates just one of the two datasets. Here FSubQueryDataset stays null; in the
// sub-query form FSourceDataset does, which is why methods that use the table's cursor test for
// null.
TVLRAOTable::TVLRAOTable(TVLRBaseSession* session, TVLRSQLParams* params, AnsiStringView database_name,
                         AnsiStringView session_name, WideStringView table_name, WideStringView table_alias,
                         bool in_memory, bool request_live, bool system_table)
    : TVLRAO(session, params, table_name, table_alias, nullptr, nullptr),
      FSourceDataset(std::make_unique<TVLRTable>()),
      FSystemTable(system_table),
      FInMemory(in_memory),
      FSessionName(session_name),
      FDatabaseName(database_name) {
  FRequestLive = request_live;
  FIsAOTable = true;
  OpenSource(table_name);
  AddSourceFieldLinks(*FSourceDataset);
}

// LQueryParams keeps the caller's pointer without owning or copying the list, so the statement's
// parameters must outlive this object. An empty list is stored as null and then counts as no
// parameters at all.
TVLRAOTable::TVLRAOTable(TVLRBaseSession* session, TVLRSQLParams* params, AnsiStringView database_name,
                         AnsiStringView session_name, WideStringView table_alias, bool in_memory,
                         WideStringView sub_query_sql, const TParams* sub_query_params,
                         const TVLRSQLParams* query_params)
    : TVLRAO(session, params, u"", table_alias, nullptr, nullptr),
      FSubQueryDataset(std::make_unique<TVLRQuery>()),
      LQueryParams(query_params != nullptr && query_params->Count() > 0 ? query_params : nullptr),
      FInMemory(in_memory),
      FSubQuerySQL(sub_query_sql),
      FSessionName(session_name),
      FDatabaseName(database_name) {
  FIsAOTable = true;
  TVLRQuery& query = *FSubQueryDataset;
  query.SetInMemory(FInMemory);
  query.SetDatabaseName(FDatabaseName);
  query.SetSessionName(FSessionName);
  TVLRWideStringList text(0, 100, 10);
  text.Add(WideString(sub_query_sql));
  // Text and parameters are set inside the callback so that a failure there is reported as 10303
  // too, and so that sub_query_params are in place before values from query_params replace those
  // of the same name.
  OpenSubQuery([&] {
    query.SetSQL(text);
    if (sub_query_params != nullptr) query.SetParams(*sub_query_params);
  });
  AddSourceFieldLinks(query);
  // Kept for the tree's later runs, which run the query again.
  if (LQueryParams != nullptr) FParametrized = true;
}

// Works on the query's own parameter list in place. A parameter whose name is not found in
// LQueryParams keeps the value it already had.
void TVLRAOTable::TakeSubQueryParamValues() {
  if (LQueryParams == nullptr) return;
  TParams& params = FSubQueryDataset->Params();
  for (int32_t i = 0; i < params.Count(); ++i) {
    TParam& param = params[i];
    const TVLRSQLParam* value = LQueryParams->GetParamByName(param.Name);
    if (value == nullptr) continue;
    // The type follows the value of this run.
    param.DataType = ftUnknown;
    if (value->IsNull()) {
      param.Clear();
    } else {
      param.SetValue(value->GetAsVariant());
    }
  }
}

// The order is fixed: an earlier result is closed, prepare sets the text, the values of this run
// go in, and only then does the query open with them.
void TVLRAOTable::OpenSubQuery(const std::function<void()>& prepare) {
  TVLRQuery& query = *FSubQueryDataset;
  try {
    query.Close();
    prepare();
    TakeSubQueryParamValues();
    query.Open();
  } catch (const EVLRException& e) {
    if (e.NativeError() == 20420) throw;
    RaiseCannotOpen(u"", FSubQuerySQL, e.Message());
  } catch (const Exception& e) {
    RaiseCannotOpen(u"", FSubQuerySQL, e.Message());
  }
}

// The callers fill either table_name or sub_query_sql and leave the other empty, which shows in
// the message which kind of source failed.
void TVLRAOTable::RaiseCannotOpen(WideStringView table_name, WideStringView sub_query_sql,
                                  WideStringView message) const {
  RaiseVLR(10303, SSqlCannotOpenTableOrSubQuery,
           {WideString(table_name), AnsiToWide(FDatabaseName), AnsiToWide(FSessionName),
            WideString(FInMemory ? u"True" : u"False"), WideString(sub_query_sql), WideString(message)});
}

TVLRAOTable::~TVLRAOTable() {
  // An exception leaving a destructor would end the program, so a failed unlock stops here.
  try {
    UnlockTable();
  } catch (const Exception&) {
    // A lock the table lost with its database is gone anyway.
  }
  // FSQLFilter is declared after FSourceDataset and is therefore destroyed first, which would
  // leave the cursor pointing at a freed expression. The pointers are compared so that a different
  // filter on the cursor is left alone.
  if (FSourceDataset != nullptr && FSourceDataset->Handle() != nullptr &&
      FSourceDataset->Handle()->SQLFilterExpression() == FSQLFilter.get()) {
    FSourceDataset->SetSQLFilter(nullptr);
  }
}

void TVLRAOTable::OpenSource(WideStringView table_name) {
  FSourceDataset->SetInMemory(FInMemory);
  FSourceDataset->SetDatabaseName(FDatabaseName);
  FSourceDataset->SetSessionName(FSessionName);
  FSourceDataset->SetTableName(table_name);
  // The caller's flag is only one way to get a listing; the table component may also recognise the
  // name as a system table.
  FSystemTable = FSystemTable || FSourceDataset->IsSystemTable();
  // Stands before the try so that 11505 reaches the caller as itself; the handlers below would
  // turn it into 10303.
  if (FInMemory && !FSystemTable && !FSourceDataset->Exists()) {
    RaiseVLR(11505, SSqlTableDoesNotExist, {WideString(table_name)});
  }
  try {
    if (FSystemTable) FillTablesListing();
    // FillTablesListing leaves its temporary table open, so usually only an ordinary table still
    // needs opening here.
    if (!FSourceDataset->GetActive()) FSourceDataset->Open();
  } catch (const EVLRException& e) {
    // The nesting limit ends a chain of views as itself, not as twenty
    // failures to open one inside the other.
    if (e.NativeError() == 20420) throw;
    RaiseCannotOpen(table_name, u"", e.Message());
  } catch (const Exception& e) {
    RaiseCannotOpen(table_name, u"", e.Message());
  }
}

void TVLRAOTable::AddSourceFieldLinks(TVLRDataSet& dataset) {
  // The columns the cursor shows: a view's cursor shows its query's.
  const TVLRFieldDefs& defs = dataset.Handle()->VisibleFieldDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TVLRFieldDef& def = *defs.GetDef(i);
    TVLRFieldLink link;
    link.FieldName = def.Name();
    link.OriginalFieldName = def.Name();
    link.TableName = FTableName;
    link.TableAlias = FTableAlias;
    link.FieldType = def.AdvancedFieldType();
    link.FieldSize = def.FieldSize();
    link.BLOBCompressionAlgorithm = def.BLOBCompressionAlgorithm();
    link.BLOBCompressionMode = def.BLOBCompressionMode();
    link.BLOBBlockSize = def.BLOBBlockSize();
    // Links hold the dataset's address, so the dataset must not be replaced by another object
    // while they are in use.
    link.Dataset = &dataset;
    link.FieldNo = def.FieldNoReference();
    link.IsHidden = true;
    AddFieldLink(std::move(link));
  }
}

// FSourceDataset plays two parts here: it first opens the database to read the table information,
// then is redefined as the temporary table holding the rows. The information has to be in infos
// before the name changes. The rows are a snapshot, and without a database the listing has its
// columns but no rows.
void TVLRAOTable::FillTablesListing() {
  TVLRTableInfoArray infos;
  if (TVLRDatabase* database = FSourceDataset->OpenDatabase()) {
    // Closes the database at the end of the block, also when GetTablesInfo throws.
    struct TCloseDatabase {
      TVLRTable& Table;
      TVLRDatabase* Database;
      ~TCloseDatabase() { Table.CloseDatabase(Database); }
    } close_database{*FSourceDataset, database};
    infos = database->GetTablesInfo(true);
  }
  // Text columns are as wide as the longest value found. Starting at 1 keeps the width positive
  // when there are no tables or no comments: "Orders" and "Tax" without comments give 6 and 1.
  int32_t name_size = 1;
  int32_t comment_size = 1;
  for (const TVLRTableInfo& info : infos) {
    name_size = std::max(name_size, static_cast<int32_t>(info.TableName.size()));
    comment_size = std::max(comment_size, static_cast<int32_t>(info.Comment.size()));
  }
  TVLRTable& listing = *FSourceDataset;
  listing.SetTableName(u"");
  listing.SetInMemory(false);
  listing.SetTemporary(true);
  TVLRAdvFieldDefs& defs = listing.AdvFieldDefs();
  defs.Clear();
  defs.Add(u"Table Name", aftWideChar, name_size, false);
  defs.Add(u"Creation Date", aftDateTime, 0, false);
  defs.Add(u"Last Modification Date", aftDateTime, 0, false);
  defs.Add(u"Last Operation", aftWideChar, std::max(1, MaxTableOperationNameLength()), false);
  // The widths 4, 8 and 2 here and below equal the digit counts passed to put_hex for these
  // columns; change them together.
  defs.Add(u"Status", aftChar, 4, false);
  defs.Add(u"State", aftChar, 8, false);
  defs.Add(u"MetaData State", aftChar, 2, false);
  defs.Add(u"Comment", aftWideChar, comment_size, false);
  listing.CreateTable();
  listing.Open();
  // Field numbers count from 0 in the order of the definitions above, so inserting a column shifts
  // the numbers used in the row loop.
  const auto put_text = [&](int32_t field_no, WideStringView text) {
    TVLRVariant value;
    value.SetAsWideString(text);
    listing.SetFieldValue(value, field_no, true);
  };
  // Leading zeros fill the number up to digits: 31 with 8 digits is stored as "0000001F".
  const auto put_hex = [&](int32_t field_no, int64_t number, int digits) {
    TVLRVariant value;
    value.SetAsString(WideToAnsi(IntToHex(number, digits)));
    listing.SetFieldValue(value, field_no, true);
  };
  const auto put_date = [&](int32_t field_no, TDateTime date) {
    TVLRVariant value;
    value.SetAsTDateTime(date);
    listing.SetFieldValue(value, field_no, true);
  };
  for (const TVLRTableInfo& info : infos) {
    listing.Append();
    put_text(0, info.TableName);
    put_date(1, info.CreationDate);
    put_date(2, info.TableState.LastModificationDate);
    put_text(3, GetTableOperationName(static_cast<uint8_t>(info.TableState.LastTableOperation)));
    put_hex(4, info.TableState.TableFailureFlags, 4);
    put_hex(5, info.TableState.TableState, 8);
    put_hex(6, info.TableState.TableMetaDataState, 2);
    put_text(7, info.Comment);
    listing.Post();
  }
}

void TVLRAOTable::SetOrderBy(const TVLRSortSpecifications& specifications, int32_t count,
                             WideStringView index_name) {
  if (!FSystemTable) {
    TVLRAO::SetOrderBy(specifications, count, index_name);
    return;
  }
  WideString fields;
  WideString descending;
  for (int32_t i = 0; i < count && i < static_cast<int32_t>(specifications.size()); ++i) {
    const TVLRSortSpecification& item = specifications[static_cast<size_t>(i)];
    WideString name = item.ColumnName;
    if (name.empty()) {
      // GET TABLES n: a column of the listing, counted from 1.
      if (item.ColumnNumber < 1 || item.ColumnNumber > FieldCount()) {
        RaiseVLR(11666, SSqlInvalidOrderByFieldNumber, {item.ColumnNumber - 1, FieldCount()});
      }
      name = FieldLink(item.ColumnNumber - 1).FieldName;
    }
    if (!fields.empty()) fields += u";";
    fields += name;
    // A descending column appears in both lists. Table Name ascending and Comment descending give
    // fields "Table Name;Comment" and descending "Comment".
    if (item.Descending) {
      if (!descending.empty()) descending += u";";
      descending += name;
    }
  }
  TIndexDefs& index_defs = FSourceDataset->IndexDefs();
  // Marking the definitions as out of date makes Update read them again, so that IndexOf answers
  // for the indexes the listing has now.
  index_defs.SetUpdated(false);
  index_defs.Update();
  if (index_defs.IndexOf(u"OrderByIndex") < 0) {
    TIndexOptions options;
    options.Include(ixCaseInsensitive);
    FSourceDataset->AddIndex(u"OrderByIndex", fields, options, descending, fields);
  }
  FSourceDataset->SetIndexName(u"OrderByIndex");
  FreeResultIndexLists();
}

// Searches the same visible columns the links were built from. A sub-query source has no table
// cursor and answers false for every name.
bool TVLRAOTable::SourceDatasetFieldExists(WideStringView field_name) {
  if (FSourceDataset == nullptr) return false;
  TVLRCursor* cursor = FSourceDataset->Handle();
  return cursor != nullptr && cursor->VisibleFieldDefs().GetFieldDefByName(field_name) != nullptr;
}

// Null for a sub-query source and whenever the table has no cursor, so callers must test the
// result.
TVLRCursor* TVLRAOTable::SourceCursor() { return FSourceDataset != nullptr ? FSourceDataset->Handle() : nullptr; }

}  // namespace vlr
