// Feeds a SELECT or GET text (anything else is skipped) to the SQL
// processor's dispatch, command by command, and copies every query it
// parses; then, when every command of the script is a query, runs it
// through a query component on a fresh in-memory database of three small
// tables (a column per type family, NULLs, case variants, an index of each
// kind) and reads every row and column of the result. Input: byte 0 holds
// flags (bit 0: the end check off, as for a stored view; bit 1: text case
// ignored); the rest is the script, one character per byte (Latin-1).
// Checks: only the engine's and the platform's exceptions leave; a parsed
// query's copy holds the same clauses.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/foundation/vlr_engine_startup.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_sql_select.h"
#include "dbengine/sql/vlr_sql_union.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "platform/rtl/variant.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"

namespace select_fuzzer {

// The first word, upper-cased ASCII.
std::string FirstWord(const uint8_t* data, size_t size) {
  size_t i = 0;
  while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
  std::string word;
  for (; i < size && word.size() < 8; ++i) {
    const auto c = static_cast<char>(data[i]);
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) break;
    word += static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
  }
  return word;
}

// A copied query tree has the shape and clauses of the original.
void CheckCopiedNode(const vlr::TVLRQueryExprNode& a_node, const vlr::TVLRQueryExprNode& b_node) {
  VLR_FUZZ_CHECK(a_node.NodeType == b_node.NodeType && a_node.All == b_node.All &&
                 a_node.Corresponding == b_node.Corresponding);
  VLR_FUZZ_CHECK((a_node.SelectCommand == nullptr) == (b_node.SelectCommand == nullptr));
  if (a_node.SelectCommand != nullptr) {
    const vlr::TVLRSQLSelect& a = *a_node.SelectCommand;
    const vlr::TVLRSQLSelect& b = *b_node.SelectCommand;
    VLR_FUZZ_CHECK(a.SelectList().size() == b.SelectList().size());
    VLR_FUZZ_CHECK(a.FromTables().size() == b.FromTables().size());
    VLR_FUZZ_CHECK(a.GroupByFields().Count() == b.GroupByFields().Count());
    VLR_FUZZ_CHECK(a.OrderBySpecs().size() == b.OrderBySpecs().size());
    VLR_FUZZ_CHECK((a.SearchCondition() == nullptr) == (b.SearchCondition() == nullptr));
    VLR_FUZZ_CHECK(a.IntoTable() == b.IntoTable());
  }
  VLR_FUZZ_CHECK((a_node.Left == nullptr) == (b_node.Left == nullptr));
  VLR_FUZZ_CHECK((a_node.Right == nullptr) == (b_node.Right == nullptr));
  if (a_node.Left != nullptr) CheckCopiedNode(*a_node.Left, *b_node.Left);
  if (a_node.Right != nullptr) CheckCopiedNode(*a_node.Right, *b_node.Right);
}

void CheckCopy(const vlr::TVLRSQLCommand& command) {
  const auto* query = dynamic_cast<const vlr::TVLRSQLUnion*>(&command);
  if (query == nullptr) return;
  std::unique_ptr<vlr::TVLRSQLCommand> copy = command.MakeCopy(nullptr, nullptr);
  const auto* query_copy = dynamic_cast<const vlr::TVLRSQLUnion*>(copy.get());
  VLR_FUZZ_CHECK(query_copy != nullptr);
  CheckCopiedNode(*query->RootNode(), *query_copy->RootNode());
  VLR_FUZZ_CHECK(query->OrderBySpecs().size() == query_copy->OrderBySpecs().size());
  VLR_FUZZ_CHECK(query->IntoTable() == query_copy->IntoTable());
}

// Bounds, so that one input stays fast.
constexpr size_t kMaxRunScript = 4096;
constexpr int32_t kMaxRowsRead = 1000;
constexpr char kDatabaseName[] = "FuzzSelect";

void AddField(vlr::TVLRFieldDefs& fields, const char16_t* name, vlr::TVLRAdvancedFieldType type, int32_t size = 0) {
  vlr::TVLRFieldDef& field = *fields.AddCreated();
  field.SetName(name);
  field.SetFieldDefDataType(type, size);
}

// An index over columns, each "name" or "name desc" / "name nocase".
void AddIndex(vlr::TVLRIndexDefs& indexes, const char16_t* name, bool unique,
              const std::vector<std::pair<const char16_t*, int>>& columns) {
  vlr::TVLRIndexDef& index = *indexes.AddCreated();
  index.SetName(name);
  index.SetUnique(unique);
  index.SetColumnCount(static_cast<int32_t>(columns.size()));
  for (size_t i = 0; i < columns.size(); ++i) {
    vlr::TVLRIndexColumn& column = index.GetIndexColumn(static_cast<int32_t>(i));
    column.SetFieldName(columns[i].first);
    column.SetDescending((columns[i].second & 1) != 0);
    column.SetCaseInsensitive((columns[i].second & 2) != 0);
  }
}

void CreateTable(vlr::TVLRDatabase& database, const char16_t* name, const vlr::TVLRFieldDefs& source_fields,
                 const vlr::TVLRIndexDefs& source_indexes) {
  vlr::TVLRFieldDefs fields;
  vlr::TVLRIndexDefs indexes;
  vlr::TVLRConstraintDefs constraints;
  fields.Assign(source_fields);
  indexes.Assign(source_indexes);
  std::unique_ptr<vlr::TVLRCursor> cursor = database.Handle()->CreateCursor(name, false);
  cursor->SetInMemory(true);
  cursor->CreateTable(&fields, &indexes, &constraints);
}

void InsertRows(const char16_t* table_name, const std::vector<std::vector<Variant>>& rows) {
  vlr::TVLRTable table;
  table.SetInMemory(true);
  table.SetDatabaseName(kDatabaseName);
  table.SetTableName(table_name);
  table.Open();
  for (const std::vector<Variant>& row : rows) table.InsertRecord(row);
}

// tItems: every type family, a unique, a case-insensitive, a descending
// and a compound index; tTags: two rows per item, a case-sensitive index;
// tEmpty: no rows, no index.
void CreateFuzzTables(vlr::TVLRDatabase& database) {
  using namespace vlr;
  {
    TVLRFieldDefs fields;
    TVLRIndexDefs indexes;
    AddField(fields, u"ID", aftInteger);
    AddField(fields, u"Name", aftString, 20);
    AddField(fields, u"WName", aftWideString, 20);
    AddField(fields, u"Price", aftDouble);
    AddField(fields, u"Born", aftDate);
    AddField(fields, u"Flag", aftBoolean);
    AddField(fields, u"Data", aftBlob);
    AddField(fields, u"Note", aftMemo);
    AddField(fields, u"Big", aftLargeint);
    AddIndex(indexes, u"byID", true, {{u"ID", 0}});
    AddIndex(indexes, u"byName", false, {{u"Name", 2}});
    AddIndex(indexes, u"byPrice", false, {{u"Price", 1}});
    AddIndex(indexes, u"byFlagName", false, {{u"Flag", 0}, {u"Name", 0}});
    CreateTable(database, u"tItems", fields, indexes);
  }
  {
    TVLRFieldDefs fields;
    TVLRIndexDefs indexes;
    AddField(fields, u"ItemID", aftInteger);
    AddField(fields, u"Tag", aftString, 10);
    AddIndex(indexes, u"byItem", false, {{u"ItemID", 0}});
    AddIndex(indexes, u"byTag", false, {{u"Tag", 0}});
    CreateTable(database, u"tTags", fields, indexes);
  }
  {
    TVLRFieldDefs fields;
    TVLRIndexDefs indexes;
    AddField(fields, u"X", aftInteger);
    AddField(fields, u"Y", aftString, 5);
    CreateTable(database, u"tEmpty", fields, indexes);
  }
  const Variant null = Variant::Null();
  InsertRows(u"tItems", {
                            {Variant(1), Variant(AnsiString("abc")), Variant(WideString(u"\u00e9t\u00e9")), Variant(2.5),
                             Variant::FromDate(36526), Variant(true), Variant(AnsiString("\x01\x02")),
                             Variant(AnsiString("note")), Variant(int64_t{1} << 40)},
                            {Variant(2), Variant(AnsiString("ABC")), null, Variant(-1.0), null, Variant(false), null,
                             null, Variant(int64_t{-3})},
                            {Variant(3), Variant(AnsiString("Abd")), Variant(WideString(u"x")), null,
                             Variant::FromDate(1), null, Variant(AnsiString("")), Variant(AnsiString("")), null},
                            {Variant(4), null, Variant(WideString(u"ABC")), Variant(2.5), Variant::FromDate(36526.5),
                             Variant(true), null, null, Variant(int64_t{0})},
                        });
  InsertRows(u"tTags", {{Variant(1), Variant(AnsiString("red"))},
                        {Variant(1), Variant(AnsiString("Red"))},
                        {Variant(2), null},
                        {Variant(5), Variant(AnsiString("blue"))},
                        {null, Variant(AnsiString("red"))}});
}

// Whether every command of the script starts with SELECT or GET; a script
// the lexer refuses is not run.
bool OnlyQueries(const WideString& script) {
  try {
    vlr::TVLRLexer lexer(script);
    while (lexer.GetNextCommand()) {
      vlr::TToken token;
      if (!lexer.GetCurrentToken(token)) continue;
      if (!vlr::IsReservedWord(token, vlr::rwSELECT) && !vlr::IsReservedWord(token, vlr::rwGET)) return false;
    }
  } catch (const Exception&) {
    return false;
  }
  return true;
}

// Tables a query made in the process's in-memory database ("INTO MEMORY")
// go, so that inputs do not pile them up.
void DropMemoryTables() {
  vlr::TVLRDatabase memory;
  memory.SetInMemory(true);
  memory.SetDatabaseName("MEMORY");
  memory.Open();
  vlr::TVLRWideStringList names(0, 16, 16);
  memory.GetTablesList(&names);
  for (int32_t i = 0; i < names.Count(); ++i) {
    std::unique_ptr<vlr::TVLRCursor> cursor = memory.Handle()->CreateCursor(names.GetStrings(i), false);
    cursor->SetInMemory(true);
    cursor->DeleteTable(true);
  }
}

void RunThroughQuery(const WideString& script, bool case_insensitive) {
  std::optional<vlr::sql_test::TSQLEngineScope> engine;
  if (!vlr::EngineStarted()) engine.emplace();
  vlr::TVLRDatabase database;
  database.SetInMemory(true);
  database.SetDatabaseName(kDatabaseName);
  database.Open();
  CreateFuzzTables(database);
  try {
    vlr::TVLRQuery query;
    query.SetInMemory(true);
    query.SetDatabaseName(kDatabaseName);
    query.SetCaseInsensitive(case_insensitive);
    query.SQL().SetText(script);
    query.Open();
    int32_t rows = 0;
    for (query.First(); !query.Eof() && rows < kMaxRowsRead; query.Next(), ++rows) {
      for (int32_t f = 0; f < query.FieldCount(); ++f) (void)query.Fields()[f]->AsString();
    }
  } catch (const Exception&) {
  }
  database.Close();
  database.DeleteDatabase();
  DropMemoryTables();
}

void FuzzOne(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const std::string word = FirstWord(data + 1, size - 1);
  if (word != "SELECT" && word != "GET") return;
  static vlr::TMemoryManagerUsage memory;
  WideString text;
  for (size_t i = 1; i < size; ++i) text += static_cast<char16_t>(data[i]);
  vlr::TVLRLocalSQLProcessor processor((data[0] & 2) != 0);
  processor.SetCheckStatementEnd((data[0] & 1) == 0);
  try {
    vlr::TVLRLexer lexer(text);
    while (lexer.GetNextCommand()) {
      vlr::TToken token;
      if (!lexer.GetCurrentToken(token)) continue;
      std::unique_ptr<vlr::TVLRSQLCommand> command = processor.ParseSQLCommand(lexer, token);
      CheckCopy(*command);
    }
  } catch (const Exception&) {
  }
  if (size <= kMaxRunScript && OnlyQueries(text)) RunThroughQuery(text, (data[0] & 2) != 0);
}

// Queries of every clause, some with errors.
std::vector<TFuzzSeed> Seeds() {
  return {
      {"player", FuzzFlagged(0, "select ID from tblData order by ID")},
      {"clauses", FuzzFlagged(0, "SELECT DISTINCT TOP 5, 2 a AS x, t.b, c + 1 \"y z\", t.* INTO MEMORY db.u u2 FROM "
                                 "MEMORY db.t AS t WHERE x > 1 AND b LIKE 'a%' GROUP BY a, t.b HAVING a < 9 "
                                 "ORDER BY 1 DESC NOCASE, t.b ASC, x")},
      {"index", FuzzFlagged(2, "select * from [my table] order by index idx")},
      {"get", FuzzFlagged(0, "GET TABLES 2; get tables x; GET TABLES")},
      {"view", FuzzFlagged(1, "SELECT * FROM t LIMIT 5")},
      {"errors", FuzzFlagged(0, "SELECT a FROM t INTO u; SELECT TOP x a FROM t; SELECT a FROM t, u; "
                                "SELECT a FROM t WHER x = 1; SELECT a FROM t ORDER BY a,")},
      {"items", FuzzFlagged(0, "select * from tItems order by Price desc, Name nocase")},
      {"distinct", FuzzFlagged(2, "select distinct Name, Price from tItems where Name like 'a%'")},
      {"top", FuzzFlagged(0, "select top 2, 2 ID, Price * 2 p, WName from tItems where Born >= ? order by 2")},
      {"into", FuzzFlagged(0, "select Tag into MEMORY tCopy from tTags order by Tag; select * from tCopy")},
      {"tags", FuzzFlagged(0, "select ItemID, Tag from tTags where ItemID >= 1 and ItemID <= 2 order by index byTag")},
      {"tables", FuzzFlagged(0, "get tables 2")},
  };
}

}  // namespace select_fuzzer

VLR_FUZZ_TARGET(select, select_fuzzer::FuzzOne, select_fuzzer::Seeds)
