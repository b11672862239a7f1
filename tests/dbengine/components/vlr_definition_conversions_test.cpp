// The definition conversions, checked through real tables: what the
// framework or the components describe becomes a memory table of the local
// engine, whose definitions (with the object ids the table gave them) are
// read back through a cursor and converted again. Expected values are worked
// from the type table's first-match rule by hand.
#include "dbengine/components/vlr_definition_conversions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_local_cursor.h"
#include "dbengine/components/vlr_local_session.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace definition_conversions_test {

using components_test::TTableCursor;
using test_util::Failure;

// Each test gets its own engine scope and connected memory session. CreateTable builds a table
// through a short-lived cursor, and Open finds it again by name in the same session, so what a
// test reads back comes from the table and not from the lists it passed in.
class DefinitionConversionsTest : public ::testing::Test {
 protected:
  DefinitionConversionsTest() { memory_->SetConnected(true); }

  void CreateTable(WideStringView name, TVLRFieldDefs& fields, TVLRIndexDefs& indexes,
                   TVLRConstraintDefs& constraints) {
    std::unique_ptr<TVLRCursor> cursor = memory_->CreateCursor(name, false);
    cursor->SetInMemory(true);
    cursor->CreateTable(&fields, &indexes, &constraints);
  }
  // The table made from component definitions and indexes.
  void CreateTable(WideStringView name, const TVLRAdvFieldDefs& adv_defs, TVLRIndexDefs& indexes,
                   const TVLRForeignKeyDefs* foreign_keys = nullptr) {
    TVLRFieldDefs fields;
    TVLRConstraintDefs constraints;
    // The last argument false makes this conversion write constraints as well as fields; with true
    // the constraint list stays empty. Foreign keys are then appended to the same list, so the
    // table receives NOT NULL, CHECK and foreign key constraints together.
    AdvFieldDefsToEngineDefs(adv_defs, fields, indexes, constraints, false);
    if (foreign_keys != nullptr) ForeignKeyDefsToConstraintDefs(*foreign_keys, constraints);
    CreateTable(name, fields, indexes, constraints);
  }
  // The result is used in two ways: dereferencing the pointer gives the helper with Insert and
  // Integer, while a further arrow on that helper reaches the engine cursor's FieldDefs, IndexDefs
  // and ConstraintDefs.
  std::unique_ptr<TTableCursor> Open(WideStringView name) { return std::make_unique<TTableCursor>(*memory_, name); }

  // Declared before memory_, so it is built first and destroyed last; the session lives wholly
  // inside the engine scope. Keep this order.
  components_test::TEngineScope engine_;
  std::unique_ptr<TVLRLocalSession> memory_ = components_test::NewMemorySession();
};

// One expected path through the conversions. Row 7 shows why Out can differ from In:
// ftFixedWideChar becomes aftWideChar, and the first row holding aftWideChar is row 6, so the way
// back gives ftWideString. Row 57 likewise turns ftGuid into aftChar, which returns as row 1's
// ftFixedChar.
struct TTypeRow {
  int Row;  // of the type table; 0 for an advanced type no framework type reaches
  TFieldType In;
  TVLRAdvancedFieldType Advanced;
  TFieldType Out;
};

// In: the row's framework type (or, for row 0, a component definition of
// the advanced type). Advanced: the first row with In. Out: the first row
// with Advanced.
constexpr TTypeRow kTypeRows[] = {
    {1, ftFixedChar, aftChar, ftFixedChar},
    {2, ftFixedChar, aftChar, ftFixedChar},
    {3, ftString, aftString, ftString},
    {4, ftString, aftString, ftString},
    {5, ftString, aftString, ftString},
    {6, ftWideString, aftWideChar, ftWideString},
    {7, ftFixedWideChar, aftWideChar, ftWideString},
    {8, ftWideString, aftWideChar, ftWideString},
    {9, ftWideString, aftWideChar, ftWideString},
    {10, ftSmallint, aftSmallint, ftSmallint},
    {11, ftSmallint, aftSmallint, ftSmallint},
    {12, ftInteger, aftInteger, ftInteger},
    {13, ftInteger, aftInteger, ftInteger},
    {14, ftLargeint, aftLargeint, ftLargeint},
    {15, ftLargeint, aftLargeint, ftLargeint},
    {16, ftLargeint, aftLargeint, ftLargeint},
    {17, ftWord, aftWord, ftWord},
    {18, ftWord, aftWord, ftWord},
    {19, ftShortint, aftShortint, ftShortint},
    {20, ftShortint, aftShortint, ftShortint},
    {21, ftByte, aftByte, ftByte},
    {22, ftByte, aftByte, ftByte},
    {23, ftLongWord, aftCardinal, ftLongWord},
    {24, ftLongWord, aftCardinal, ftLongWord},
    {25, ftAutoInc, aftAutoInc, ftAutoInc},
    {26, ftAutoInc, aftAutoInc, ftAutoInc},
    {27, ftAutoInc, aftAutoInc, ftAutoInc},
    {28, ftAutoInc, aftAutoInc, ftAutoInc},
    {29, ftLargeint, aftLargeint, ftLargeint},
    {30, ftAutoInc, aftAutoInc, ftAutoInc},
    {31, ftAutoInc, aftAutoInc, ftAutoInc},
    {32, ftAutoInc, aftAutoInc, ftAutoInc},
    {33, ftFloat, aftDouble, ftFloat},
    {34, ftFloat, aftDouble, ftFloat},
    {35, ftFloat, aftDouble, ftFloat},
    {36, ftFloat, aftDouble, ftFloat},
    {37, ftBoolean, aftBoolean, ftBoolean},
    {38, ftBoolean, aftBoolean, ftBoolean},
    {39, ftBoolean, aftBoolean, ftBoolean},
    {40, ftBoolean, aftBoolean, ftBoolean},
    {41, ftCurrency, aftCurrency, ftCurrency},
    {42, ftCurrency, aftCurrency, ftCurrency},
    {43, ftDate, aftDate, ftDate},
    {44, ftTime, aftTime, ftTime},
    {45, ftDateTime, aftDateTime, ftDateTime},
    {46, ftTimeStamp, aftTimeStamp, ftTimeStamp},
    {47, ftBlob, aftBlob, ftBlob},
    {48, ftParadoxOle, aftBlob, ftBlob},
    {49, ftTypedBinary, aftBlob, ftBlob},
    {50, ftDBaseOle, aftBlob, ftBlob},
    {51, ftGraphic, aftGraphic, ftGraphic},
    {52, ftMemo, aftMemo, ftMemo},
    {53, ftMemo, aftMemo, ftMemo},
    {54, ftFmtMemo, aftFormattedMemo, ftFmtMemo},
    {55, ftWideMemo, aftWideMemo, ftWideMemo},
    {56, ftWideMemo, aftWideMemo, ftWideMemo},
    {57, ftGuid, aftChar, ftFixedChar},
    {58, ftBytes, aftBytes, ftBytes},
    {59, ftVarBytes, aftVarBytes, ftVarBytes},
    // Rows 26 to 32 (but 29), 34 and 36 from the engine's side.
    {0, ftUnknown, aftAutoIncShortint, ftAutoInc},
    {0, ftUnknown, aftAutoIncSmallint, ftAutoInc},
    {0, ftUnknown, aftAutoIncInteger, ftAutoInc},
    {0, ftUnknown, aftAutoIncLargeint, ftLargeint},
    {0, ftUnknown, aftAutoIncByte, ftAutoInc},
    {0, ftUnknown, aftAutoIncWord, ftAutoInc},
    {0, ftUnknown, aftAutoIncCardinal, ftAutoInc},
    {0, ftUnknown, aftSingle, ftFloat},
    {0, ftUnknown, aftExtended, ftFloat},
};

// Tells which framework types the test gives a length of 12. ftGuid is left out on purpose: it is
// added with size 0 and the conversion itself supplies its length.
bool IsSized(TFieldType type) {
  return type == ftFixedChar || type == ftString || type == ftWideString || type == ftFixedWideChar ||
         type == ftBytes || type == ftVarBytes;
}

// Every type row through framework -> component -> engine table -> component
// -> framework: type, size and required flag (a NOT NULL constraint in the
// table, found again by its column's object id).
TEST_F(DefinitionConversionsTest, TypeRowsTravelByTheFirstMatchingRow) {
  TFieldDefs framework(nullptr);
  std::vector<const TTypeRow*> rows;
  for (const TTypeRow& row : kTypeRows) {
    if (row.Row != 0) {
      // The arguments are evaluated before Add runs, so both counts are the new field's own index.
      // The field at index 7 is named F7 and is required, because 7 % 2 is 1; the one at index 2
      // is F2 and optional.
      framework.Add(u"F" + Utf8ToWide(std::to_string(framework.Count())), row.In, IsSized(row.In) ? 12 : 0,
                    framework.Count() % 2 == 1);
    }
  }
  TVLRAdvFieldDefs adv;
  FieldDefsToAdvFieldDefs(framework, adv);
  for (const TTypeRow& row : kTypeRows) {
    // These rows have no framework type to start from, so they join only at the component stage.
    // The 59 numbered rows take indexes 0 to 58, and these nine follow as 59 to 67, continuing the
    // same naming and odd-is-required pattern.
    if (row.Row == 0) adv.Add(u"F" + Utf8ToWide(std::to_string(adv.Count())), row.Advanced, 0, adv.Count() % 2 == 1);
  }
  // Index i in this list must describe field i of the converted lists. That holds only while the
  // entries with Row 0 stand at the end of kTypeRows; a numbered row placed after them would shift
  // the fields against their expectations.
  for (const TTypeRow& row : kTypeRows) rows.push_back(&row);

  TVLRIndexDefs no_indexes;
  CreateTable(u"Types", adv, no_indexes);
  auto table = Open(u"Types");
  const TVLRFieldDefs& stored = (*table)->FieldDefs();
  TVLRAdvFieldDefs adv_back;
  EngineDefsToAdvFieldDefs(stored, stored, (*table)->ConstraintDefs(), adv_back);
  TFieldDefs framework_back(nullptr), framework_direct(nullptr);
  AdvFieldDefsToFieldDefs(adv_back, framework_back);
  // A second route from the table to the framework that skips the component definitions. The loop
  // below holds both results to the same name, type, size and required flag, so the two routes
  // cannot drift apart unnoticed.
  EngineDefsToFieldDefs(stored, (*table)->ConstraintDefs(), framework_direct);
  TVLRFieldDefs engine_only;
  FieldDefsToEngineFieldDefs(framework, engine_only);

  ASSERT_EQ(framework_back.Count(), static_cast<int32_t>(rows.size()));
  ASSERT_EQ(framework_direct.Count(), framework_back.Count());
  for (int32_t i = 0; i < framework_back.Count(); ++i) {
    const TTypeRow& row = *rows[static_cast<size_t>(i)];
    SCOPED_TRACE(testing::Message() << "row " << row.Row << ", field " << i);
    // A GUID field went in with size 0 but comes back as a character column of 38. The entries
    // with Row 0 have ftUnknown as In, so they fall through to size 0.
    const int32_t size = row.In == ftGuid ? 38 : IsSized(row.In) ? 12 : 0;
    const bool required = i % 2 == 1;
    EXPECT_EQ(adv_back.Defs(i).DataType, row.Advanced);
    EXPECT_EQ(adv_back.Defs(i).Size, size);
    for (const TFieldDefs* back : {&framework_back, &framework_direct}) {
      EXPECT_EQ((*back)[i].Name, u"F" + Utf8ToWide(std::to_string(i)));
      EXPECT_EQ((*back)[i].DataType, row.Out);
      EXPECT_EQ((*back)[i].Size, size);
      EXPECT_EQ((*back)[i].Required, required);
    }
    // engine_only was made from the framework list alone and has just the 59 numbered fields.
    // Without this check GetDef would be asked for indexes 59 to 67, which it does not hold.
    if (row.Row != 0) {
      EXPECT_EQ(engine_only.GetDef(i)->AdvancedFieldType(), row.Advanced);
      EXPECT_EQ(engine_only.GetDef(i)->FieldSize(), size);
    }
  }

  // framework -> engine -> component -> framework, without a table between:
  // the same types and sizes; no constraint, so nothing required.
  TVLRAdvFieldDefs adv_from_engine;
  EngineDefsToAdvFieldDefs(engine_only, engine_only, TVLRConstraintDefs(), adv_from_engine);
  TFieldDefs framework_round(nullptr);
  AdvFieldDefsToFieldDefs(adv_from_engine, framework_round);
  ASSERT_EQ(framework_round.Count(), framework.Count());
  for (int32_t i = 0; i < framework_round.Count(); ++i) {
    const TTypeRow& row = *rows[static_cast<size_t>(i)];
    SCOPED_TRACE(testing::Message() << "engine only, row " << row.Row);
    EXPECT_EQ(adv_from_engine.Defs(i).DataType, row.Advanced);
    EXPECT_EQ(framework_round[i].DataType, row.Out);
    EXPECT_EQ(framework_round[i].Size, row.In == ftGuid ? 38 : IsSized(row.In) ? 12 : 0);
    EXPECT_FALSE(framework_round[i].Required);
  }
}

// The component's compression names map one to one onto the engine's both
// ways; a byte outside either enumeration is no compression.
TEST_F(DefinitionConversionsTest, CompressionAlgorithmsMapOneToOne) {
  const struct {
    TCompressionAlgorithm Component;
    TVLRCompressionAlgorithm Engine;
  } cases[] = {{caNone, acaNone}, {caZLIB, acaZLIB}, {caBZIP, acaBZIP}, {caPPM, acaPPM}};
  TVLRAdvFieldDefs adv;
  for (const auto& c : cases) adv.Add(u"B" + Utf8ToWide(std::to_string(adv.Count())), aftBlob, 0, false)
                                  .BlobCompressionAlgorithm = c.Component;
  // The value 7 matches no enumerator, so the field at index 4 exercises the fallback on the way
  // into the engine: it must arrive there as acaNone.
  adv.Add(u"Odd", aftBlob, 0, false).BlobCompressionAlgorithm = static_cast<TCompressionAlgorithm>(7);
  TVLRFieldDefs fields;
  TVLRIndexDefs no_indexes;
  TVLRConstraintDefs constraints;
  AdvFieldDefsToEngineDefs(adv, fields, no_indexes, constraints, true);
  // Set after the forward conversion, so that the way back also meets an unknown value. This
  // replaces what field 3 got from caPPM, which is why the loop treats index 3 apart: 9 on the
  // engine side and caNone on the component side. The caPPM round trip is checked by the Note
  // column in the settings test.
  fields.GetDef(3)->SetBLOBCompressionAlgorithm(static_cast<TVLRCompressionAlgorithm>(9));
  TVLRAdvFieldDefs back;
  EngineDefsToAdvFieldDefs(fields, fields, constraints, back);
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fields.GetDef(i)->BLOBCompressionAlgorithm(), i == 3 ? 9 : cases[i].Engine);
    EXPECT_EQ(back.Defs(i).BlobCompressionAlgorithm, i == 3 ? caNone : cases[i].Component);
  }
  EXPECT_EQ(fields.GetDef(4)->BLOBCompressionAlgorithm(), acaNone);
}

// Defaults, limits, auto-increment sequences and BLOB settings go into the
// table as field settings and NOT NULL and CHECK constraints, and come back.
TEST_F(DefinitionConversionsTest, ColumnSettingsComeBackFromTheTable) {
  TVLRAdvFieldDefs adv;
  // Each reference returned by Add is finished with before the next Add, so the test does not
  // depend on references staying valid while the list grows. Keep that order when adding columns.
  TVLRAdvFieldDef& qty = adv.Add(u"Qty", aftInteger, 0, true);
  qty.MinValue().SetAsInteger(1);
  qty.MaxValue().SetAsInteger(100);
  TVLRAdvFieldDef& price = adv.Add(u"Price", aftInteger, 0, false);
  price.MinValue().SetAsInteger(-7);  // no maximum
  price.DefaultValue().SetAsInteger(3);
  TVLRAdvFieldDef& seq = adv.Add(u"Seq", aftAutoIncLargeint, 0, false);
  // The sequence settings all differ from one another, and the increment and minimum are negative,
  // so a value copied into the wrong setting or stripped of its sign fails a check below.
  seq.AutoincIncrement = -2;
  seq.AutoincInitialValue = 1000;
  seq.AutoincMinValue = -50;
  seq.AutoincMaxValue = 5000;
  seq.AutoincCycled = true;
  TVLRAdvFieldDef& doc = adv.Add(u"Doc", aftBlob, 0, false);
  doc.BlobCompressionAlgorithm = caZLIB;
  doc.BlobCompressionMode = 6;
  doc.BlobBlockSize = 4096;
  TVLRAdvFieldDef& note = adv.Add(u"Note", aftMemo, 0, false);
  note.BlobCompressionAlgorithm = caPPM;
  note.BlobCompressionMode = 9;
  note.BlobBlockSize = 8192;
  adv.Add(u"Label", aftWideString, 0, false);
  adv.Add(u"Code", aftChar, -3, false);
  adv.Add(u"City", aftString, 0, false);
  adv.Add(u"Initial", aftWideChar, 0, false);
  adv.Add(u"Raw", aftBytes, 4, false);

  TVLRFieldDefs fields;
  TVLRIndexDefs no_indexes;
  TVLRConstraintDefs constraints;
  // This result serves only the checks on sizes and on the empty constraint list. CreateTable
  // converts adv afresh with constraints included, so the limits and the NOT NULL of Qty still
  // reach the table.
  AdvFieldDefsToEngineDefs(adv, fields, no_indexes, constraints, true);
  EXPECT_EQ(constraints.Count(), 0);  // fields only
  // A text column without a size (none, or below 1) gets 20 characters; a
  // large object, a text one included, keeps none; other sizes stay.
  const struct {
    // Field is the column's position in adv. Code, at 6, asked for -3 and gets 20; Raw, at 9,
    // asked for 4 and keeps it; Note, at 4, is a memo and stays at 0. The same list is checked
    // again after the trip through the table.
    int32_t Field;
    int32_t Size;
  } sizes[] = {{0, 0}, {3, 0}, {4, 0}, {5, 20}, {6, 20}, {7, 20}, {8, 20}, {9, 4}};
  for (const auto& c : sizes) EXPECT_EQ(fields.GetDef(c.Field)->FieldSize(), c.Size) << c.Field;

  CreateTable(u"Settings", adv, no_indexes);
  auto table = Open(u"Settings");
  TVLRAdvFieldDefs back;
  EngineDefsToAdvFieldDefs((*table)->FieldDefs(), (*table)->FieldDefs(), (*table)->ConstraintDefs(), back);
  ASSERT_EQ(back.Count(), adv.Count());
  EXPECT_TRUE(back.Defs(0).Required);
  EXPECT_EQ(back.Defs(0).MinValue().GetAsInteger(), 1);
  EXPECT_EQ(back.Defs(0).MaxValue().GetAsInteger(), 100);
  EXPECT_TRUE(back.Defs(0).DefaultValue().IsNull());
  EXPECT_FALSE(back.Defs(1).Required);
  EXPECT_EQ(back.Defs(1).MinValue().GetAsInteger(), -7);
  EXPECT_TRUE(back.Defs(1).MaxValue().IsNull());
  EXPECT_EQ(back.Defs(1).DefaultValue().GetAsInteger(), 3);
  EXPECT_EQ(back.Defs(2).AutoincIncrement, -2);
  EXPECT_EQ(back.Defs(2).AutoincInitialValue, 1000);
  EXPECT_EQ(back.Defs(2).AutoincMinValue, -50);
  EXPECT_EQ(back.Defs(2).AutoincMaxValue, 5000);
  EXPECT_TRUE(back.Defs(2).AutoincCycled);
  EXPECT_EQ(back.Defs(3).BlobCompressionAlgorithm, caZLIB);
  EXPECT_EQ(back.Defs(3).BlobCompressionMode, 6);
  EXPECT_EQ(back.Defs(3).BlobBlockSize, 4096);
  EXPECT_EQ(back.Defs(4).BlobCompressionAlgorithm, caPPM);
  EXPECT_EQ(back.Defs(4).BlobCompressionMode, 9);
  EXPECT_EQ(back.Defs(4).BlobBlockSize, 8192);
  for (const auto& c : sizes) EXPECT_EQ(back.Defs(c.Field).Size, c.Size) << c.Field;
  // The table enforces what came through: the limits, NOT NULL, the
  // default.
  components_test::TTableCursor& rows = *table;
  // The last list pairs a column index with an integer, and 0 means the row was accepted. Qty 50
  // lies within 1 to 100, and Price is left out, so the next line must read its default of 3.
  EXPECT_EQ(rows.Insert({}, {}, {{0, 50}}), 0);
  EXPECT_EQ(rows.Integer(1), 3);
  // Each refused insert breaks one rule and returns -8. Here Qty 500 is above 100; next, Qty 5 is
  // fine but Price -10 is below -7; last, Price 3 is fine but Qty is missing and may not be null.
  EXPECT_EQ(rows.Insert({}, {}, {{0, 500}}), -8);
  EXPECT_EQ(rows.Insert({}, {}, {{0, 5}, {1, -10}}), -8);
  EXPECT_EQ(rows.Insert({}, {}, {{1, 3}}), -8);
}

struct TIndexCase {
  const char* Name;
  const char16_t* Fields;
  const char16_t* DescFields;
  const char16_t* CaseInsFields;
  TIndexOptions Options;
  // Per column of Name;City;Zip (or ID, or Code): 'd' descending, 'i'
  // case-insensitive, 'b' both, '-' neither.
  const char* Columns;
  // What the framework definition reads once the index is stored.
  const char16_t* FieldsBack;
  const char16_t* DescBack;
  const char16_t* CaseInsBack;
};

// An option without a list covers every column; a list limits it to the named columns and works
// even when the option is absent. In "both", City;Name has Name as its descending list and no case
// list, so City is only case-insensitive and Name is both: "ib". Lists match without regard to
// case and come back in the field's own spelling, as "city" returns as City.
const TIndexCase kIndexCases[] = {
    {"Name,City", u"Name,City", u"", u"", {}, "--", u"Name;City", u"", u""},
    {"ixDescending, no list", u"Name;City", u"", u"", {ixDescending}, "dd", u"Name;City", u"Name;City", u""},
    {"ixDescending, a list", u"Name;City;Zip", u"city", u"", {ixDescending}, "-d-", u"Name;City;Zip", u"City", u""},
    {"a list without the option", u"Name; City", u"Name", u"", {}, "d-", u"Name;City", u"Name", u""},
    {"ixCaseInsensitive, no list", u"Name;City", u"", u"", {ixCaseInsensitive}, "ii", u"Name;City", u"", u"Name;City"},
    {"ixCaseInsensitive, a list", u"Zip,Name", u"", u"ZIP", {ixCaseInsensitive}, "i-", u"Zip;Name", u"", u"Zip"},
    {"both", u"City;Name", u"Name", u"", {ixDescending, ixCaseInsensitive}, "ib", u"City;Name", u"Name",
     u"City;Name"},
    {"primary", u"ID", u"", u"", {ixPrimary, ixUnique}, "-", u"ID", u"", u""},
    {"unique", u"Code", u"", u"", {ixUnique}, "-", u"Code", u"", u""},
};

// Framework indexes become engine indexes with their columns' order and
// case rules, a table keeps them (the primary and unique ones with their
// constraints), and the framework reads the lists back.
TEST_F(DefinitionConversionsTest, IndexOptionsKeepTheirLists) {
  TFieldDefs framework(nullptr);
  framework.Add(u"ID", ftInteger);
  framework.Add(u"Code", ftString, 8);
  framework.Add(u"Name", ftString, 20);
  TVLRAdvFieldDefs adv;
  FieldDefsToAdvFieldDefs(framework, adv);
  // City and Zip are known to the component definitions only.
  adv.Add(u"City", aftString, 20, false);
  adv.Add(u"Zip", aftString, 8, false);
  TIndexDefs indexes(nullptr);
  for (const TIndexCase& c : kIndexCases) {
    TIndexDef& def = indexes.Add(Utf8ToWide(c.Name), c.Fields, c.Options);
    def.DescFields = c.DescFields;
    def.CaseInsFields = c.CaseInsFields;
  }
  TVLRIndexDefs engine_indexes;
  IndexDefsToEngineIndexDefs(indexes, engine_indexes, &framework, &adv);
  CreateTable(u"Indexed", adv, engine_indexes);
  auto table = Open(u"Indexed");
  TIndexDefs back(nullptr);
  EngineIndexDefsToIndexDefs((*table)->IndexDefs(), back);

  for (const TIndexCase& c : kIndexCases) {
    SCOPED_TRACE(c.Name);
    // engine is the definition straight from the conversion, while back holds what the table
    // stored and the framework read again. Checking both shows on which side of the table a
    // difference arose.
    const TVLRIndexDef* engine = engine_indexes.GetIndexDefByName(Utf8ToWide(c.Name));
    ASSERT_NE(engine, nullptr);
    // Must stop the test on a mismatch, because the loop below indexes c.Columns by column number.
    // The flags follow the index's own column order: for "Zip,Name" the first character belongs to
    // Zip.
    ASSERT_EQ(engine->ColumnCount(), static_cast<int32_t>(std::string(c.Columns).size()));
    for (int32_t i = 0; i < engine->ColumnCount(); ++i) {
      const char flags = c.Columns[i];
      EXPECT_EQ(engine->GetIndexColumn(i).Descending(), flags == 'd' || flags == 'b') << i;
      EXPECT_EQ(engine->GetIndexColumn(i).CaseInsensitive(), flags == 'i' || flags == 'b') << i;
    }
    EXPECT_EQ(engine->Primary(), c.Options.Contains(ixPrimary));
    EXPECT_EQ(engine->Unique(), c.Options.Contains(ixUnique));
    // Looked up by name, so the test does not rely on the order in which the table lists its
    // indexes.
    const int32_t at = back.IndexOf(Utf8ToWide(c.Name));
    ASSERT_GE(at, 0);
    EXPECT_EQ(back[at].Fields, c.FieldsBack);
    EXPECT_EQ(back[at].DescFields, c.DescBack);
    EXPECT_EQ(back[at].CaseInsFields, c.CaseInsBack);
    // Only the key options return as options. ixDescending and ixCaseInsensitive come back as
    // column lists instead, so a case that set them still expects an empty option set here.
    TIndexOptions keys;
    if (c.Options.Contains(ixPrimary)) keys.Include(ixPrimary);
    if (c.Options.Contains(ixUnique)) keys.Include(ixUnique);
    EXPECT_EQ(back[at].Options, keys);
  }
  // The keys became the table's constraints; the other indexes made none.
  TVLRConstraintDefs& constraints = (*table)->ConstraintDefs();
  int32_t key_constraints = 0;
  for (int32_t i = 0; i < constraints.Count(); ++i) {
    const TVLRConstraintType type = constraints.GetDef(i)->ConstraintType();
    if (type == ctPK || type == ctUnique) ++key_constraints;
  }
  // One constraint for each key index. The "primary" case carries both ixPrimary and ixUnique yet
  // yields a single ctPK, not a ctUnique besides.
  EXPECT_EQ(key_constraints, 2);
  TVLRConstraintDefs direct;
  // An index that is neither primary nor unique has no constraint form: the conversion returns
  // null and leaves the target list untouched, so callers must allow for null.
  EXPECT_EQ(IndexDefToConstraintDef(*engine_indexes.GetIndexDefByName(u"both"), direct), nullptr);
  EXPECT_EQ(direct.Count(), 0);
  // A key's constraint is found under the name of the index it came from.
  const auto* primary = dynamic_cast<const TVLRConstraintDefPrimary*>(constraints.GetDefByName(u"primary"));
  const auto* unique = dynamic_cast<const TVLRConstraintDefUnique*>(constraints.GetDefByName(u"unique"));
  ASSERT_NE(primary, nullptr);
  ASSERT_NE(unique, nullptr);
  EXPECT_EQ(primary->ConstraintType(), ctPK);
  EXPECT_EQ(unique->ConstraintType(), ctUnique);
  ASSERT_EQ(unique->Columns.size(), 1u);
  EXPECT_EQ(unique->Columns[0].ColumnName, u"Code");
  components_test::TTableCursor& rows = *table;
  // The first list pairs a column index with text, here Code. The two inserts after this one each
  // repeat just one key value: ID 1 with a new code, then code "a" with a new ID. Each refusal
  // therefore points to one constraint.
  EXPECT_EQ(rows.Insert({{1, "a"}}, {}, {{0, 1}}), 0);
  EXPECT_EQ(rows.Insert({{1, "b"}}, {}, {{0, 1}}), -8);  // the primary key
  EXPECT_EQ(rows.Insert({{1, "a"}}, {}, {{0, 2}}), -8);  // the unique code
}

// Foreign keys become a child table's constraints (columns resolved by the
// table) and come back with their match types, actions and ";"-joined
// columns; the parent's action entries are no foreign keys of its own.
TEST_F(DefinitionConversionsTest, ForeignKeysComeBackFromTheTable) {
  TVLRAdvFieldDefs parent;
  parent.Add(u"ID", aftInteger, 0, true);
  parent.Add(u"Sub", aftInteger, 0, true);
  TVLRIndexDefs parent_indexes;
  {
    // Two columns, because each foreign key below refers to this table with two. The column count
    // is set before the columns are named, as GetIndexColumn needs the slots to exist, and the
    // list then takes ownership of the key. Parent must be created before Child, whose creation
    // records entries in it.
    auto key = std::make_unique<TVLRIndexDef>();
    key->SetName(u"PK_Parent");
    key->SetPrimary(true);
    key->SetUnique(true);
    key->SetColumnCount(2);
    key->GetIndexColumn(0).SetFieldName(u"ID");
    key->GetIndexColumn(1).SetFieldName(u"Sub");
    parent_indexes.Add(std::move(key));
  }
  CreateTable(u"Parent", parent, parent_indexes);

  TVLRAdvFieldDefs child;
  for (const char16_t* name : {u"CID", u"A", u"B", u"C", u"D"}) child.Add(name, aftInteger, 0, false);
  TVLRForeignKeyDefs keys;
  // The list is written with a comma and a space but comes back as "A;B". The three keys spell the
  // parent's name in different cases; the table resolves each of them, and each spelling comes
  // back as written.
  keys.Add(u"FK_ab", u"A, B", u"Parent", fkmtFull, fkaCascade, fkaSetNull);
  keys.Add(u"FK_cd", u"C;D", u"parent", fkmtPartial, fkaSetDefault, fkaNoAction);
  // The third key sets only its columns, name and referenced table, so it shows that untouched
  // match type and actions survive the table as fkmtDefault and fkaDefault.
  keys.AddForeignKeyDef().Columns = u"A,B";
  keys.Defs(2)->Name = u"FK_plain";
  keys.Defs(2)->ReferencedTableName = u"PARENT";
  TVLRIndexDefs no_indexes;
  CreateTable(u"Child", child, no_indexes, &keys);

  auto table = Open(u"Child");
  TVLRForeignKeyDefs back;
  // Must vanish, since the conversion below is called with true and clears the list first. Were it
  // kept, the count would be 4 and each expected key would sit one place too far along.
  back.Add(u"stale", u"X", u"T", fkmtDefault, fkaDefault, fkaDefault);
  ConstraintDefsToForeignKeyDefs((*table)->ConstraintDefs(), back, true);
  const struct {
    const char16_t* Name;
    const char16_t* Columns;
    const char16_t* Referenced;
    TVLRForeignKeyMatchType Match;
    TVLRForeignKeyAction Delete;
    TVLRForeignKeyAction Update;
  } expected[] = {
      {u"FK_ab", u"A;B", u"Parent", fkmtFull, fkaCascade, fkaSetNull},
      {u"FK_cd", u"C;D", u"parent", fkmtPartial, fkaSetDefault, fkaNoAction},
      {u"FK_plain", u"A;B", u"PARENT", fkmtDefault, fkaDefault, fkaDefault},
  };
  ASSERT_EQ(back.Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TVLRForeignKeyDef& def = *back.Defs(i);
    EXPECT_EQ(def.Name, expected[i].Name);
    EXPECT_EQ(def.Columns, expected[i].Columns);
    EXPECT_EQ(def.ReferencedTableName, expected[i].Referenced);
    EXPECT_EQ(def.MatchType, expected[i].Match);
    EXPECT_EQ(def.DeleteAction, expected[i].Delete);
    EXPECT_EQ(def.UpdateAction, expected[i].Update);
  }
  // Without clearing, the list grows.
  ConstraintDefsToForeignKeyDefs((*table)->ConstraintDefs(), back, false);
  // Three keys from the first call and the same three again: the conversion appends without
  // looking for duplicates.
  EXPECT_EQ(back.Count(), 6);
  // The parent holds the three action entries and its key, no foreign key.
  table.reset();
  auto parent_table = Open(u"Parent");
  TVLRForeignKeyDefs parent_keys;
  ConstraintDefsToForeignKeyDefs((*parent_table)->ConstraintDefs(), parent_keys, true);
  EXPECT_EQ(parent_keys.Count(), 0);
  TVLRAdvFieldDefs parent_back;
  EngineDefsToAdvFieldDefs((*parent_table)->FieldDefs(), (*parent_table)->FieldDefs(),
                           (*parent_table)->ConstraintDefs(), parent_back);
  // The field conversion also has to pass over the parent's action entries and still find the NOT
  // NULL on ID. An entry of a kind it did not know would end in error 30039 instead.
  EXPECT_TRUE(parent_back.Defs(0).Required);

  // The old name is compared without regard to case, so Parent, parent and PARENT are all renamed.
  // This works on the definition list alone; no table is touched.
  RenameReferencedTableInForeignKeys(u"PaReNt", u"Elder", keys);
  for (int32_t i = 0; i < keys.Count(); ++i) EXPECT_EQ(keys.Defs(i)->ReferencedTableName, u"Elder");
}

// A constraint of a kind the conversion does not know.
class TOddConstraint : public TVLRConstraintDef {
 public:
  TOddConstraint() : TVLRConstraintDef(static_cast<TVLRConstraintType>(9), 1) {}
};

TEST_F(DefinitionConversionsTest, FailuresCarryTheirCodes) {
  TFieldDefs framework(nullptr);
  framework.Add(u"Name", ftString, 10);
  TVLRAdvFieldDefs adv;
  adv.Add(u"City", aftString, 10, false);
  TVLRFieldDefs fields;
  fields.AddCreated()->SetName(u"Name");
  fields.GetDef(0)->SetFieldDefDataType(aftString, 10);
  // Constraints find their column by object id, not by name or position. The cases below use 7 to
  // hit this field and 99 to miss it.
  fields.GetDef(0)->SetObjectID(7);
  // Returns a body to be run later by Failure. The two field lists are captured by reference and
  // outlive the cases, but the parameters must be copied, since they are gone once this lambda
  // returns; the pointers refer to string literals and stay valid.
  const auto index = [&](const char16_t* name, const char16_t* field_list) {
    return [&framework, &adv, name, field_list] {
      TIndexDefs indexes(nullptr);
      indexes.Add(name, field_list, {});
      TVLRIndexDefs engine;
      IndexDefsToEngineIndexDefs(indexes, engine, &framework, &adv);
    };
  };
  // Takes a plain function pointer, so the lambdas passed in must capture nothing and must spell
  // out the base class pointer as their return type; AddCheck and AddNotNull would otherwise give
  // a type that does not match.
  const auto constraint = [&](TVLRConstraintDef* (*add)(TVLRConstraintDefs&), int32_t object_id) {
    return [&fields, add, object_id] {
      TVLRConstraintDefs constraints;
      TVLRConstraintDef* def = add(constraints);
      // Only column constraints have an object id to set. A null def, as the odd constraint's
      // lambda returns, also makes the cast give null, so nothing is set.
      if (auto* column = dynamic_cast<TVLRConstraintDefColumn*>(def)) column->SetColumnObjectID(object_id);
      TVLRAdvFieldDefs out;
      EngineDefsToAdvFieldDefs(fields, fields, constraints, out);
    };
  };
  const struct {
    const char* Name;
    std::function<void()> Body;
    // 0 marks a body that must succeed, and its message is then not checked. CHECK and NOT NULL
    // report a missing field in the same words, so only the codes 30031 and 30032 tell them apart.
    int32_t Code;
    const char* Message;
  } cases[] = {
      {"index without a name", index(u"", u"Name"), 20048, "Invalid index name ''"},
      {"index without fields", index(u"ix", u""), 20049, "Cannot find index field ''"},
      {"index over an unknown field", index(u"ix", u"Name;Nope"), 20050, "Cannot find index field 'Nope'"},
      {"index over both kinds of field", index(u"ix", u"name,CITY"), 0, ""},
      {"foreign key without columns",
       [] {
         TVLRForeignKeyDef def;
         def.Name = u"FK_x";
         def.ReferencedTableName = u"Parent";
         TVLRConstraintDefForeignKey key;
         ForeignKeyDefToConstraintDef(def, key);
       },
       11418,
       "Error - no columns specified in foreign key definition, key name = FK_x, reference table name = Parent"},
      {"CHECK on a field not there",
       constraint([](TVLRConstraintDefs& c) -> TVLRConstraintDef* { return c.AddCheck(); }, 99), 30031,
       "Field #99 not found"},
      {"NOT NULL on a field not there",
       constraint([](TVLRConstraintDefs& c) -> TVLRConstraintDef* { return c.AddNotNull(); }, 99), 30032,
       "Field #99 not found"},
      {"NOT NULL on the field",
       constraint([](TVLRConstraintDefs& c) -> TVLRConstraintDef* { return c.AddNotNull(); }, 7), 0, ""},
      {"unknown constraint kind",
       constraint(
           [](TVLRConstraintDefs& c) -> TVLRConstraintDef* {
             c.Add(std::make_unique<TOddConstraint>());
             return nullptr;
           },
           0),
       30039, "Not implemented yet"},
      {"framework type without a row",
       [] {
         TFieldDefs bcd(nullptr);
         // No row of the type table takes ftBCD, so the lookup fails, and the message quotes the
         // type's numeric value, 8.
         bcd.Add(u"Amount", ftBCD);
         TVLRAdvFieldDefs out;
         FieldDefsToAdvFieldDefs(bcd, out);
       },
       30289, "Unknown DataType: '8'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto [code, message] = Failure(c.Body);
    EXPECT_EQ(code, c.Code);
    if (c.Code != 0) {
      // The raised text ends with the code, for example "Field #99 not found - Native error:
      // 30031".
      EXPECT_EQ(message, std::string(c.Message) + " - Native error: " + std::to_string(c.Code));
    }
  }
}

// Needs no engine or session, hence no fixture. Blanks around a name are trimmed while those
// inside it stay, as in "One Name". An empty entry between two separators is kept, but a trailing
// separator adds none, and empty text gives an empty list.
TEST(DefinitionListsTest, FieldListsSplitAtSemicolonsAndCommas) {
  const struct {
    const char16_t* Text;
    std::vector<WideString> Names;
  } cases[] = {
      {u"Name,City", {u"Name", u"City"}},
      {u" Name ; City,Zip ", {u"Name", u"City", u"Zip"}},
      {u"Name;;City", {u"Name", u"", u"City"}},
      {u"Name;", {u"Name"}},
      {u"", {}},
      {u"One Name", {u"One Name"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    TVLRWideStringList list(0, 100, 10);
    // Shows that SplitFieldList replaces the list's contents: if it appended, this entry would
    // lead every result.
    list.Add(u"left over");
    SplitFieldList(list, c.Text);
    std::vector<WideString> names;
    for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list.GetStrings(i));
    EXPECT_EQ(names, c.Names);
  }
  TFieldDefs framework(nullptr);
  framework.Add(u"Straße", ftString, 10);
  // Names match without regard to case, and ß stands for itself: it equals ß in either spelling
  // but is not expanded, so "Strasse" is a different name.
  EXPECT_TRUE(FieldDefsHasName(framework, u"STRAßE"));
  EXPECT_TRUE(FieldDefsHasName(framework, u"straße"));
  EXPECT_FALSE(FieldDefsHasName(framework, u"Strasse"));
}

}  // namespace definition_conversions_test
}  // namespace vlr
