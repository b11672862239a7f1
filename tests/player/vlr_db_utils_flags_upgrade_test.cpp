// The writable open of a container of the older layout (tblData without
// Flags, made by make-container's library) adds the column through the SQL
// layer's "ALTER TABLE tblData ADD (Flags integer DEFAULT 0);": every entry
// keeps its ID and bytes, "idx" finds each, tblSetting stays, and a table
// held open by another session keeps the container as it was.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_adv_field_def.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "platform/rtl/text.h"
#include "platform/rtl/variant.h"
#include "player/container_password.h"
#include "player/vlr_db_utils.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/vlr_child_process.h"
#include "tests/dbengine/vlr_engine_test_util.h"
#include "tests/player/player_test_util.h"

namespace vlr_db_utils_flags_upgrade_test {

using player_test::Bytes;
using player_test::Pattern;
using player_test::ReadBlob;

// An entry or a setting as stored: its name, its columns' texts and bytes.
using TStoredRows = std::vector<std::string>;

const std::map<std::string, Bytes> kFiles = {{"empty.txt", {}},
                                             {"one.bin", Pattern(1, 1)},
                                             {"Page.bin", Pattern(4096, 2)},
                                             {"Movie.swf", Pattern(200000, 3)},
                                             {"sub/Deep.txt", Pattern(33, 4)}};

// A closed table component of the container's alias.
std::unique_ptr<vlr::TVLRTable> NewTable(WideStringView table_name) {
  auto table = std::make_unique<vlr::TVLRTable>();
  table->SetDatabaseName(WideToAnsi(kContainerAlias));
  table->SetTableName(table_name);
  return table;
}

class FlagsUpgradeTest : public ::testing::Test {
 protected:
  FlagsUpgradeTest() {
    fixture_.AddFiles(kFiles);
    TContainerRequest request;
    request.TwoColumn = true;
    EXPECT_EQ(fixture_.MakeWithConfig(player_test::kConfigXml, request), "");
  }
  ~FlagsUpgradeTest() override { CloseDatabaseAndTable(database_, table_); }

  bool Open(int32_t mode) {
    return OpenContainer(fixture_.Path(), database_, table_, config_, false, false, true, mode);
  }

  // tblData's rows in "idx" order: ID, Flags (when the table has it), bytes.
  static TStoredRows Entries() {
    std::unique_ptr<vlr::TVLRTable> table = NewTable(u"tblData");
    table->SetIndexName(u"idx");
    table->Open();
    TStoredRows rows;
    for (table->First(); !table->Eof(); table->Next()) {
      TField* flags = table->FindField(u"Flags");
      const Bytes bytes = ReadBlob(*table, u"Val");
      rows.push_back(WideToUtf8(table->FieldByName(u"ID").AsString()) + "|" +
                     (flags == nullptr ? "no Flags" : flags->IsNull() ? "NULL" : WideToUtf8(flags->AsString())) +
                     "|" + std::string(bytes.begin(), bytes.end()));
    }
    return rows;
  }

  // tblSetting's rows in stored order, every column.
  static TStoredRows Settings() {
    std::unique_ptr<vlr::TVLRTable> table = NewTable(u"tblSetting");
    table->Open();
    TStoredRows rows;
    for (table->First(); !table->Eof(); table->Next()) {
      const Bytes bytes = ReadBlob(*table, u"SettingBlob");
      rows.push_back(WideToUtf8(table->FieldByName(u"SettingName").AsString()) + "|" +
                     WideToUtf8(table->FieldByName(u"Setting").AsString()) + "|" +
                     std::string(bytes.begin(), bytes.end()));
    }
    return rows;
  }

  player_test::TContainerFixture fixture_;
  vlr::sql_test::TLocalProcessors processors_;
  std::unique_ptr<vlr::TVLRDatabase> database_;
  std::unique_ptr<vlr::TVLRTable> table_;
  TTolbeckConfig config_;
};

TEST_F(FlagsUpgradeTest, AWritableOpenAddsFlagsAndKeepsEveryEntry) {
  ASSERT_TRUE(Open(1));
  EXPECT_EQ(table_->FieldDefs().Count(), 2);
  const TStoredRows entries = Entries();
  const TStoredRows settings = Settings();
  ASSERT_EQ(entries.size(), kFiles.size());
  ASSERT_TRUE(CloseDatabaseAndTable(database_, table_));
  {
    player_test::TLogRecorder log;
    ASSERT_TRUE(Open(2));
    EXPECT_TRUE(log.Contains("New Field \"Flags\" must be added..."));
  }
  EXPECT_EQ(table_->FieldDefs().Count(), 3);
  // An integer with default 0, nothing else given.
  {
    std::unique_ptr<vlr::TVLRTable> data = NewTable(u"tblData");
    data->IndexDefs().Update();
    const vlr::TVLRAdvFieldDef* flags = data->AdvFieldDefs().Find(u"Flags");
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(data->AdvFieldDefs().IndexOf(u"Flags"), 2);
    EXPECT_EQ(flags->DataType, vlr::aftInteger);
    EXPECT_FALSE(flags->Required);
    EXPECT_EQ(flags->Size, 0);
    EXPECT_EQ(flags->DefaultValue().GetAsInteger(), 0);
    EXPECT_FALSE(flags->DefaultValue().IsNull());
    EXPECT_TRUE(flags->MinValue().IsNull());
    EXPECT_TRUE(flags->MaxValue().IsNull());
  }
  // The old rows read the default.
  TStoredRows upgraded;
  for (const std::string& entry : entries) {
    const size_t bar = entry.find('|');
    upgraded.push_back(entry.substr(0, bar) + "|0" + entry.substr(entry.find('|', bar + 1)));
  }
  EXPECT_EQ(Entries(), upgraded);
  EXPECT_EQ(Settings(), settings);
  // "idx" finds every entry, in any case.
  table_->SetIndexName(u"idx");
  for (const auto& [name, bytes] : kFiles) {
    SCOPED_TRACE(name);
    WideString id = player_test::EntryId(name);
    for (char16_t& c : id) c = (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c;
    ASSERT_TRUE(table_->FindKey({Variant(id)}));
    EXPECT_EQ(ReadBlob(*table_, u"Val"), bytes);
  }
  EXPECT_TRUE(CloseDatabaseAndTable(database_, table_));
  ASSERT_TRUE(Open(1));
  EXPECT_EQ(table_->FieldDefs().Count(), 3);
  ASSERT_TRUE(CloseDatabaseAndTable(database_, table_));
  // Another process opens the upgraded container.
  {
    vlr::test_util::TChildRun child("ContainerOpenTest.DISABLED_SecondProcess", WideToUtf8(fixture_.Path()),
                                    fixture_.Folder("child-output.txt"));
    child.Send('2');
    EXPECT_EQ(child.Receive(), 'Y');
    child.Send('q');
    child.Finish();
  }
  // The statement run again names the column it finds, and changes nothing.
  {
    player_test::TLogRecorder log;
    ASSERT_TRUE(Open(2));
    EXPECT_TRUE(log.Contains("Field \"Flags\" already there"));
  }
  table_->Close();
  vlr::TVLRQuery query;
  query.SetDatabaseName(WideToAnsi(kContainerAlias));
  query.SQL().Add(u"ALTER TABLE tblData ADD (Flags integer DEFAULT 0);");
  const auto [code, message] = vlr::test_util::Failure([&] { query.ExecSQL(); });
  EXPECT_EQ(code, 30265);
  EXPECT_EQ(message.rfind("Error altering teble: 'Field by name 'Flags' already exists", 0), 0u) << message;
  EXPECT_EQ(Entries(), upgraded);
}

// A table open in another session of the process: the ALTER fails, the
// writable open with it, and the container keeps its two columns.
TEST_F(FlagsUpgradeTest, ATableHeldElsewhereKeepsTheOlderLayout) {
  ASSERT_TRUE(Open(1));
  const TStoredRows entries = Entries();
  ASSERT_TRUE(CloseDatabaseAndTable(database_, table_));
  {
    vlr::TVLRDatabase holder;
    holder.SetDatabaseFileName(fixture_.Path());
    holder.SetDatabaseName("holder");
    SetContainerCrypto(holder.CryptoParams());
    holder.Open();
    vlr::TVLRTable held;
    held.SetDatabaseName("holder");
    held.SetTableName(u"tblData");
    held.Open();
    player_test::TLogRecorder log;
    EXPECT_FALSE(Open(2));
    EXPECT_TRUE(log.HasLineStarting("Error opening database and table"));
    EXPECT_EQ(database_, nullptr);
    EXPECT_EQ(table_, nullptr);
  }
  ASSERT_TRUE(Open(1));
  EXPECT_EQ(table_->FieldDefs().Count(), 2);
  EXPECT_EQ(Entries(), entries);
  ASSERT_TRUE(CloseDatabaseAndTable(database_, table_));
  // Once nobody holds it, the upgrade runs.
  ASSERT_TRUE(Open(2));
  EXPECT_EQ(table_->FieldDefs().Count(), 3);
}

}  // namespace vlr_db_utils_flags_upgrade_test
