/*
 * Builds the tables that the SQL tests query and turns results into texts that can be compared.
 * Rows are made by fixed formulas or written by hand, then stored through a table component in the
 * in-memory database, where processors find them by name. Query helpers open a statement, take the
 * result table of the processor's last command and flatten each row into one string. Further
 * helpers check parse failures, fill in parameter values and run statements on a database given by
 * its alias.
 */
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "dbengine/components/vlr_adv_field_def.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_sql_cursor_command.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr::sql_test {

// The formulas use no randomness, so each call gives the same rows and an expected result can be
// computed from them elsewhere. For ID 11, Grp is flagged NULL though its field holds 4, the name
// index is 55 mod 7 = 6 ("Delta"), and Val is (407 mod 101) / 4 = 0.75. Grp and the name both
// depend on ID mod 7, so rows with equal Grp have the same name wherever neither is NULL.
std::vector<TGeneratedRow> GeneratedRows(int32_t count) {
  static const char* const kNames[] = {"alpha", "Alpha", "beta", "BETA", "gamma", "delta", "Delta"};
  std::vector<TGeneratedRow> rows;
  for (int32_t id = 1; id <= count; ++id) {
    TGeneratedRow row;
    row.ID = id;
    row.GrpNull = id % 11 == 0;
    row.Grp = id % 7;
    row.NameNull = id % 13 == 0;
    row.Name = kNames[(id * 5) % 7];
    row.Val = static_cast<double>((id * 37) % 101) / 4.0;
    rows.push_back(row);
  }
  return rows;
}

// The names are collected before the first drop, so the loop does not walk a list that is
// shrinking under it.
void DropAllStoredFunctions(TVLRLocalSession& session) {
  TVLRWideStringList names(0, 100, 10);
  TVLRWideStringList texts(0, 100, 10);
  session.GetStoredFunctions(names, texts, false);
  for (int32_t i = 0; i < names.Count(); ++i) session.DropStoredFunction(names.GetStrings(i));
}

void CreateMemoryTable(WideStringView name, const std::vector<TGeneratedRow>& rows,
                       const std::vector<std::pair<WideString, WideString>>& indexes) {
  TVLRTable table;
  table.SetInMemory(true);
  table.SetTableName(name);
  TVLRAdvFieldDefs& defs = table.AdvFieldDefs();
  defs.Add(u"ID", aftInteger, 0, false);
  defs.Add(u"Grp", aftInteger, 0, false);
  defs.Add(u"Name", aftString, 20, false);
  defs.Add(u"Val", aftDouble, 0, false);
  // The indexes have to be defined before CreateTable, which creates them together with the table.
  for (const auto& [index_name, fields] : indexes) table.IndexDefs().Add(index_name, fields, {});
  table.CreateTable();
  table.Open();
  for (const TGeneratedRow& row : rows) {
    table.Append();
    table.FieldByName(u"ID").SetAsInteger(row.ID);
    // A field that is not assigned after Append is posted as NULL; the value still held in the row
    // is ignored.
    if (!row.GrpNull) table.FieldByName(u"Grp").SetAsInteger(row.Grp);
    if (!row.NameNull) table.FieldByName(u"Name").SetAsString(Utf8ToWide(row.Name));
    table.FieldByName(u"Val").SetAsFloat(row.Val);
    table.Post();
  }
  table.Close();
}

// The values repeat on purpose: Val 2 occurs three times, and "a" and "b" each have a variant in
// the other case, which gives ties for grouping and sorting. The last two rows get a Grp in the
// loop that the NULL flags then override.
void CreateSampleTables() {
  std::vector<TGeneratedRow> rows(6);
  const char* const names[] = {"b", "a", "B", "c", "a", "A"};
  const double values[] = {1, 2, 4, 2, 2, 8};
  for (int32_t i = 0; i < 6; ++i) {
    rows[i].ID = i + 1;
    rows[i].Grp = i % 2;
    rows[i].Name = names[i];
    rows[i].Val = values[i];
  }
  rows[4].GrpNull = true;
  rows[5].GrpNull = true;
  CreateMemoryTable(u"T", rows, {{u"ByID", u"ID"}});
  CreateMemoryTable(u"E", {});
}

std::unique_ptr<TVLRLocalSQLProcessor> MemoryProcessor(bool case_insensitive) {
  auto processor = std::make_unique<TVLRLocalSQLProcessor>(case_insensitive);
  TVLRSQLDatabaseParams& params = processor->DefaultDatabaseParams();
  params.ParamsSet = true;
  params.InMemory = true;
  params.DatabaseName = "MEMORY";
  return processor;
}

std::string FieldText(TField& field) {
  // "%g" keeps six significant digits and drops trailing zeros: 9.25 stays "9.25" and 8.0 becomes
  // "8". Tiny differences in floating-point sums therefore do not show.
  if (field.DataType() != ftFloat) return WideToUtf8(field.AsString());
  char text[64];
  std::snprintf(text, sizeof text, "%g", field.AsFloat());
  return text;
}

std::vector<std::string> DatasetRows(TVLRDataSet& dataset) {
  std::vector<std::string> rows;
  for (dataset.First(); !dataset.Eof(); dataset.Next()) {
    std::string row;
    for (int32_t i = 0; i < dataset.FieldCount(); ++i) {
      if (i > 0) row += "|";
      TField& field = *dataset.Fields()[i];
      // Null is tested before the value is read, so a NULL prints as "NULL" and an empty string as
      // nothing between the bars.
      row += field.IsNull() ? std::string("NULL") : FieldText(field);
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> DatasetColumns(TVLRDataSet& dataset) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < dataset.FieldCount(); ++i) names.push_back(WideToUtf8(dataset.Fields()[i]->FieldName()));
  return names;
}

// An empty list has two meanings: a query without rows, or a last command that gives no result
// table.
std::vector<std::string> QueryRows(TVLRLocalSQLProcessor& processor, WideStringView text) {
  processor.PrepareStatement(text);
  processor.OpenQuery(nullptr);
  auto* query = dynamic_cast<TVLRSQLCursorCommand*>(processor.LastCommand());
  if (query == nullptr || query->GetResultDataset() == nullptr) return {};
  return DatasetRows(*query->GetResultDataset());
}

// Does not prepare anything: the caller has already prepared the statement and set its parameters,
// and may open it again with other values. Sorting the texts makes results comparable when the
// query promises no order. On null, rows is left empty.
TVLRSQLCursorCommand* OpenSortedRows(TVLRLocalSQLProcessor& processor, std::vector<std::string>& rows) {
  rows.clear();
  processor.OpenQuery(nullptr);
  auto* query = dynamic_cast<TVLRSQLCursorCommand*>(processor.LastCommand());
  if (query == nullptr || query->GetResultDataset() == nullptr) return nullptr;
  rows = DatasetRows(*query->GetResultDataset());
  std::sort(rows.begin(), rows.end());
  return query;
}

void ExpectParseFailures(std::span<const TParseFailureCase> cases, const std::function<void(const char*)>& run) {
  for (const TParseFailureCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const auto [code, message] = test_util::Failure([&] { run(c.Text); });
    EXPECT_EQ(code, c.Code);
    EXPECT_EQ(message, NativeMessage(c.Message, c.Code));
  }
}

std::string WithValue(std::string text, int32_t value) {
  const std::string literal = std::to_string(value);
  // The search goes on behind the inserted number, whose length may differ from that of ":p". With
  // 12, "ID > :p or Grp = :p" becomes "ID > 12 or Grp = 12". A longer name that begins with ":p"
  // would be changed as well.
  for (size_t at = text.find(":p"); at != std::string::npos; at = text.find(":p", at + literal.size())) {
    text.replace(at, 2, literal);
  }
  return text;
}

void ExecOn(const char* alias, const std::string& sql) {
  TVLRQuery query;
  query.SetDatabaseName(alias);
  query.SQL().Add(Utf8ToWide(sql));
  query.ExecSQL();
}

std::vector<std::string> RowsOrErrorOn(const char* alias, const std::string& sql) {
  TVLRQuery query;
  query.SetDatabaseName(alias);
  query.SQL().Add(Utf8ToWide(sql));
  // Reading the rows is inside the try too, so an error raised while stepping through the result
  // is returned like one from Open.
  try {
    query.Open();
    return DatasetRows(query);
  } catch (const std::exception& e) {
    return {e.what()};
  }
}

}  // namespace vlr::sql_test
