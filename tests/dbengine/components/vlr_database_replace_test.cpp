// Operations that replace a database or its file as a whole: a stream load
// either replaces every table of an in-memory database or leaves it exactly
// as it was, a file database refuses it before anything changes, a save to
// a file replaces its target only with a complete file and leaves nothing
// beside it, and a rename never lands on another file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/vlr_database_data.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "platform/win/file_faults.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tests/dbengine/components/vlr_test_attached_data_set.h"
#include "tests/dbengine/storage/lock_agent.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace vlr_database_replace_test {

using components_test::Bytes;
using components_test::TTableCursor;
using components_test::TTestAttachedDataSet;
using test_util::Failure;
using test_util::FailureCode;

// A closed component has a null handle and dynamic_cast of null yields null, so callers get this
// exception instead of a dereferenced null pointer. The database must therefore be open before
// AddTable or Dump is used on it.
TVLRLocalSession& Local(TVLRDatabase& database) {
  auto* local = dynamic_cast<TVLRLocalSession*>(database.Handle());
  if (local == nullptr) throw std::logic_error("not connected");
  return *local;
}

// A content-shaped table of that name with its rows (name, value).
void AddTable(TVLRDatabase& database, WideStringView name, const std::vector<std::pair<std::string, Bytes>>& rows) {
  // The definitions come from the shared helper, so tables made here have the columns that Dump
  // reads. The constraints stay empty.
  TVLRFieldDefs fields;
  TVLRIndexDefs indexes;
  TVLRConstraintDefs constraints;
  components_test::DataTableDefs(fields, indexes);
  std::unique_ptr<TVLRCursor> cursor = Local(database).CreateCursor(name, false);
  // Set before CreateTable, since the table is made through this same cursor and both databases
  // that use the helper are in memory.
  cursor->SetInMemory(true);
  cursor->CreateTable(&fields, &indexes, &constraints);
  TTableCursor table(Local(database), name);
  // ASSERT_EQ returns only from this helper. A failed insert marks the test as failed, but the
  // caller carries on with a table that lacks the remaining rows.
  for (const auto& [id, value] : rows) ASSERT_EQ(table.InsertContent(id, value, 1), 0);
}

// Every table's name and rows in a text each, tables by name.
std::vector<std::string> Dump(TVLRDatabase& database) {
  std::vector<std::string> lines;
  TVLRWideStringList names(0, 100, 10);
  database.GetTablesList(&names);
  // Sorting makes two dumps comparable even when the databases list their tables in different
  // orders. Rows are not sorted, so their order in the cursor is part of the comparison.
  names.Sort();
  for (int32_t i = 0; i < names.Count(); ++i) {
    const WideString name = names.GetStrings(i);
    lines.push_back("table " + WideToUtf8(name));
    TTableCursor table(Local(database), name);
    // First must leave the cursor before the first row, because a row is read only after Next has
    // succeeded. The fixture's target shows it: two tables with three rows give five lines, none
    // skipped.
    table.First();
    while (table.Next()) {
      const Bytes value = table.BLOB(components_test::kVal);
      // A null name becomes "null" and a null flag becomes -1, so null stays visible in the text.
      // The value is copied as a byte range, so zero bytes inside it survive the comparison.
      lines.push_back(table.Text(components_test::kID).value_or("null") + " " +
                      std::string(value.begin(), value.end()) + " " +
                      std::to_string(table.Integer(components_test::kFlags).value_or(-1)));
    }
  }
  return lines;
}

// The bytes of a save into memory. The tests use them as a source for loads, and their length
// serves to find where a table's stream ends.
Bytes SavedBytes(TVLRDatabase& database) {
  TMemoryStream stream;
  database.SaveDatabaseToStream(stream, caZLIB, 6, 4096);
  return test_util::StreamBytes(stream);
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The names of the files in the folder, sorted.
std::vector<std::string> FolderNames(const std::string& folder) {
  // The directory iterator gives no particular order, hence the sort before returning. Subfolders
  // are left out, so only files can make two listings differ.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Two in-memory databases for the tests: target_ starts with tables A and D, source_ starts open
// but empty and is filled by the tests that need content. A test that loads from the unfilled
// source_ expects a refusal, and a load that went through by mistake would empty target_.
class DatabaseReplaceTest : public ::testing::Test {
 protected:
  DatabaseReplaceTest() {
    for (TVLRDatabase* database : {&target_, &source_}) database->SetInMemory(true);
    target_.SetDatabaseName("Img");
    source_.SetDatabaseName("Src");
    target_.Open();
    // A also appears in the source of the load test while D does not, so a complete load has to
    // replace one table and drop the other.
    AddTable(target_, u"A", {{"old-a", Text("kept")}});
    AddTable(target_, u"D", {{"old-d1", Text("one")}, {"old-d2", Bytes(5000, 7)}});
    source_.Open();
  }

  // Members are destroyed in reverse order, so both databases go before the folder and the engine
  // scope they depend on. Keep engine_ first.
  components_test::TEngineScope engine_;
  storage_test::TTestFolder folder_;
  TVLRDatabase target_;
  TVLRDatabase source_;
};

// Builds one good stream and 18 damaged ones from it, then loads all the damaged ones into the
// same target before the good one. Because the target is shared, anything a failed load left
// behind would also show in the cases after it.
TEST_F(DatabaseReplaceTest, AStreamLoadReplacesEveryTableOrNone) {
  // The source's stream, and where each table's stream ends in it.
  std::vector<size_t> boundaries = {4};
  // Saving after each added table gives the offset where that table ends in the full stream. This
  // relies on tables being written in the order they were added and with the same bytes each time.
  // The initial 4 is the size of the table count in front of them.
  AddTable(source_, u"A", {{"new-a1", Text("x")}, {"new-a2", Bytes(3000, 1)}, {"new-a3", {}}});
  boundaries.push_back(SavedBytes(source_).size());
  AddTable(source_, u"B", {{"new-b", Bytes(70000, 2)}});
  boundaries.push_back(SavedBytes(source_).size());
  // A table without rows adds only its "table C" line to the dump, so the load has to carry over
  // empty tables too. Its end is the end of the stream, which is why it gets no boundary.
  AddTable(source_, u"C", {});
  const Bytes full = SavedBytes(source_);
  const std::vector<std::string> wanted = Dump(source_);

  std::vector<std::pair<std::string, Bytes>> bad;
  // Nothing at all, and half of the four-byte count.
  for (size_t end : {size_t{0}, size_t{2}}) bad.push_back({"cut at " + std::to_string(end), Bytes(full.begin(), full.begin() + end)});
  for (size_t boundary : boundaries) {
    // One byte to each side of a boundary. For the first one, 4, the cuts are 3 (the count lacks a
    // byte), 4 (a whole count with no table after it) and 5 (a single byte of the first table).
    for (size_t end : {boundary - 1, boundary, boundary + 1}) {
      bad.push_back({"cut at " + std::to_string(end), Bytes(full.begin(), full.begin() + end)});
    }
  }
  bad.push_back({"cut before the end", Bytes(full.begin(), full.end() - 1)});
  // The stream holds three tables, so 4 promises one more than there is; the others are a negative
  // count and the largest one.
  for (int32_t count : {4, -1, 0x7FFFFFFF}) {
    Bytes counted = full;
    // Overwrites the four count bytes at the start and leaves the tables behind them intact.
    PutLE(counted.data(), count);
    bad.push_back({"table count " + std::to_string(count), counted});
  }
  // Each table's stream with a damaged magic, the last one's too: the tables
  // before it have loaded when it fails.
  const std::string magic = "VLS5";
  // Each search resumes one byte past the last match, so it ends after the last magic in the
  // stream.
  for (auto at = std::search(full.begin(), full.end(), magic.begin(), magic.end()); at != full.end();
       at = std::search(at + 1, full.end(), magic.begin(), magic.end())) {
    Bytes damaged = full;
    // Flips all bits of the first magic byte, for example 'V' from 0x56 to 0xA9, and leaves the
    // length unchanged.
    damaged[static_cast<size_t>(at - full.begin())] ^= 0xFF;
    bad.push_back({"magic damaged at " + std::to_string(at - full.begin()), damaged});
  }
  // With three boundaries this is 2 + 9 + 1 + 3 + 3 = 18. The last 3 also checks that the search
  // met the magic exactly once per table and not by chance inside the data.
  ASSERT_EQ(bad.size(), 2 + 3 * boundaries.size() + 1 + 3 + 3);

  TTestAttachedDataSet data_set(target_);
  data_set.Open();
  const std::vector<std::string> before = Dump(target_);
  // The number of listed databases must be the same after each load, so a half-filled replacement
  // left in the list would show here.
  const int32_t listed = DatabaseDataList().Count();
  for (const auto& [name, bytes] : bad) {
    SCOPED_TRACE(name);
    TMemoryStream stream = test_util::StreamOf(bytes);
    // Only the fact of a failure counts, since the damaged streams fail at different places with
    // different codes.
    EXPECT_NE(FailureCode([&] { target_.LoadDatabaseFromStream(stream); }), 0);
    EXPECT_TRUE(target_.GetConnected());
    EXPECT_TRUE(data_set.GetActive());
    EXPECT_EQ(DatabaseDataList().Count(), listed);
    EXPECT_EQ(Dump(target_), before);
  }
  TMemoryStream stream = test_util::StreamOf(full);
  target_.LoadDatabaseFromStream(stream);
  // Equality with the source's dump also proves that D is gone and that A holds only the new rows.
  EXPECT_EQ(Dump(target_), wanted);
  EXPECT_TRUE(data_set.GetActive());
  EXPECT_EQ(DatabaseDataList().Count(), listed);
}

TEST_F(DatabaseReplaceTest, AStreamLoadRefusesWhileAnotherComponentUsesTheDatabase) {
  TTestAttachedDataSet data_set(target_);
  data_set.Open();
  // Another session of its own connected to "Img".
  auto user = components_test::NewMemorySession("Img");
  user->SetConnected(true);
  TMemoryStream stream = test_util::StreamOf(SavedBytes(source_));
  const auto failure = Failure([&] { target_.LoadDatabaseFromStream(stream); });
  // The count of 1 is the other session alone; the target's own connection is not counted.
  EXPECT_EQ(failure.first, 11945);
  EXPECT_EQ(failure.second, "Error - database 'Img' is used by other sessions, count = 1 - Native error: 11945");
  // Refused before anything: the dataset was never closed.
  EXPECT_EQ(data_set.Events, (std::vector<std::string>{"open"}));
  // Five lines are the two tables A and D with their three rows.
  EXPECT_EQ(Dump(target_).size(), 5u);
}

TEST_F(DatabaseReplaceTest, AFileDatabaseRefusesAStreamAndKeepsItsFile) {
  const WideString path = folder_.WidePath("package.vdb");
  components_test::CreateContainerFile(path);
  // Read before the component opens the file, as the reference for the comparison at the end.
  const storage_test::TBytes file_before = storage_test::ReadAll(folder_.Path("package.vdb"));
  TVLRDatabase disk;
  disk.SetDatabaseName("package");
  disk.SetDatabaseFileName(path);
  TTestAttachedDataSet data_set(disk);
  // Opening the dataset also opens the database, which is why there is no disk.Open() here and the
  // component is expected to be connected below.
  data_set.Open();
  TMemoryStream stream = test_util::StreamOf(SavedBytes(source_));
  const auto failure = Failure([&] { disk.LoadDatabaseFromStream(stream); });
  EXPECT_EQ(failure.first, 10495);
  EXPECT_EQ(failure.second, "Error - operation is not supported - Native error: 10495");
  EXPECT_EQ(data_set.Events, (std::vector<std::string>{"open"}));
  EXPECT_TRUE(disk.GetConnected());
  // Both are closed before the file is read again, so that anything written on closing would be
  // part of the comparison too.
  data_set.Close();
  disk.Close();
  EXPECT_EQ(storage_test::ReadAll(folder_.Path("package.vdb")), file_before);
}

TEST_F(DatabaseReplaceTest, SaveDatabaseToFileReplacesTheTargetOnlyWithACompleteFile) {
  AddTable(source_, u"A", {{"new-a", Bytes(9000, 3)}});
  AddTable(source_, u"B", {{"new-b", Text("b")}});
  const WideString target = folder_.WidePath("image.vdbs");
  // These bytes are no database image; they only have to be recognisable as the old content after
  // each failed save.
  const storage_test::TBytes old_bytes(300, 4);
  storage_test::WriteAll(folder_.Path("image.vdbs"), old_bytes);
  const WideString package = folder_.WidePath("package.vdb");
  components_test::CreateContainerFile(package);
  TVLRDatabase disk;
  disk.SetDatabaseName("package");
  disk.SetDatabaseFileName(package);
  storage_test::TLockAgent agent;
  ASSERT_EQ(agent.Ask("proxy " + folder_.Path()), "ok");
  // Listed after the package and the agent are set up, so files made by either belong to the
  // baseline. Anything more after a save is a leftover of that save.
  const std::vector<std::string> files = FolderNames(folder_.Path());
  struct TCase {
    const char* Name;
    std::function<void()> Body;
    int32_t Code;
    const char* Reason;  // of a 20623, or null
  };
  // The engine's stream writes report a short write with the code of their
  // place; the file's own failures are 20623.
  const std::vector<TCase> cases = {
      {"the first write fails",
       [&] {
         // The fault lasts as long as this object, so it is gone before the checks read the
         // folder.
         TFileFaultScope faults({{TFileOperation::Write, 1}});
         source_.SaveDatabaseToFile("", target, caZLIB, 6, 4096);
       },
       11759, nullptr},
      {"a later write stops short",
       [&] {
         // The third write is hit, so earlier ones have already put data into the new file that
         // must not reach the target.
         TFileFaultScope faults({{TFileOperation::Write, 3, 1, ENOSPC, 10}});
         source_.SaveDatabaseToFile("", target, caNone, 0, 4096);
       },
       10157, nullptr},
      {"the flush before the replacement fails",
       [&] {
         // All the data has been written by this point, so this case shows that a failed flush
         // alone still keeps the old target.
         TFileFaultScope faults({{TFileOperation::Flush, 1}});
         source_.SaveDatabaseToFile("", target, caNone, 0, 4096);
       },
       20623, "Input/output error"},
      {"another process holds the target",
       [&] {
         ASSERT_EQ(agent.Ask("open 0 " + folder_.Path("image.vdbs") + " 0 1"), "ok 0");
         // The save is expected to throw, so the agent's handle has to be released on both paths.
         // If it stayed open, the successful save at the end would be refused as well.
         const auto close = [&] { agent.Ask("close 0"); };
         try {
           // The target is given through the ANSI argument here, and the expected message still
           // names the same path.
           source_.SaveDatabaseToFile(WideToAnsi(target), u"", caNone, 0, 4096);
         } catch (...) {
           close();
           throw;
         }
         close();
       },
       20623, "Device or resource busy"},
      {"a file database saves no stream", [&] { disk.SaveDatabaseToFile("", target, caNone, 0, 4096); }, 10496,
       nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto failure = Failure(c.Body);
    EXPECT_EQ(failure.first, c.Code);
    // Only the 20623 failures have their text checked; for the others the code suffices.
    if (c.Reason != nullptr) {
      EXPECT_EQ(failure.second, "Error - cannot save database to file '" + WideToUtf8(target) + "': " + c.Reason +
                                    " - Native error: 20623");
    }
    EXPECT_EQ(storage_test::ReadAll(folder_.Path("image.vdbs")), old_bytes);
    EXPECT_EQ(FolderNames(folder_.Path()), files);
  }
  EXPECT_FALSE(disk.GetConnected());
  EXPECT_TRUE(source_.GetConnected());

  source_.SaveDatabaseToFile("", target, caBZIP, 9, 4096);
  // The target's name was in the folder before, so a correct replacement leaves the listing
  // unchanged.
  EXPECT_EQ(FolderNames(folder_.Path()), files);
  TVLRDatabase copy;
  copy.SetInMemory(true);
  copy.SetDatabaseName("Copy");
  // Loads into a component that is not yet open, and by the ANSI name a file that was saved under
  // the wide one.
  copy.LoadDatabaseFromFile(WideToAnsi(target), u"");
  copy.Open();
  EXPECT_EQ(Dump(copy), Dump(source_));
}

// Two refusals with one expected code: the destination already exists, or the file to be renamed
// is held by another process. Afterwards the component must still name the old file, and both
// files must have their old bytes.
TEST_F(DatabaseReplaceTest, ARenameNeverLandsOnAnotherFileAndKeepsTheNames) {
  const WideString path = folder_.WidePath("package.vdb");
  const WideString taken = folder_.WidePath("taken.vdb");
  components_test::CreateContainerFile(path);
  storage_test::WriteAll(folder_.Path("taken.vdb"), storage_test::TBytes(100, 9));
  const storage_test::TBytes file_before = storage_test::ReadAll(folder_.Path("package.vdb"));
  TVLRDatabase disk;
  disk.SetDatabaseName("package");
  disk.SetDatabaseFileName(path);
  storage_test::TLockAgent agent;
  ASSERT_EQ(agent.Ask("proxy " + folder_.Path()), "ok");
  struct TCase {
    const char* Name;
    const char* HeldBy;  // a file the other process holds open, or null
    WideString To;
    std::string Reason;
  };
  const std::vector<TCase> cases = {
      {"onto an existing file", nullptr, taken, "File exists"},
      {"a file another process holds", "package.vdb", folder_.WidePath("free.vdb"), "Device or resource busy"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Only the second case needs the agent. Its destination is free, so the held source is the
    // sole reason for the refusal.
    if (c.HeldBy != nullptr) {
      ASSERT_EQ(agent.Ask("open 0 " + folder_.Path(c.HeldBy) + " 0 1"), "ok 0");
    }
    // Failure catches the exception, so the agent's close below is reached without a try block.
    const auto failure = Failure([&] { disk.RenameDatabase("", c.To); });
    if (c.HeldBy != nullptr) {
      ASSERT_EQ(agent.Ask("close 0"), "ok");
    }
    EXPECT_EQ(failure.first, 20621);
    EXPECT_EQ(failure.second, "Error - cannot rename database file '" + WideToUtf8(path) + "' to '" +
                                  WideToUtf8(c.To) + "': " + c.Reason + " - Native error: 20621");
    // The name may change only after the file has moved; otherwise the component would point at a
    // file that is not its own.
    EXPECT_EQ(disk.GetDatabaseFileName(), path);
    EXPECT_EQ(storage_test::ReadAll(folder_.Path("package.vdb")), file_before);
    EXPECT_EQ(storage_test::ReadAll(folder_.Path("taken.vdb")), storage_test::TBytes(100, 9));
  }
  // A refused rename must not leave a new file at the free destination either.
  EXPECT_FALSE(FileExists(folder_.WidePath("free.vdb")));
}

}  // namespace vlr_database_replace_test
}  // namespace vlr
