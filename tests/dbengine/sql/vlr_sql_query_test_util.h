// What the query tests share: an in-memory table of generated rows (a column
// per type family, NULLs, case variants, an index on ID), the processor that
// runs SQL on the in-memory database, a query's rows as texts, and the check
// of texts the parser refuses.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "platform/rtl/types.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"

namespace vlr {
class TVLRSQLCursorCommand;
}  // namespace vlr

namespace vlr::sql_test {

// One generated row of table T.
struct TGeneratedRow {
  int32_t ID = 0;
  bool GrpNull = false;
  int32_t Grp = 0;
  bool NameNull = false;
  std::string Name;
  double Val = 0;
};

// The rows of T: ID 1..count, Grp = ID mod 7 (NULL every 11th), Name from
// a pool with case variants (NULL every 13th), Val from a scattered
// sequence of quarters.
std::vector<TGeneratedRow> GeneratedRows(int32_t count);

// The in-memory table name with columns ID integer, Grp integer, Name
// varchar(20), Val double and the indexes given ("fields[;...]" each,
// options none): rows appended through a table component.
void CreateMemoryTable(WideStringView name, const std::vector<TGeneratedRow>& rows,
                       const std::vector<std::pair<WideString, WideString>>& indexes = {});

// The hand-written cases' tables: T of six rows (IDs 1..6; Grp 0, 1, 0, 1,
// NULL, NULL; names b, a, B, c, a, A; Val 1, 2, 4, 2, 2, 8) with the index
// ByID on ID, and E of T's columns without rows.
void CreateSampleTables();

// Drops every stored routine session's database holds: the process's
// in-memory database outlives a test.
void DropAllStoredFunctions(TVLRLocalSession& session);

// A processor whose statements default to the in-memory database.
std::unique_ptr<TVLRLocalSQLProcessor> MemoryProcessor(bool case_insensitive = false);

// A value as the oracle prints it: doubles by "%g", the rest as the field
// gives its text.
std::string FieldText(TField& field);

// Every row of dataset from its first, each a text of its visible fields
// joined by "|" (NULL for null, numbers as the field gives them).
std::vector<std::string> DatasetRows(TVLRDataSet& dataset);
// The column names of dataset's visible fields.
std::vector<std::string> DatasetColumns(TVLRDataSet& dataset);

// The rows of the last query of text run by processor. A processor holds
// the commands of a script with parameters: it runs one text only.
std::vector<std::string> QueryRows(TVLRLocalSQLProcessor& processor, WideStringView text);
// Opens processor's statement as it is held (parameters set): its last
// command when that is a query with a result table (else null), and the
// result's rows sorted.
TVLRSQLCursorCommand* OpenSortedRows(TVLRLocalSQLProcessor& processor, std::vector<std::string>& rows);

// A text that must fail, with the native code and the message it raises.
struct TParseFailureCase {
  const char* Text;
  int32_t Code;
  const char* Message;
};
// Each case's text, given to run, raises the case's code with its message.
void ExpectParseFailures(std::span<const TParseFailureCase> cases, const std::function<void(const char*)>& run);

// Each ":p" of text replaced by value.
std::string WithValue(std::string text, int32_t value);

// Runs a statement that returns no rows on the database component named alias.
void ExecOn(const char* alias, const std::string& sql);
// The rows of a query run on the named database, or the text of the error it
// raised as its one row.
std::vector<std::string> RowsOrErrorOn(const char* alias, const std::string& sql);

}  // namespace vlr::sql_test
