// The fixture of the constraint and foreign-key tests: tables kept in
// memory (TTestRowTable) in one database, cursors of one session on them,
// rows written and read as short texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/tables/vlr_constraint_def.h"
#include "tests/dbengine/tables/support/vlr_test_cursor.h"
#include "tests/dbengine/tables/support/vlr_test_row_table.h"
#include "tests/dbengine/tables/support/vlr_test_session.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr::tables_test {

// One field value of a row: an integer, a text, or NULL (std::nullopt).
struct TCell {
  TCell(int32_t value) : Kind(kInt), Int(value) {}                 // NOLINT: reads as the value
  TCell(const char16_t* value) : Kind(kText), Text(value) {}       // NOLINT
  TCell(std::nullopt_t) {}                                         // NOLINT
  enum { kNull, kInt, kText } Kind = kNull;
  int32_t Int = 0;
  const char16_t* Text = nullptr;
};

struct TFieldSpec {
  const char16_t* Name;
  TVLRAdvancedFieldType Type = aftInteger;
  int32_t Size = 0;
};

class ConstraintTablesTest : public TablesTest {
 protected:
  ConstraintTablesTest();
  ~ConstraintTablesTest() override;

  // A table of the database with those fields; with key fields a primary
  // index "PK_<name>" and its primary-key constraint, for each unique field
  // an index and a unique constraint "UQ_<field>", then the constraints
  // extra adds.
  test_support::TTestRowTable& Make(const WideString& name, std::initializer_list<TFieldSpec> fields,
                                    std::initializer_list<const char16_t*> key_fields,
                                    const std::function<void(TVLRConstraintDefs&)>& extra = {},
                                    std::initializer_list<const char16_t*> unique_fields = {});
  // A cursor of the session on the table, open.
  test_support::TTestRowCursor& Open(const WideString& table_name);

  // The current buffer: every field NULL, then the cells in field order.
  static void Fill(TVLRCursor& cursor, std::initializer_list<TCell> cells);
  static void Insert(TVLRCursor& cursor, std::initializer_list<TCell> cells);
  // The row (its number) takes the values of the fields given by number.
  static void Update(TVLRCursor& cursor, int32_t row, std::initializer_list<std::pair<int32_t, TCell>> changes);
  static void Delete(TVLRCursor& cursor, int32_t row);
  // The live rows of the table, one text each: the fields' values
  // separated by ",", "-" for NULL.
  static std::vector<std::string> Rows(const test_support::TTestRowTable& table);
  // The names of the table's constraint definitions of that kind.
  static std::vector<std::string> Names(const TVLRTableData& table, TVLRConstraintType kind);

  // A foreign key on columns of this table referring to parent.
  static std::unique_ptr<TVLRConstraintDefForeignKey> ForeignKey(
      const char16_t* name, const char16_t* parent, std::initializer_list<const char16_t*> columns,
      TVLRConstraintForeignKeyAction delete_action = cfkaDefault,
      TVLRConstraintForeignKeyAction update_action = cfkaDefault, TVLRConstraintForeignKeyMatchType match = cfkmtDefault);

  test_support::TTestRowDatabase database_;
  test_support::TTestRowTables factories_{database_};
  test_support::TTestSession session_;
  test_support::TTestCursor creator_;
  std::vector<std::unique_ptr<test_support::TTestRowCursor>> cursors_;
};

}  // namespace vlr::tables_test
