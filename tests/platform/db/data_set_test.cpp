// The dataset's services beside the random run: calculated and lookup
// fields, the master link moving its detail, events and error actions,
// windows that change while open, stored-form opening, definitions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/db/data_link.h"
#include "platform/db/data_source.h"
#include "platform/db/index_defs.h"
#include "platform/db/numeric_fields.h"
#include "platform/db/string_fields.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "tests/platform/db/support/test_memory_data_set.h"

namespace data_set_test {

// A link that asks for a window of a given size and writes each notification down as text, so a
// test can compare the whole sequence of callbacks and not just the state they lead to.
class TWindowLink : public TDataLink {
 public:
  explicit TWindowLink(int32_t count) { SetBufferCount(count); }
  std::vector<std::string> Heard;

 protected:
  void ActiveChanged() override { Heard.push_back(Active() ? "active" : "inactive"); }
  void EditingChanged() override { Heard.push_back(Editing() ? "editing" : "browsing"); }
  void DataSetChanged() override { Heard.push_back("changed"); }
  void DataSetScrolled(int32_t distance) override { Heard.push_back("scrolled " + std::to_string(distance)); }
  // A null field means the record as a whole changed and is logged as "record"; a single field
  // gives, say, "field N". The name is narrowed character by character, so the log suits ASCII
  // names only.
  void RecordChanged(TField* field) override {
    Heard.push_back(field != nullptr ? "field " + std::string(field->FieldName().begin(), field->FieldName().end())
                                     : "record");
  }
};

using TColumns = std::vector<TTestMemoryDataSet::TColumn>;

// The dataset must be open. Appending leaves the cursor on the last row, so it goes back to the
// first and callers can walk from there at once.
void AddRows(TTestMemoryDataSet& data, const std::vector<std::vector<Variant>>& rows) {
  for (const auto& row : rows) data.AppendRecord(row);
  data.First();
}

// Persistent fields: two data fields, a calculated total and a lookup of
// the product's title; the calculation runs for every record read, and at
// once for a changed data field while editing.
TEST(DataSetTest, CalculatedAndLookupFieldsFollowTheRecord) {
  TTestMemoryDataSet products({{u"ID", ftInteger}, {u"Title", ftString, 12}});
  products.Open();
  AddRows(products, {{Variant(1), Variant(WideString(u"pen"))}, {Variant(2), Variant(WideString(u"ink"))}});

  // The columns hold neither a total nor a title. Those two exist only as fields, so their values
  // have to come from the calculation and the lookup.
  TTestMemoryDataSet orders({{u"Qty", ftInteger}, {u"Price", ftFloat}, {u"Product", ftInteger}});
  auto& qty = orders.CreateComponent<TIntegerField>();
  qty.SetFieldName(u"Qty");
  qty.SetDataSet(&orders);
  auto& price = orders.CreateComponent<TFloatField>();
  price.SetFieldName(u"Price");
  price.SetDataSet(&orders);
  auto& product = orders.CreateComponent<TIntegerField>();
  product.SetFieldName(u"Product");
  product.SetDataSet(&orders);
  auto& total = orders.CreateComponent<TFloatField>();
  total.SetFieldName(u"Total");
  // No column is called Total. As a calculated field it binds without one, which is why its field
  // number is -1 after the open.
  total.SetFieldKind(fkCalculated);
  total.SetDataSet(&orders);
  auto& title = orders.CreateComponent<TStringField>();
  title.SetSize(12);
  title.SetFieldName(u"Title");
  title.SetFieldKind(fkLookup);
  title.SetDataSet(&orders);

  // An incomplete lookup cannot be bound.
  EXPECT_THROW(orders.Open(), EDatabaseError);
  EXPECT_FALSE(orders.GetActive());
  // The lookup takes the order's Product, finds the products row whose ID equals it and reads that
  // row's Title: 2 gives "ink". With these four set, the same open that just failed succeeds.
  title.LookupDataSet = &products;
  title.KeyFields = u"Product";
  title.LookupKeyFields = u"ID";
  title.LookupResultField = u"Title";

  int calculations = 0;
  // Writes Total while the dataset is only browsing, which a calculated field allows during this
  // event. The counter lets the test see how often a change triggers the calculation.
  orders.OnCalcFields = [&](TDataSet& data) {
    ++calculations;
    data.FieldByName(u"Total").SetAsFloat(data.FieldByName(u"Qty").AsInteger() * data.FieldByName(u"Price").AsFloat());
  };
  TDataSource source;
  // Three buffers hold all three orders at once, so each record needs its own calculated values
  // beside its data.
  TWindowLink link(3);
  source.SetDataSet(&orders);
  link.SetDataSource(&source);
  orders.Open();
  // The fields were there before the open, so the dataset made none of its own.
  EXPECT_FALSE(orders.DefaultFields());
  EXPECT_EQ(total.FieldNo(), -1);
  EXPECT_EQ(title.Offset(), total.DataSize() + 1);  // after the total's present byte and value
  AddRows(orders, {{Variant(2), Variant(1.5), Variant(1)},
                   {Variant(3), Variant(2.0), Variant(2)},
                   {Variant(4), Variant(0.5), Variant(9)}});

  // The sums are 2 * 1.5, 3 * 2.0 and 4 * 0.5. The third order names product 9, which is not in
  // products, so its title reads as empty text.
  const std::vector<std::pair<double, WideString>> expected = {{3.0, u"pen"}, {6.0, u"ink"}, {2.0, u""}};
  for (const auto& [sum, name] : expected) {
    EXPECT_EQ(total.AsFloat(), sum);
    EXPECT_EQ(title.AsString(), name);
    orders.Next();
  }
  // The loop's last step runs past the end, but the cursor stays on the third order, so this still
  // reads that order's title. Null is checked apart because empty text alone would not prove it.
  EXPECT_TRUE(title.IsNull());  // product 9 has no title

  orders.First();
  orders.Edit();
  // Opening and scrolling have already run the calculation, so the count restarts to cover just
  // the next assignment: one changed field, one calculation, 10 * 1.5 = 15.
  calculations = 0;
  qty.SetAsInteger(10);
  EXPECT_EQ(calculations, 1);
  EXPECT_EQ(total.AsFloat(), 15.0);
  // Changing the key field moves the lookup at once, before the record is posted.
  product.SetAsInteger(2);
  EXPECT_EQ(title.AsString(), u"ink");
  // With automatic calculation off, the new quantity leaves the old total of 15 standing. Posting
  // calculates again and gives 1 * 1.5 = 1.5.
  orders.AutoCalcFields = false;
  qty.SetAsInteger(1);
  EXPECT_EQ(total.AsFloat(), 15.0);
  orders.Post();
  EXPECT_EQ(total.AsFloat(), 1.5);
}

// Each case makes a field before a dataset with one integer column is opened. Names and types are
// matched at the open, so a misfit is reported there and not when the field is made.
TEST(DataSetTest, FieldBindingChecksNamesAndTypes) {
  struct TCase {
    const char* Name;
    TFieldType FieldType;
    const char16_t* FieldName;
    bool Binds;
  };
  const std::vector<TCase> cases = {
      {"same type", ftInteger, u"N", true},
      {"name in another case", ftInteger, u"n", true},
      {"auto-increment field on an integer column", ftAutoInc, u"N", true},
      {"text field on an integer column", ftString, u"N", false},
      {"no such column", ftInteger, u"M", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestMemoryDataSet data({{u"N", ftInteger}});
    TFieldDef def;
    def.Name = c.FieldName;
    def.DataType = c.FieldType;
    def.Size = c.FieldType == ftString ? 4 : 0;
    // No owner is passed, so the dataset itself becomes the field's owner.
    TField& field = def.CreateField(data);
    EXPECT_EQ(field.GetOwner(), &data);
    if (c.Binds) {
      data.Open();
      // Field numbers count from 1, so the only column is number 1.
      EXPECT_EQ(field.FieldNo(), 1);
    } else {
      EXPECT_THROW(data.Open(), EDatabaseError);
    }
  }
  TTestMemoryDataSet data({{u"ID", ftInteger}});
  data.Open();
  // The player reads the column "ID" as "Id".
  EXPECT_EQ(&data.FieldByName(u"Id"), data.FindField(u"id"));
  EXPECT_EQ(data.FindField(u"none"), nullptr);
  // The message is checked as well as the type, which EXPECT_THROW cannot do. FAIL is reached only
  // if the look-up does not throw.
  try {
    data.FieldByName(u"none");
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), u"Field 'none' not found");
  }
  EXPECT_THROW(data.FieldByName(u"ID").SetFieldName(u"X"), EDatabaseError);  // open dataset
}

// Look-ups by name answer as a walk of the fields in their order with the
// locale's rule would, through renames, removals and names beyond ASCII
// (which the locale may match to other spellings, or to names with
// characters it ignores); a second field of one name is refused.
TEST(DataSetTest, FieldsAreFoundByNameAsAWalkOfThemFindsThem) {
  TTestMemoryDataSet data({});
  // Owns the fields in place of the dataset, so a step can free one through it. It is declared
  // after the dataset and so is destroyed first, while the dataset its fields belong to still
  // exists.
  TComponent owner;
  // The reference answer: the first field in list order whose name matches by the locale's rule.
  // FindField must agree with it for each probe after each step.
  auto walk = [&](WideStringView name) -> TField* {
    for (int32_t i = 0; i < data.FieldCount(); ++i) {
      if (AnsiSameText(data.Fields()[i]->FieldName(), name)) return data.Fields()[i];
    }
    return nullptr;
  };
  auto add = [&](const char16_t* name) {
    // Whether a name is taken is asked of the walk before the field is made, because the locale
    // decides which spellings are equal. Empty names are exempt, so several unnamed fields can
    // stand side by side.
    const bool taken = name[0] != 0 && walk(name) != nullptr;
    TFieldDef def;
    def.Name = name;
    def.DataType = ftInteger;
    if (taken) {
      EXPECT_THROW(def.CreateField(data, &owner), EDatabaseError) << WideToUtf8(name);
    } else {
      TField& field = def.CreateField(data, &owner);
      EXPECT_EQ(&field, data.Fields()[data.FieldCount() - 1]) << WideToUtf8(name);
    }
  };
  auto rename = [&](const char16_t* from, const char16_t* to) {
    TField& field = data.FieldByName(from);
    const TField* other = walk(to);
    // A field may take its own name in another case: for "name" to "NAME" the walk finds the field
    // itself. Only a match on a different field must be refused.
    if (other != nullptr && other != &field) {
      EXPECT_THROW(field.SetFieldName(to), EDatabaseError) << WideToUtf8(to);
    } else {
      field.SetFieldName(to);
    }
  };
  // Every field the name finds.
  auto remove = [&](const char16_t* name) {
    while (TField* field = walk(name)) owner.RemoveComponent(field).reset();
  };
  struct TStep {
    const char* Name;
    std::function<void()> Change;
  };
  // The steps build on each other and their order matters. For instance, ID can become Name only
  // after the old NAME field has been removed.
  const std::vector<TStep> steps = {
      {"three fields", [&] { add(u"ID"); add(u"Name"); add(u"Amount"); }},
      {"a name in another case", [&] { rename(u"name", u"NAME"); }},
      {"a new name", [&] { rename(u"Amount", u"Total"); }},
      {"a second field of a name", [&] { add(u"total"); }},
      {"a field renamed to another's name", [&] { rename(u"ID", u"tOTAL"); }},
      {"a field removed", [&] { remove(u"NAME"); }},
      {"its name taken again", [&] { rename(u"ID", u"Name"); }},
      {"a name beyond ASCII", [&] { add(u"Größe"); }},
      {"its other spellings", [&] { add(u"GRÖSSE"); add(u"grösse"); }},
      {"a name with a control character", [&] { add(u"X\u0001Y"); add(u"XY"); }},
      {"two empty names", [&] { add(u""); add(u""); }},
      {"the names beyond ASCII removed", [&] {
         // Some of these may have been refused earlier or may match one another, so a name can
         // find nothing by its turn; the removal loop then simply ends.
         for (const char16_t* name : {u"Größe", u"GRÖSSE", u"grösse", u"X\u0001Y", u"XY"}) remove(name);
       }},
      {"the empty names removed", [&] { remove(u""); }},
      {"the last name renamed beyond ASCII and back", [&] { rename(u"Total", u"Tötal"); rename(u"Tötal", u"total"); }},
  };
  // A mix of present names, other cases, names renamed away or removed, a trailing blank, the
  // empty name and one that never exists.
  const std::vector<const char16_t*> probes = {u"id",     u"ID",     u"Name", u"NAME ", u"amount", u"total",
                                               u"TOTAL",  u"größe",  u"GRÖSSE", u"XY",  u"x\u0001y", u"",
                                               u"Tötal",  u"none"};
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Change();
    // All the probes run again after each step, so an entry left behind by a rename or removal
    // shows up: once Amount has become Total, "amount" must find nothing.
    for (const char16_t* probe : probes) EXPECT_EQ(data.FindField(probe), walk(probe)) << WideToUtf8(probe);
  }
  // Left over are the field that began as ID and is now Name, and the one that began as Amount and
  // is now "total".
  EXPECT_EQ(data.FieldCount(), 2);
}

// Records the fields its owner adds and frees, with the owner's field count
// at the time.
class TFieldListener : public TComponent {
 public:
  explicit TFieldListener(TDataSet& data) : FData(data) {}
  void Notification(TComponent* component, TOperation operation) override {
    // Components that are not fields are skipped. On removal the cast succeeds only while the
    // object is still a whole TField, so the notice has to come before destruction has gone past
    // that class. The count tells whether the field is in the list: "+A 1" includes A, "-C 2" no
    // longer includes C.
    if (auto* field = dynamic_cast<TField*>(component)) {
      Heard.push_back((operation == opInsert ? "+" : "-") + WideToUtf8(field->FieldName()) + " " +
                      std::to_string(FData.FieldCount()));
    }
    TComponent::Notification(component, operation);
  }
  std::vector<std::string> Heard;

 private:
  TDataSet& FData;
};

// The fields an open makes go at the close last first, as an owner frees
// what it owns, each out of the list before its owner's components hear of
// it; what the dataset owns beside its fields stays.
TEST(DataSetTest, CloseFreesTheFieldsItMadeLastFirst) {
  TTestMemoryDataSet data({{u"A", ftInteger}, {u"B", ftInteger}, {u"C", ftInteger}});
  TFieldListener& listener = data.CreateComponent<TFieldListener>(data);
  // The second round shows that the first close left nothing behind that would disturb the next
  // open.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    listener.Heard.clear();
    data.Open();
    ASSERT_TRUE(data.DefaultFields());
    data.Close();
    EXPECT_EQ(listener.Heard, (std::vector<std::string>{"+A 1", "+B 2", "+C 3", "-C 2", "-B 1", "-A 0"}));
    EXPECT_EQ(data.FieldCount(), 0);
    // The one component left is the listener.
    EXPECT_EQ(data.ComponentCount(), 1);
  }
}

// A field binds to the first definition of its name by the locale's rule,
// among names of ASCII and beyond.
TEST(DataSetTest, FieldsBindToTheFirstDefinitionOfTheirName) {
  struct TCase {
    const char* Name;
    std::vector<const char16_t*> Columns;
    const char16_t* FieldName;
  };
  const std::vector<TCase> cases = {
      {"the first of two in other cases", {u"a", u"A"}, u"A"},
      {"after other names", {u"b", u"c", u"C"}, u"c"},
      {"beside a name beyond ASCII", {u"Größe", u"n", u"N"}, u"N"},
      {"a name beyond ASCII", {u"x", u"grösse", u"Größe"}, u"GRÖSSE"},
      {"a name with a character the locale ignores", {u"x", u"X\u0001Y"}, u"XY"},
      {"no such name", {u"a", u"b"}, u"ab"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TColumns columns;
    // The number of the column the field should bind to, counted from 1; 0 means that no column
    // matches and the open must fail.
    int32_t expected = 0;
    for (const char16_t* column : c.Columns) {
      columns.push_back({column, ftInteger});
      // Only the first match is kept. For the columns b, c, C and the name "c" the size is 2 when
      // the match comes, so 2 is expected although C matches too.
      if (expected == 0 && AnsiSameText(column, c.FieldName)) expected = static_cast<int32_t>(columns.size());
    }
    TTestMemoryDataSet data(columns);
    TFieldDef def;
    def.Name = c.FieldName;
    def.DataType = ftInteger;
    TField& field = def.CreateField(data);
    // The locale's rule chooses the branch at run time, so the cases with ignored characters or
    // other spellings hold whichever way it answers.
    if (expected > 0) {
      data.Open();
      EXPECT_EQ(field.FieldNo(), expected);
    } else {
      EXPECT_THROW(data.Open(), EDatabaseError);
    }
  }
}

// A detail dataset shows the rows of the master's current record and moves
// with it; held events reach it when the master enables its controls.
TEST(DataSetTest, MasterLinkMovesItsDetail) {
  TTestMemoryDataSet customers({{u"ID", ftInteger}});
  TTestMemoryDataSet orders({{u"Item", ftString, 8}, {u"Cust", ftInteger}});
  TDataSource customer_source;
  customer_source.SetDataSet(&customers);
  // The detail's Cust is matched with the master's ID. Both sides are set before either dataset
  // opens, so the range applies from the detail's first open.
  orders.DetailField = u"Cust";
  orders.SetMasterFields(u"ID");
  orders.SetMasterSource(&customer_source);
  customers.Open();
  AddRows(customers, {{Variant(1)}, {Variant(2)}, {Variant(3)}});
  orders.Open();
  // The rows are added while the master stands on customer 1. The order b2 belongs to customer 2
  // and is stored all the same; it shows once the master gets there.
  AddRows(orders, {{Variant(WideString(u"a1")), Variant(1)},
                   {Variant(WideString(u"b2")), Variant(2)},
                   {Variant(WideString(u"c1")), Variant(1)}});

  // Walks the detail with its own cursor, so it returns just the rows in the master's current
  // range and leaves the cursor at the end.
  auto items = [&] {
    std::vector<WideString> seen;
    for (orders.First(); !orders.Eof(); orders.Next()) seen.push_back(orders.FieldByName(u"Item").AsString());
    return seen;
  };
  customers.First();
  EXPECT_EQ(items(), (std::vector<WideString>{u"a1", u"c1"}));
  customers.Next();
  // Nothing was called on the detail: the master's move alone changed its range and put it on the
  // first row there.
  EXPECT_EQ(orders.FieldByName(u"Item").AsString(), u"b2");
  EXPECT_EQ(orders.RecordCount(), 1);
  customers.Next();
  // Customer 3 has no orders, which is an empty detail and not an error.
  EXPECT_TRUE(orders.IsEmpty());

  // Held while the master's controls are disabled.
  customers.DisableControls();
  customers.First();
  // The master is already on customer 1, which has two orders, but the detail still shows customer
  // 3's empty range until the controls are enabled.
  EXPECT_TRUE(orders.IsEmpty());
  customers.EnableControls();
  EXPECT_EQ(orders.FieldByName(u"Item").AsString(), u"a1");

  // A pending detail edit is posted before the master moves.
  orders.Edit();
  orders.FieldByName(u"Item").SetAsString(u"a1x");
  customers.Next();
  // Browse state shows that the edit was ended by the master's move. Going back to customer 1 then
  // reads "a1x", so it was stored and not dropped.
  EXPECT_EQ(orders.State(), dsBrowse);
  customers.First();
  EXPECT_EQ(items(), (std::vector<WideString>{u"a1x", u"c1"}));

  // A closed master frees the detail of its range.
  customers.Close();
  EXPECT_EQ(orders.RecordCount(), 3);

  // Links back to oneself are refused.
  TDataSource order_source;
  order_source.SetDataSet(&orders);
  // The detail already follows customers through customer_source, so a circle can be closed in two
  // ways: customers following orders, or customer_source pointing at orders and making them their
  // own master. Both are refused.
  EXPECT_THROW(customers.SetMasterSource(&order_source), EDatabaseError);
  EXPECT_THROW(customer_source.SetDataSet(&orders), EDatabaseError);
  EXPECT_TRUE(orders.IsLinkedTo(&order_source));
}

TEST(DataSetTest, EventsComeInOrderAndErrorActionsDecide) {
  std::vector<std::string> events;
  TTestMemoryDataSet data({{u"N", ftInteger}});
  // Builds a handler that only logs its name. It holds the log by reference, so the log is
  // declared before the dataset and outlives it.
  auto record = [&](const char* name) { return [&events, name](TDataSet&) { events.push_back(name); }; };
  data.BeforeOpen = record("BeforeOpen");
  data.AfterOpen = record("AfterOpen");
  data.BeforeInsert = record("BeforeInsert");
  data.AfterInsert = record("AfterInsert");
  data.OnNewRecord = [&](TDataSet& d) {
    events.push_back("OnNewRecord");
    d.FieldByName(u"N").SetAsInteger(7);  // a default, not a modification
  };
  data.BeforePost = record("BeforePost");
  data.AfterPost = record("AfterPost");
  data.BeforeScroll = record("BeforeScroll");
  data.AfterScroll = record("AfterScroll");
  data.BeforeClose = record("BeforeClose");
  data.AfterClose = record("AfterClose");
  data.Open();
  data.Append();
  EXPECT_FALSE(data.Modified());
  data.Post();
  data.Close();
  // The insert and scroll pairs overlap and do not nest: BeforeInsert precedes BeforeScroll, yet
  // AfterInsert also precedes AfterScroll. The new record's defaults are set between them.
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "BeforeInsert", "BeforeScroll",
                                              "OnNewRecord", "AfterInsert", "AfterScroll", "BeforePost",
                                              "AfterPost", "BeforeClose", "AfterClose"}));

  // A failed post is retried once, then abandoned silently.
  data.Open();
  data.Edit();
  // The posted record holds 7. Making the field required and then clearing it lets each attempt to
  // post fail for the same reason.
  data.FieldByName(u"N").Required = true;
  data.FieldByName(u"N").Clear();
  // The answers in the order they are given. The handler uses one up per call, so an empty list
  // afterwards proves it ran exactly twice: once for the post and once for the retry.
  std::vector<TDataAction> actions = {daRetry, daAbort};
  data.OnPostError = [&](TDataSet&, EDatabaseError& error, TDataAction& action) {
    EXPECT_EQ(error.Message(), u"Field 'N' must have a value");
    action = actions.front();
    actions.erase(actions.begin());
  };
  // Aborting raises EAbort in place of the database error. The record stays in edit state with its
  // null value, and Cancel then brings the 7 back.
  EXPECT_THROW(data.Post(), EAbort);
  EXPECT_TRUE(actions.empty());
  EXPECT_EQ(data.State(), dsEdit);
  data.Cancel();
  EXPECT_EQ(data.FieldByName(u"N").AsInteger(), 7);
}

// Links joining and leaving an open dataset resize its window, keeping the
// current record; the links hear state, scrolls and changes.
TEST(DataSetTest, WindowFollowsTheLinksWhileOpen) {
  TTestMemoryDataSet data({{u"N", ftInteger}});
  data.Open();
  AddRows(data, {{Variant(1)}, {Variant(2)}, {Variant(3)}, {Variant(4)}, {Variant(5)}});
  // Three steps on from record 1 is record 4. With no link attached, the window holds just that
  // one record.
  data.MoveBy(3);
  EXPECT_EQ(data.WindowIds().size(), 1u);

  TDataSource source;
  source.SetDataSet(&data);
  TWindowLink wide(4);
  wide.SetDataSource(&source);
  EXPECT_EQ(data.WindowSize(), 4);
  EXPECT_EQ(data.WindowIds().size(), 4u);
  EXPECT_EQ(data.FieldByName(u"N").AsInteger(), 4);
  // Growing the window for the new link is not reported as a scroll or a change; the link hears
  // only that it became active.
  EXPECT_EQ(wide.Heard, (std::vector<std::string>{"active"}));

  wide.Heard.clear();
  data.Next();
  data.Edit();
  data.FieldByName(u"N").SetAsInteger(50);
  data.Cancel();
  // Next moves from record 4 to 5 yet reports a distance of 0, so the distance is not the cursor's
  // step. Edit gives "editing" and "record", the assignment "field N", and Cancel "browsing" and
  // "changed".
  EXPECT_EQ(wide.Heard, (std::vector<std::string>{"scrolled 0", "editing", "record", "field N", "browsing",
                                                  "changed"}));

  wide.SetBufferCount(2);
  EXPECT_EQ(data.WindowSize(), 2);
  // The 50 was cancelled, so record 5 holds 5 again and the value identifies the record kept
  // through the shrinking.
  EXPECT_EQ(data.FieldByName(u"N").AsInteger(), 5);
  // Detaching the only link takes the window back to a single record, still the current one.
  wide.SetDataSource(nullptr);
  EXPECT_EQ(data.WindowSize(), 1);
  EXPECT_EQ(data.FieldByName(u"N").AsInteger(), 5);
  EXPECT_EQ(data.RecNo(), 5);
}

TEST(DataSetTest, StoredFormOpensOnLoadedAndClosedDataSetRefusesWork) {
  TComponent form;
  // The source goes after the dataset when the form is freed.
  auto& source = form.CreateComponent<TDataSource>();
  auto& data = form.CreateComponent<TTestMemoryDataSet>(TColumns{{u"N", ftInteger}});
  source.SetDataSet(&data);
  TWindowLink link(2);
  link.SetDataSource(&source);
  // The name is set because error messages begin with it.
  data.SetName(u"Table1");
  form.BeginLoading();
  // While the form is loading, the open is only remembered; it is carried out when loading ends.
  data.Open();
  EXPECT_FALSE(data.GetActive());
  form.EndLoading();
  EXPECT_TRUE(data.GetActive());
  data.Close();
  try {
    data.Next();
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), u"Table1: Cannot perform this operation on a closed dataset");
  }
  data.Open();
  EXPECT_THROW(data.Delete(), EDatabaseError);  // empty
  EXPECT_THROW(data.Post(), EDatabaseError);    // not editing
  EXPECT_TRUE(link.Active());
  // Removing hands the dataset over to the caller, and the reset frees it at once. The source must
  // drop its pointer and the link turn inactive, or both would refer to a freed object.
  form.RemoveComponent(&data).reset();
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(source.GetDataSet(), nullptr);
}

TEST(DataSetTest, DefinitionsFindByNameAndReportOutsideChanges) {
  class TDefsDataSet : public TTestMemoryDataSet {
   public:
    TDefsDataSet() : TTestMemoryDataSet({{u"A", ftInteger}, {u"B", ftString, 4}}) {}
    // Replaces the dataset's own reaction with a counter, so the test sees how many times a change
    // was reported.
    void DefChanged() override { ++Changes; }
    int Changes = 0;
  } data;
  data.FieldDefs().Update();  // read from the dataset: no outside change
  EXPECT_EQ(data.Changes, 0);
  EXPECT_EQ(data.FieldDefs().Count(), 2);
  EXPECT_EQ(data.FieldDefs().Find(u"b").FieldNo(), 2);
  EXPECT_THROW(data.FieldDefs().Find(u"c"), EDatabaseError);
  // Changes between the begin and the end are held together, so two added definitions are reported
  // as one change.
  data.FieldDefs().BeginUpdate();
  data.FieldDefs().Add(u"C", ftFloat);
  data.FieldDefs().Add(u"D", ftFloat);
  data.FieldDefs().EndUpdate();
  EXPECT_EQ(data.Changes, 1);

  TIndexDefs indexes(&data);
  indexes.Add(u"ByAB", u"A;B", {ixUnique});
  indexes.Add(u"ByA", u"a", {});
  indexes.Add(u"ByBCase", u"B", {ixCaseInsensitive});
  // ByAB was added first and also begins with A, but ByA covers exactly the field asked for and
  // wins. Its "a" matches "A" because case in field names does not count.
  EXPECT_EQ(indexes.GetIndexForFields(u"A", false)->Name, u"ByA");      // exact before leading
  EXPECT_EQ(indexes.GetIndexForFields(u"A; B", false)->Name, u"ByAB");  // blanks ignored
  EXPECT_EQ(indexes.GetIndexForFields(u"B", true)->Name, u"ByBCase");
  // The flag asks for an index that ignores case. Two indexes begin with A, but neither has that
  // option, so the answer is null.
  EXPECT_EQ(indexes.GetIndexForFields(u"A", true), nullptr);
  // Where the Get form returns null for no match, the Find form throws.
  EXPECT_THROW(indexes.FindIndexForFields(u"C"), EDatabaseError);
  EXPECT_EQ(indexes.Find(u"bya").Fields, u"a");
}

}  // namespace data_set_test
