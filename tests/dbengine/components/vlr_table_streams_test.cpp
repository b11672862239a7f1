// Tables as streams and files: memory tables round trip under every
// compression algorithm, several tables through one file, a damaged or cut
// file, or one whose open or any read fails, leaves every table it did not
// load whole as it was, a failed write leaves the target file as it was and
// nothing beside it, and disk tables refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"
#include "platform/win/file_faults.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"

namespace vlr {
namespace vlr_table_streams_test {

using namespace data_set_test;

// The engine error's code; -1 for another exception; 0 when nothing raises.
int32_t FailureCode(const std::function<void()>& body) {
  try {
    body();
  } catch (const EVLRException& e) {
    return e.NativeError();
  } catch (const std::exception&) {
    return -1;
  }
  return 0;
}

using storage_test::FolderNames;

// A memory table (ID, Data BLOB) with rows of the given BLOB sizes, the
// first byte of each BLOB its tag.
void MakeTable(WideStringView name, const std::vector<size_t>& sizes, uint8_t tag) {
  std::unique_ptr<TVLRTable> table = NewTable(TPlace::Memory, name);
  table->AdvFieldDefs().Add(u"ID", aftInteger, 0, true);
  table->AdvFieldDefs().Add(u"Data", aftBlob, 0, false);
  table->IndexDefs().Add(u"pk", u"ID", TIndexOptions{ixPrimary, ixUnique});
  table->CreateTable();
  table->Open();
  for (size_t i = 0; i < sizes.size(); ++i) {
    table->Insert();
    table->FieldByName(u"ID").SetAsInteger(static_cast<int32_t>(i));
    Bytes data = Pattern(sizes[i], static_cast<uint32_t>(i) + tag);
    if (!data.empty()) data[0] = tag;
    WriteBlob(*table, u"Data", data);
    table->Post();
  }
  table->Close();
}

// The rows of a memory table as "ID:BLOB bytes"; empty when it is missing.
std::vector<std::string> Rows(WideStringView name) {
  std::unique_ptr<TVLRTable> table = NewTable(TPlace::Memory, name);
  std::vector<std::string> rows;
  if (!table->Exists()) return rows;
  table->SetIndexName(u"pk");
  table->Open();
  for (table->First(); !table->Eof(); table->Next()) {
    const Bytes data = ReadBlob(*table, u"Data");
    rows.push_back(std::to_string(table->FieldByName(u"ID").AsInteger()) + ":" +
                   std::string(data.begin(), data.end()));
  }
  table->Close();
  return rows;
}

class TableStreamsTest : public ::testing::Test {
 protected:
  TableStreamsTest() {
    MakeTable(u"tblA", {0, 3, 70000, 5000}, 1);
    MakeTable(u"tblB", {100, 0, 20000}, 2);
    MakeTable(u"tblC", {7}, 3);
    a_ = Rows(u"tblA");
    b_ = Rows(u"tblB");
    c_ = Rows(u"tblC");
  }

  std::string FilePath() const { return folder_.Path("tables.vlrt"); }

  components_test::TEngineScope engine_;
  storage_test::TTestFolder folder_;
  std::vector<std::string> a_, b_, c_;
};

TEST_F(TableStreamsTest, ATableRoundTripsUnderEveryAlgorithm) {
  for (const TCompressionAlgorithm algorithm : {caNone, caZLIB, caBZIP, caPPM}) {
    SCOPED_TRACE(static_cast<int>(algorithm));
    TMemoryStream stream;
    std::unique_ptr<TVLRTable> table = NewTable(TPlace::Memory, u"tblA");
    table->SaveTableToStream(stream, algorithm, 6, 4096);
    EXPECT_FALSE(table->GetActive());
    table->EmptyTable();
    ASSERT_TRUE(Rows(u"tblA").empty());
    // The stream names its table: the load takes that name.
    std::unique_ptr<TVLRTable> loader = NewTable(TPlace::Memory, u"whatever");
    stream.SetPosition(0);
    loader->LoadTableFromStream(stream);
    EXPECT_EQ(WideToUtf8(loader->GetTableName()), "tblA");
    EXPECT_EQ(Rows(u"tblA"), a_);
  }
}

// Several tables through one file; the ANSI name is the one used when given.
TEST_F(TableStreamsTest, SeveralTablesGoThroughOneFile) {
  std::unique_ptr<TVLRTable> table = NewTable(TPlace::Memory, u"");
  TVLRWideStringList two(0, 16, 16);
  two.Add(u"tblA");
  two.Add(u"tblC");
  table->SaveTablesToFile(&two, FilePath(), caZLIB, 6, 4096, folder_.WidePath("unused.vlrt"));
  EXPECT_EQ(FolderNames(folder_.Path()), std::vector<std::string>{"tables.vlrt"});
  NewTable(TPlace::Memory, u"tblA")->DeleteTable();
  NewTable(TPlace::Memory, u"tblC")->EmptyTable();
  table->LoadAllTablesFromFile("", Utf8ToWide(FilePath()));
  EXPECT_EQ(Rows(u"tblA"), a_);
  EXPECT_EQ(Rows(u"tblB"), b_);
  EXPECT_EQ(Rows(u"tblC"), c_);

  table->SaveAllTablesToFile(FilePath(), caNone, 0, 4096, u"");
  for (const WideStringView name : {u"tblA", u"tblB", u"tblC"}) NewTable(TPlace::Memory, name)->EmptyTable();
  table->LoadAllTablesFromFile(FilePath(), u"");
  EXPECT_EQ(Rows(u"tblA"), a_);
  EXPECT_EQ(Rows(u"tblB"), b_);
  EXPECT_EQ(Rows(u"tblC"), c_);
  EXPECT_EQ(FailureCode([&] { table->SaveTablesToStream(nullptr, *std::make_unique<TMemoryStream>(), caNone, 0, 4096); }),
            11609);
}

// A file cut at any point: the tables it held whole before the cut are
// loaded, every other one is as it was.
TEST_F(TableStreamsTest, ACutFileLeavesTheTablesItDidNotLoadWhole) {
  std::unique_ptr<TVLRTable> table = NewTable(TPlace::Memory, u"");
  table->SaveAllTablesToFile(FilePath(), caZLIB, 6, 4096, u"");
  const Bytes whole = storage_test::ReadAll(FilePath());
  // The tables now differ from the file's.
  for (const WideStringView name : {u"tblA", u"tblB", u"tblC"}) NewTable(TPlace::Memory, name)->DeleteTable();
  MakeTable(u"tblA", {9}, 7);
  MakeTable(u"tblB", {9}, 8);
  MakeTable(u"tblC", {9}, 9);
  const std::vector<std::vector<std::string>> before = {Rows(u"tblA"), Rows(u"tblB"), Rows(u"tblC")};
  const std::vector<std::vector<std::string>> saved = {a_, b_, c_};
  const size_t step = std::max<size_t>(1, whole.size() / 60);
  for (size_t cut = 0; cut < whole.size(); cut += step) {
    SCOPED_TRACE(cut);
    storage_test::WriteAll(FilePath(), Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)));
    EXPECT_NE(FailureCode([&] { table->LoadAllTablesFromFile(FilePath(), u""); }), 0);
    const std::vector<std::vector<std::string>> now = {Rows(u"tblA"), Rows(u"tblB"), Rows(u"tblC")};
    for (size_t i = 0; i < now.size(); ++i) EXPECT_TRUE(now[i] == before[i] || now[i] == saved[i]) << i;
    // Put the tables back as they were for the next cut.
    for (size_t i = 0; i < now.size(); ++i) {
      if (now[i] == saved[i]) {
        const char16_t* names[] = {u"tblA", u"tblB", u"tblC"};
        NewTable(TPlace::Memory, names[i])->DeleteTable();
        MakeTable(names[i], {9}, static_cast<uint8_t>(7 + i));
      }
    }
  }
}

// Every write of a save fails in turn, whole or torn: the save raises, the
// target file is as it was and nothing lies beside it.
TEST_F(TableStreamsTest, AFailedWriteLeavesTheTargetFile) {
  std::unique_ptr<TVLRTable> table = NewTable(TPlace::Memory, u"");
  storage_test::WriteAll(FilePath(), Bytes(50, 4));
  const std::vector<std::string> files = FolderNames(folder_.Path());
  int64_t writes = 0;
  {
    TFileFaultScope count;
    table->SaveAllTablesToFile(FilePath(), caZLIB, 6, 4096, u"");
    writes = count.Count(TFileOperation::Write);
  }
  const Bytes saved = storage_test::ReadAll(FilePath());
  storage_test::WriteAll(FilePath(), Bytes(50, 4));
  ASSERT_GT(writes, 0);
  for (int64_t k = 1; k <= writes + 1; ++k) {
    for (const int64_t torn : {int64_t{-1}, int64_t{3}}) {
      SCOPED_TRACE("write " + std::to_string(k) + (torn >= 0 ? ", torn" : ""));
      int32_t code = 0;
      {
        // writes + 1: the flush of the replace fails instead.
        TFileFaultScope faults;
        faults.Arm(k <= writes ? TFileFault{TFileOperation::Write, static_cast<int32_t>(k), 1, EIO, torn}
                               : TFileFault{TFileOperation::Flush, 1, 1, EIO, -1});
        code = FailureCode([&] { table->SaveAllTablesToFile(FilePath(), caZLIB, 6, 4096, u""); });
      }
      EXPECT_NE(code, 0);
      EXPECT_EQ(storage_test::ReadAll(FilePath()), Bytes(50, 4));
      EXPECT_EQ(FolderNames(folder_.Path()), files);
    }
  }
  table->SaveAllTablesToFile(FilePath(), caZLIB, 6, 4096, u"");
  EXPECT_EQ(storage_test::ReadAll(FilePath()), saved);
}

// The file's open and every read of a load fail in turn: the load raises,
// and each table is as it was or as the file holds it, never a part of it;
// a load without faults then brings every table back.
TEST_F(TableStreamsTest, AFailedReadLeavesTheTablesItDidNotLoadWhole) {
  std::unique_ptr<TVLRTable> table = NewTable(TPlace::Memory, u"");
  table->SaveAllTablesToFile(FilePath(), caZLIB, 6, 4096, u"");
  for (const WideStringView name : {u"tblA", u"tblB", u"tblC"}) NewTable(TPlace::Memory, name)->DeleteTable();
  MakeTable(u"tblA", {9}, 7);
  MakeTable(u"tblB", {9}, 8);
  MakeTable(u"tblC", {9}, 9);
  const char16_t* names[] = {u"tblA", u"tblB", u"tblC"};
  const std::vector<std::vector<std::string>> before = {Rows(u"tblA"), Rows(u"tblB"), Rows(u"tblC")};
  const std::vector<std::vector<std::string>> saved = {a_, b_, c_};
  int64_t reads = 0;
  {
    TFileFaultScope count;
    table->LoadAllTablesFromFile(FilePath(), u"");
    reads = count.Count(TFileOperation::Read);
    EXPECT_EQ(count.Count(TFileOperation::Open), 1);
  }
  ASSERT_GT(reads, 3);
  for (size_t i = 0; i < 3; ++i) {
    NewTable(TPlace::Memory, names[i])->DeleteTable();
    MakeTable(names[i], {9}, static_cast<uint8_t>(7 + i));
  }
  std::vector<TFileFault> faults = {TFileFault{TFileOperation::Open, 1}};
  for (int64_t k = 1; k <= reads; ++k) faults.push_back(TFileFault{TFileOperation::Read, static_cast<int32_t>(k)});
  for (const TFileFault& fault : faults) {
    SCOPED_TRACE((fault.Operation == TFileOperation::Open ? "open " : "read ") + std::to_string(fault.Nth));
    int32_t code = 0;
    {
      TFileFaultScope scope;
      scope.Arm(fault);
      code = FailureCode([&] { table->LoadAllTablesFromFile(FilePath(), u""); });
    }
    EXPECT_NE(code, 0);
    const std::vector<std::vector<std::string>> now = {Rows(u"tblA"), Rows(u"tblB"), Rows(u"tblC")};
    for (size_t i = 0; i < now.size(); ++i) {
      EXPECT_TRUE(now[i] == before[i] || now[i] == saved[i]) << i;
      if (now[i] == saved[i]) {
        NewTable(TPlace::Memory, names[i])->DeleteTable();
        MakeTable(names[i], {9}, static_cast<uint8_t>(7 + i));
      }
    }
  }
  table->LoadAllTablesFromFile(FilePath(), u"");
  EXPECT_EQ(Rows(u"tblA"), a_);
  EXPECT_EQ(Rows(u"tblB"), b_);
  EXPECT_EQ(Rows(u"tblC"), c_);
}

TEST(TableStreamsDiskTest, DiskTablesRefuseStreams) {
  TContainerFixture fixture;
  std::unique_ptr<TVLRTable> data = NewTable(TPlace::Disk, components_test::kDataTable);
  TMemoryStream stream;
  EXPECT_EQ(FailureCode([&] { data->SaveTableToStream(stream, caNone, 0, 4096); }), 11669);
  EXPECT_EQ(FailureCode([&] { data->LoadTableFromStream(stream); }), 11668);
  EXPECT_TRUE(data->Exists());
}

}  // namespace vlr_table_streams_test
}  // namespace vlr
