// What a data provider reads from a table component on the enciphered
// container: name and command text, key fields, the default order, the
// index list by options, and the range its parameters set.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "dbengine/components/vlr_table.h"
#include "platform/db/numeric_fields.h"
#include "platform/db/params.h"
#include "platform/db/string_fields.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"

namespace vlr {
namespace vlr_table_provider_test {

using namespace data_set_test;

// tblKeys (ID, Code, Name, Seq): indexes byName (not unique), code (unique,
// descending without regard to case), pk (primary on ID) and nameSeq
// (Name, then Seq descending), in this order.
class TableProviderTest : public ::testing::Test {
 protected:
  TableProviderTest() {
    std::unique_ptr<TVLRTable> table = NewTable(TPlace::Disk, u"tblKeys");
    table->FieldDefs().Add(u"ID", ftInteger, 0, true);
    table->FieldDefs().Add(u"Code", ftString, 10);
    table->FieldDefs().Add(u"Name", ftString, 10);
    table->FieldDefs().Add(u"Seq", ftInteger);
    table->IndexDefs().Add(u"byName", u"Name", {});
    TIndexDef& code = table->IndexDefs().Add(u"code", u"Code", {ixUnique, ixDescending, ixCaseInsensitive});
    code.DescFields = u"Code";
    code.CaseInsFields = u"Code";
    table->IndexDefs().Add(u"pk", u"ID", {ixPrimary, ixUnique});
    table->IndexDefs().Add(u"nameSeq", u"Name;Seq", {}).DescFields = u"Seq";
    table->CreateTable();
    table->Open();
    for (const auto& [id, code_value, name, seq] : std::vector<std::tuple<int32_t, const char16_t*, const char16_t*, int32_t>>{
             {1, u"c", u"x", 10}, {2, u"a", u"y", 20}, {3, u"b", u"x", 30}, {4, u"d", u"z", 40}}) {
      table->AppendRecord({Variant(id), Variant(WideString(code_value)), Variant(WideString(name)), Variant(seq)});
    }
  }

  // A closed table component on tblKeys with persistent fields of these
  // names only (none: default fields).
  static std::unique_ptr<TVLRTable> KeysTable(const std::vector<WideString>& field_names = {}) {
    std::unique_ptr<TVLRTable> table = NewTable(TPlace::Disk, u"tblKeys");
    for (const WideString& name : field_names) {
      TField* field = nullptr;
      if (name == u"ID" || name == u"Seq") {
        field = &table->CreateComponent<TIntegerField>();
      } else {
        auto& text = table->CreateComponent<TStringField>();
        text.SetSize(10);
        field = &text;
      }
      field->SetFieldName(name);
      field->SetDataSet(table.get());
    }
    return table;
  }

  static std::vector<int32_t> IDs(TDataSet& table) {
    std::vector<int32_t> ids;
    for (table.First(); !table.Eof(); table.Next()) ids.push_back(table.FieldByName(u"ID").AsInteger());
    return ids;
  }

  TContainerFixture fixture_;
};

TEST_F(TableProviderTest, TheCommandTextNamesTheTable) {
  std::unique_ptr<TVLRTable> table = KeysTable();
  EXPECT_EQ(table->PSGetTableName(), u"tblKeys");
  table->PSSetCommandText(u"");
  EXPECT_EQ(table->PSGetTableName(), u"tblKeys");
  table->PSSetCommandText(u"tblData");
  EXPECT_EQ(table->GetTableName(), u"tblData");
  EXPECT_EQ(table->PSGetTableName(), u"tblData");
}

TEST_F(TableProviderTest, KeyFieldsComeFromTheFirstUniqueIndexTheFieldsCover) {
  struct TCase {
    const char* Name;
    std::vector<WideString> Fields;  // persistent fields; none: default ones
    bool Open;
    const char* KeyFields;
  };
  const TCase cases[] = {
      {"closed, without field objects: any unique index", {}, false, "Code"},
      {"open with every field", {}, true, "Code"},
      {"the first unique index lacks its field", {u"ID", u"Name"}, true, "ID"},
      {"no unique index is covered", {u"Name", u"Seq"}, true, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TVLRTable> table = KeysTable(c.Fields);
    if (c.Open) table->Open();
    EXPECT_EQ(WideToUtf8(table->PSGetKeyFields()), c.KeyFields);
  }
  // The fields' provider flags come first.
  std::unique_ptr<TVLRTable> flagged = KeysTable();
  flagged->Open();
  flagged->FieldByName(u"Seq").ProviderFlags.Include(pfInKey);
  EXPECT_EQ(flagged->PSGetKeyFields(), u"Seq");
  // The player's content table is keyed by its entry names; a table that
  // does not exist has no key.
  EXPECT_EQ(OpenTable(components_test::kDataTable)->PSGetKeyFields(), u"ID");
  std::unique_ptr<TVLRTable> missing = NewTable(TPlace::Disk, u"tblMissing");
  EXPECT_EQ(missing->PSGetKeyFields(), u"");
}

TEST_F(TableProviderTest, TheDefaultOrderIsTheCurrentIndexElseThePrimaryElseAUniqueOne) {
  struct TCase {
    const char* Name;
    std::vector<WideString> Fields;
    const char16_t* IndexName;
    const char16_t* IndexFieldNames;
    const char* Order;  // name, fields, descending fields, case-insensitive fields; "" for none
  };
  const TCase cases[] = {
      {"the index named", {}, u"nameSeq", u"", "nameSeq|Name;Seq|Seq|"},
      {"the index of the field names", {}, u"", u"Code", "code|Code|Code|Code"},
      {"without an index: the primary one", {}, u"", u"", "pk|ID||"},
      {"the index named lacks a field", {u"ID", u"Name"}, u"nameSeq", u"", "pk|ID||"},
      {"no primary index is covered", {u"Code", u"Name"}, u"", u"", "code|Code|Code|Code"},
      {"the index named needs no key", {u"Name", u"Seq"}, u"byName", u"", "byName|Name||"},
      {"nothing at all", {u"Seq"}, u"", u"", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TVLRTable> table = KeysTable(c.Fields);
    if (*c.IndexName != 0) table->SetIndexName(c.IndexName);
    if (*c.IndexFieldNames != 0) table->SetIndexFieldNames(c.IndexFieldNames);
    table->Open();
    std::unique_ptr<TIndexDef> order = table->PSGetDefaultOrder();
    const WideString text =
        order ? order->Name + u"|" + order->Fields + u"|" + order->DescFields + u"|" + order->CaseInsFields : u"";
    EXPECT_EQ(WideToUtf8(text), c.Order);
    // A copy: the table's own definitions stay.
    if (order) {
      EXPECT_NE(&table->IndexDefs().Find(order->Name), order.get());
    }
  }
}

TEST_F(TableProviderTest, IndexesAreListedByTheirOptions) {
  std::unique_ptr<TVLRTable> table = KeysTable();
  auto names = [&](TIndexOptions types) {
    std::unique_ptr<TIndexDefs> defs = table->PSGetIndexDefs(types);
    std::vector<std::string> list;
    for (int32_t i = 0; i < defs->Count(); ++i) list.push_back(WideToUtf8((*defs)[i].Name));
    return list;
  };
  // Read for the question while the table is closed.
  EXPECT_EQ(names({}), (std::vector<std::string>{"byName", "code", "pk", "nameSeq"}));
  EXPECT_EQ(names({ixUnique}), (std::vector<std::string>{"code", "pk"}));
  EXPECT_EQ(names({ixPrimary}), (std::vector<std::string>{"pk"}));
  EXPECT_EQ(table->GetActive(), false);
}

TEST_F(TableProviderTest, ParametersSetARangeOfTheCurrentIndex) {
  std::unique_ptr<TVLRTable> table = KeysTable();
  table->SetIndexName(u"byName");
  TParams params;
  params.CreateParam(ftString, u"", ptInput).SetAsString(u"x");
  // The closed table opens, restricted to the key.
  table->PSSetParams(params);
  ASSERT_TRUE(table->GetActive());
  std::vector<int32_t> ids = IDs(*table);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 3}));
  // A named parameter gives the field of its name.
  params[0].Name = u"Name";
  params[0].SetAsString(u"z");
  table->PSSetParams(params);
  EXPECT_EQ(IDs(*table), (std::vector<int32_t>{4}));
  // Unnamed ones go to the index fields by position.
  table->SetIndexName(u"nameSeq");
  TParams both;
  both.CreateParam(ftString, u"", ptInput).SetAsString(u"x");
  both.CreateParam(ftInteger, u"", ptInput).SetAsInteger(30);
  table->PSSetParams(both);
  EXPECT_EQ(IDs(*table), (std::vector<int32_t>{3}));
  // No parameters: the range goes.
  table->PSSetParams(TParams());
  EXPECT_EQ(IDs(*table), (std::vector<int32_t>{3, 1, 2, 4}));
  // A closed table stays closed without parameters.
  table->Close();
  table->PSSetParams(TParams());
  EXPECT_FALSE(table->GetActive());
}

}  // namespace vlr_table_provider_test
}  // namespace vlr
