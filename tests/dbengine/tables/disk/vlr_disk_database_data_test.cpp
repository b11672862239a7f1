/*
 * Tests a disk database object from creation of its file to its release: the exact bytes of a new
 * file, the opening and closing that follow the first and last session, session numbers, the table
 * and view catalog, questions asked of a closed file, databases appended to a program, and stored
 * functions. Tests call the data object and then check the result by a second route: the raw bytes
 * of the file, a second handle, or another process. CreateFile comes first wherever a file must
 * exist, and options meant for the file are set before it. Lock waits run on a fake clock, so a
 * budget of seconds costs no real time.
 */
#include "dbengine/tables/disk/vlr_disk_database_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/storage/vlr_active_session_file.h"
#include "dbengine/storage/vlr_system_directory.h"
#include "dbengine/tables/disk/vlr_disk_stored_function_file.h"
#include "dbengine/tables/vlr_view_def.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/string_list.h"
#include "platform/win/file_faults.h"
#include "tests/dbengine/storage/lock_agent.h"
#include "tests/dbengine/tables/disk/disk_database_fixture.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr::disk_test {
namespace {

using storage_test::ReadAll;
using storage_test::TBytes;
using storage_test::TLockAgent;
using test_util::Failure;
using test_util::FailureCode;

// Copies the four bytes with memcpy because an offset such as 298 need not be aligned for an
// int32_t. The value is taken in the machine's byte order. at() tests only the first byte, so the
// caller must know that offset + 4 lies within the file.
int32_t I32At(const TBytes& bytes, size_t offset) {
  int32_t value;
  std::memcpy(&value, &bytes.at(offset), sizeof value);
  return value;
}

// Iterator arithmetic is not range checked: offset + count must not exceed the size of the bytes.
TBytes Slice(const TBytes& bytes, size_t offset, size_t count) {
  return TBytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

// PageSize 4096, ExtentPageCount 8, MaxSessionCount 405, no cipher: the
// header (298), the FSM, TL and SFM headers (12 + 12 + 8), three lock bytes,
// then pages 0 .. 6 from 333: PFS, GAM, SGAM, directory, active sessions,
// catalog, stored functions.
TEST_F(DiskDatabaseTest, ANewFileHoldsItsSevenSystemPagesAndNothingElse) {
  CreateFile();
  EXPECT_FALSE(db->IsOpened());
  const TBytes file = ReadAll(path);
  // An ASSERT, since the slices below read at fixed offsets and a shorter file must end the test
  // here. 7 x 4096 = 28672, and 333 more make 29005.
  ASSERT_EQ(file.size(), 29005u);  // 333 + 7 x 4096
  EXPECT_EQ(I32At(file, 298), 7);  // TotalPageCount
  EXPECT_EQ(I32At(file, 302), 0);  // FreePageCount
  // The offsets follow from the header sizes: FSM at 298, TL at 298 + 12 = 310, SFM at 310 + 12 =
  // 322, the lock bytes at 322 + 8 = 330, and page 0 at 333.
  EXPECT_EQ(Slice(file, 310, 12), TBytes(12, 0)) << "the catalog header stays zero until a catalog save";
  EXPECT_EQ(Slice(file, 322, 8), TBytes(8, 0)) << "the stored-function header: no routines, state 0";
  EXPECT_EQ(Slice(file, 330, 3), TBytes(3, 0)) << "lock bytes are never written";
  // The PFS bits of pages 0 .. 6, the GAM bit of the first extent, no full
  // extent in the SGAM.
  EXPECT_EQ(file.at(333 + 21), 0x7F);
  // Seven used pages set bits 0 to 6 above, 0x7F. All seven lie in extent 0, which has room for
  // eight, so a single GAM bit is set; one page of that extent is still unused, so its SGAM bit
  // stays clear.
  EXPECT_EQ(file.at(333 + 4096 + 21), 0x01);
  EXPECT_EQ(file.at(333 + 2 * 4096 + 21), 0x00);
  // Page 3: the system directory, an internal file of 15 bytes (three items).
  const size_t directory = 12621;
  // 12621 is 333 + 3 x 4096. A page starts with its signature, has the next-page link at 4 and its
  // type at 16, and its content begins at 21.
  EXPECT_EQ(Slice(file, directory, 4), (TBytes{'V', 'L', 'S', 'P'}));
  EXPECT_EQ(I32At(file, directory + 4), -1) << "one page";
  EXPECT_EQ(file.at(directory + 16), 5) << "page type";
  // Ten bytes of file header, with the size 15 after the signature, then three items of five
  // bytes: a little-endian page number and a one-byte file type. Page 4 has type 2, page 5 type 1
  // and page 6 type 3. Opening finds the internal files through these items, so a changed order or
  // number here is a change of the file format.
  EXPECT_EQ(Slice(file, directory + 21, 25), (TBytes{'V', 'L', 'S', 'F', 0x0F, 0, 0, 0, 0, 0,  //
                                                     4, 0, 0, 0, 2, 5, 0, 0, 0, 1, 6, 0, 0, 0, 3}));
  // Pages 4, 5 and 6 carry their files' page types.
  for (const auto& [page, type] : {std::pair{4, 6}, {5, 7}, {6, 17}}) {
    SCOPED_TRACE(page);
    const size_t offset = 333 + static_cast<size_t>(page) * 4096;
    EXPECT_EQ(Slice(file, offset, 4), (TBytes{'V', 'L', 'S', 'P'}));
    EXPECT_EQ(file.at(offset + 16), type);
  }
  // Slot 0 is at 16717 + 21 bytes of page header + 10 bytes of file header = 16748. The test with
  // a second process locks bytes computed from this number.
  EXPECT_EQ(16717u, 333 + 4 * 4096u) << "the session file; slot n is the byte at 16748 + n";
  EXPECT_EQ(I32At(file, 16717 + 21 + 4), 405) << "its size: one byte per session";
}

TEST_F(DiskDatabaseTest, CreatingReplacesAFileUnlessAskedNotTo) {
  CreateFile();
  auto session = NewSession();
  db->ConnectSession(session.get());
  // The connected session is what keeps the file open. It has to leave before the next steps,
  // which are about a file that merely exists on disk.
  EXPECT_EQ(FailureCode([&] { db->CreateDatabase(session.get()); }), 10498) << "not over the open file";
  db->DisconnectSession(session.get());

  // A hundred bytes that are no database: finding them unchanged shows that the refusal came
  // before any write, and 29005 bytes afterwards show that the old content was replaced as a
  // whole.
  storage_test::WriteAll(path, TBytes(100, 0x5A));
  EXPECT_EQ(Failure([&] { db->CreateDatabase(session.get(), false); }),
            std::make_pair(10497, "Cannot create database. File " + path + " already exists - Native error: 10497"));
  EXPECT_EQ(ReadAll(path), TBytes(100, 0x5A));
  db->CreateDatabase(session.get(), true);
  EXPECT_EQ(ReadAll(path).size(), 29005u);
}

TEST_F(DiskDatabaseTest, TheFirstSessionOpensTheFileAndTheLastClosesIt) {
  CreateFile();
  auto first = NewSession();
  auto second = NewSession();
  // Each of these values differs from what the file holds, so the checks below can tell which side
  // won. Only 33, the search retries, survives the connection; the other three are overwritten
  // from the file.
  first->Options() = {7, 1024, 16, 33};
  db->ConnectSession(first.get());
  EXPECT_TRUE(db->IsOpened());
  EXPECT_NE(db->StoredFunctionsManager(), nullptr);
  // The file's options, the session's own search retries.
  EXPECT_EQ(first->Options().MaxSessionCount, 405u);
  EXPECT_EQ(first->Options().PageSize, 4096u);
  EXPECT_EQ(first->Options().ExtentPageCount, 8);
  EXPECT_EQ(first->Options().RandomSearchRetryCount, 33u);
  EXPECT_EQ(db->Options().RandomSearchRetryCount, 33u);
  db->ConnectSession(second.get());
  db->DisconnectSession(first.get());
  EXPECT_TRUE(db->IsOpened());
  db->DisconnectSession(second.get());
  EXPECT_FALSE(db->IsOpened());
  EXPECT_EQ(db->StoredFunctionsManager(), nullptr);
  // The second session has already left, so this repeated call must neither raise nor count a
  // session below zero.
  db->DisconnectSession(second.get());  // not connected: nothing happens
  // Closed, the file can be had exclusively again.
  TVLRDiskPageManager page_manager(TVLRLockParams{});
  bool read_only = false;
  // No expectation is needed around this call: a handle left open by the object would make the
  // exclusive opening raise, and an uncaught exception fails the test.
  page_manager.OpenDatabase("", wide, read_only, true, false);
}

TEST_F(DiskDatabaseTest, SharedSessionsTakeTheLowestFreeSlot) {
  CreateFile();
  std::vector<std::unique_ptr<TTestSession>> sessions;
  for (int32_t n = 0; n < 3; ++n) {
    sessions.push_back(NewSession());
    db->ConnectSession(sessions.back().get());
    EXPECT_EQ(sessions.back()->SessionID(), n);
  }
  // Leaves a gap between the held slots 0 and 2. The next session has to fill it with 1; numbering
  // by a running counter would give 3.
  db->DisconnectSession(sessions[1].get());
  auto next = NewSession();
  db->ConnectSession(next.get());
  EXPECT_EQ(next->SessionID(), 1);
  for (auto* session : {sessions[0].get(), sessions[2].get(), next.get()}) db->DisconnectSession(session);
}

TEST_F(DiskDatabaseTest, ExclusiveSessionsAreNumberedFromOne) {
  CreateFile();
  std::vector<std::unique_ptr<TTestSession>> sessions;
  for (int32_t n = 1; n <= 3; ++n) {
    sessions.push_back(NewSession(true));
    db->ConnectSession(sessions.back().get());
    EXPECT_EQ(sessions.back()->SessionID(), n);
  }
  EXPECT_TRUE(db->IsExclusive());
  db->DisconnectSession(sessions[1].get());
  auto next = NewSession(true);
  db->ConnectSession(next.get());
  // The freed number is given again. Two sessions are connected at this point, so a number made
  // from the count plus one would be 3, which is still held.
  EXPECT_EQ(next->SessionID(), 2);
  for (auto* session : {sessions[0].get(), sessions[2].get(), next.get()}) db->DisconnectSession(session);
}

TEST_F(DiskDatabaseTest, SessionLimitsRaiseTheirCodes) {
  struct TCase {
    int32_t Connected;
    int32_t SessionID;
    uint32_t Limit;
    int32_t Code;
  };
  // The count must be below the limit, while the number may equal it: 404 connected pass and 405
  // do not, number 405 passes and 406 does not. The number may reach the limit because exclusive
  // sessions count from 1. The last case breaks both rules and gets 10843, so the count is tested
  // first.
  const TCase cases[] = {
      {404, 404, 405, 0},       {405, 0, 405, 10843},           {0, 405, 405, 0}, {0, 406, 405, 11334},
      {999999, 1, 1000000, 0}, {1000000, 1000001, 1000000, 10843},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Connected << " " << c.SessionID << " " << c.Limit);
    // Failure gives code 0 when the call raises nothing, which is how the accepted cases are told
    // apart; they have no message to compare.
    const auto [code, message] = Failure([&] { CheckSessionLimit(c.Connected, c.SessionID, c.Limit); });
    EXPECT_EQ(code, c.Code);
    if (code != 0) {
      EXPECT_EQ(message, "Cannot connect session, maximum number of connections exceeded. MaxSessionCount = " +
                             std::to_string(c.Limit) + " - Native error: " + std::to_string(c.Code));
    }
  }
}

// The slots are byte locks of the session file that every process sees: a
// second process's session holds slot 0, ours get the others, and a killed
// process's slot is free again.
TEST_F(DiskDatabaseTest, ProcessesShareTheSlotsThroughTheSessionFile) {
  // Set before CreateFile, because the limit is stored in the file and the other process takes it
  // from there. The slots are then 0 and 1, the bytes 16748 and 16749.
  options.MaxSessionCount = 2;
  CreateFile();
  TLockAgent agent;
  ASSERT_EQ(agent.Ask("proxy " + folder.Path("locks")), "ok");
  ASSERT_EQ(agent.Ask("dbopen 0 " + path), "ok");
  ASSERT_EQ(agent.Ask("dbsessions 0 4"), "ok");
  // The agent answers with the session number it got. It connects first so that slot 0 is taken by
  // a process this object knows nothing of.
  ASSERT_EQ(agent.Ask("dbconnect 0"), "0");
  auto first = NewSession();
  db->ConnectSession(first.get());
  EXPECT_EQ(first->SessionID(), 1);
  // Slot 1 is the byte at 16748 + 1, held by this process.
  ASSERT_EQ(agent.Ask("open 1 " + path + " 1 1"), "ok 1");
  EXPECT_EQ(agent.Ask("lock 1 16749 1"), "0");
  // Byte 16750 lies just past the last of the two slots, so nobody holds it. That this lock is
  // granted shows that the refusal for 16749 came from the held slot and not from the agent being
  // unable to lock at all.
  EXPECT_EQ(agent.Ask("lock 1 16750 1"), "1");
  EXPECT_EQ(agent.Ask("unlock 1 16750 1"), "1");
  // No slot left: refused before any count test, and the file stays open.
  auto third = NewSession();
  EXPECT_EQ(FailureCode([&] { db->ConnectSession(third.get()); }), 10842);
  EXPECT_TRUE(db->IsOpened());
  // The killed process never disconnects. The operating system drops the byte locks of a process
  // that ends, which alone makes slot 0 free for the third session.
  agent.Kill();
  db->ConnectSession(third.get());
  EXPECT_EQ(third->SessionID(), 0);
  db->DisconnectSession(first.get());
  db->DisconnectSession(third.get());
}

TEST_F(DiskDatabaseTest, AFailedFirstConnectionLeavesTheObjectClosed) {
  options.MaxSessionCount = 1;
  CreateFile();
  // Another handle holds the only slot.
  auto other = OpenSharedHandle();
  // Takes the slot by hand, without a second database object: the directory gives the first page
  // of the session file, and the slot is then locked through the other handle. The directory must
  // be loaded before it is asked for the page.
  TVLRSystemDirectory directory(other.get());
  directory.LoadDirectory();
  TVLRActiveSessionFile slots(other.get(), TVLRLockParams{});
  slots.OpenFile(directory.GetFileFirstPageNo(dbftActiveSessionsList));
  ASSERT_EQ(slots.Connect(), 0);
  auto session = NewSession();
  EXPECT_EQ(FailureCode([&] { db->ConnectSession(session.get()); }), 10842);
  // The first connection opens the file before it looks for a slot, so a refusal there has to undo
  // the opening and leave the count at 0. The same session connects further down once the slot is
  // free, which shows that nothing of the failed attempt is left in it.
  EXPECT_FALSE(db->IsOpened());
  EXPECT_EQ(db->GetSessionsCount(), 0);
  slots.Disconnect(0);
  db->ConnectSession(session.get());
  EXPECT_EQ(session->SessionID(), 0);
  db->DisconnectSession(session.get());

  auto missing = NewSession(false, nullptr, folder.Path("missing.vdb"));
  EXPECT_EQ(FailureCode([&] { db->ConnectSession(missing.get()); }), 11351);
  EXPECT_FALSE(db->IsOpened());
}

TEST_F(DiskDatabaseTest, ThreadsConnectingAtOnceNeverShareANumber) {
  CreateFile();
  std::mutex lock;
  std::set<int32_t> held;  // guarded by lock
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        auto session = NewSession();
        db->ConnectSession(session.get());
        {
          std::lock_guard guard(lock);
          // insert reports false in its second member when the number is already in the set, that
          // is, when two connected sessions share it.
          EXPECT_TRUE(held.insert(session->SessionID()).second) << session->SessionID();
        }
        std::this_thread::yield();
        {
          std::lock_guard guard(lock);
          // Must come before DisconnectSession. Once disconnected, the number may be given to
          // another thread at once, and that thread's insert would find the old entry and report a
          // sharing that never happened.
          held.erase(session->SessionID());
        }
        db->DisconnectSession(session.get());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // 4 threads x 20 rounds make 80 connections, each with its disconnection. The count may fall to
  // 0 in between, so the file can be opened and closed several times during the run and must end
  // closed.
  EXPECT_FALSE(db->IsOpened());
}

// ---- the catalog ----

class DiskCatalogTest : public DiskDatabaseTest {
 protected:
  void SetUp() override {
    CreateFile();
    session = NewSession();
    db->ConnectSession(session.get());
  }
  void TearDown() override {
    // Also runs after a failed ASSERT and for tests that may have left the database closed, hence
    // the test before disconnecting.
    if (db->IsOpened()) db->DisconnectSession(session.get());
  }
  // A table added as the disk tables add one: under the exclusive
  // table-list lock, its state written to its slot.
  TVLRTableListItem AddTable(const WideString& name, uint32_t state) {
    EXPECT_TRUE(db->InternalLockTableList(true));
    TVLRTableListFile& catalog = *db->TableListFile();
    // Loaded after the lock is taken, so that the new table ID is drawn from the list as the file
    // has it now. Save comes before the unlock for the same reason: whoever gets the lock next
    // must find the finished list.
    catalog.Load();
    TVLRTableListItem item;
    item.TableNameCRC = WideStringCRC32(name, true);
    item.TableID = catalog.GetNewTableID();
    catalog.CreateTable(item, name, u"");
    TVLRTableState table_state;
    table_state.TableState = state;
    db->SaveTableState(item, table_state);
    catalog.Save();
    EXPECT_TRUE(db->InternalUnlockTableList());
    return item;
  }
  std::vector<WideString> TablesList() {
    TVLRWideStringList list(0, 10, 100);
    db->GetTablesList(session.get(), list);
    std::vector<WideString> names;
    for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list.GetStrings(i));
    return names;
  }

  std::unique_ptr<TTestSession> session;
};

TEST_F(DiskCatalogTest, QuestionsAnswerFromTheCatalog) {
  EXPECT_TRUE(TablesList().empty());
  const TVLRTableListItem item = AddTable(u"tblData", 77);
  AddTable(u"tblSetting", 5);
  EXPECT_EQ(TablesList(), (std::vector<WideString>{u"tblData", u"tblSetting"}));
  EXPECT_TRUE(db->TableExists(session.get(), u"TBLDATA"));
  EXPECT_FALSE(db->TableExists(session.get(), u"tblOther"));
  EXPECT_EQ(db->GetTableState(u"tbldata").TableState, 77u);
  // An unknown table gives a default state and raises nothing, so a caller who needs to know
  // whether the table exists has to ask TableExists.
  EXPECT_EQ(db->GetTableState(u"tblOther"), TVLRTableState{});
  const TVLRTableInfoArray info = db->GetTablesInfo(true);
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(info[1].TableName, u"tblSetting");
  EXPECT_EQ(info[1].TableState.TableState, 5u);
  db->SetTableComment(u"tblData", u"the content");
  EXPECT_EQ(db->GetTableComment(u"TBLDATA"), u"the content");
  // The lookups the disk tables make under the lock they hold.
  ASSERT_TRUE(db->InternalLockTableList(false));
  TVLRTableListItem found;
  WideString comment;
  EXPECT_TRUE(db->GetTableItemIfExists(item.TableNameCRC, u"tblData", found, comment));
  EXPECT_EQ(found, item);
  EXPECT_EQ(comment, u"the content");
  int32_t index = -1;
  EXPECT_TRUE(db->GetTableItemIfExists(item.TableNameCRC, u"tblData", found, index));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(db->LoadTableState(item).TableState, 77u);
  ASSERT_TRUE(db->InternalUnlockTableList());
  // What another session of a new object reads from the file.
  db->DisconnectSession(session.get());
  db->ConnectSession(session.get());
  EXPECT_EQ(db->GetTableComment(u"tblData"), u"the content");
  EXPECT_EQ(db->GetTableState(u"tblData").TableState, 77u);
}

// While another handle holds the table-list lock every question gives up
// after the lock budget (at least 10 s, on the fake clock here) with its
// own code.
TEST_F(DiskCatalogTest, EachQuestionRaisesItsOwnCodeWhenTheCatalogLockIsHeld) {
  auto other = OpenSharedHandle();
  ASSERT_TRUE(other->LockTableList(true));
  // Stands before the first question: nine questions of at least 10 s each would otherwise wait in
  // real time.
  TFakeClock clock;
  TVLRViewDef view;
  struct TCase {
    const char* Name;
    std::function<void()> Ask;
    int32_t Code;
  };
  // None of the names exists in the catalog. The lock is asked for before any lookup, so even
  // DropView of an absent view fails with its lock code and not with an answer about the view.
  const TCase cases[] = {
      {"GetTablesList", [&] { TablesList(); }, 11798},
      {"GetTablesInfo", [&] { db->GetTablesInfo(false); }, 11927},
      {"GetTableState", [&] { db->GetTableState(u"t"); }, 11929},
      {"TableExists", [&] { db->TableExists(session.get(), u"t"); }, 10614},
      {"GetTableComment", [&] { db->GetTableComment(u"t"); }, 11965},
      {"SetTableComment", [&] { db->SetTableComment(u"t", u"c"); }, 11967},
      {"CreateView", [&] { db->CreateView(session.get(), u"v", view); }, 12567},
      {"DropView", [&] { db->DropView(session.get(), u"v", false); }, 12581},
      {"FindView", [&] { db->FindView(session.get(), u"v"); }, 12572},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const uint32_t start = clock.Tick();
    const auto [code, message] = Failure(c.Ask);
    EXPECT_EQ(code, c.Code);
    EXPECT_EQ(message, "Error locking Tables in database '" + path + "' - Native error: " + std::to_string(c.Code));
    // The clock runs on from case to case, so each wait is measured from its own start. The
    // unsigned subtraction stays right when the tick counter wraps.
    EXPECT_GE(clock.Tick() - start, kMinLockByteWaitMs);
  }
  other->UnlockTableList();
  EXPECT_TRUE(TablesList().empty()) << "the lock was given back after each failure";
}

TEST_F(DiskCatalogTest, ViewsLiveInTheCatalog) {
  AddTable(u"tblData", 1);
  TVLRWideStringList children(0, 10, 100);
  children.Add(u"tblData");
  const TVLRViewDef view(u"vData", u"SELECT * FROM tblData", children, nullptr, false, u"all rows");
  EXPECT_EQ(Failure([&] { db->CreateView(session.get(), u"TBLDATA", view); }),
            std::make_pair(12568, std::string("Table 'TBLDATA' already exists - Native error: 12568")));
  db->CreateView(session.get(), u"vData", view);
  // Tables and views share one set of names, compared without regard to case: vdata meets the view
  // vData just as TBLDATA met the table, and both get 12568.
  EXPECT_EQ(FailureCode([&] { db->CreateView(session.get(), u"vdata", view); }), 12568);
  const auto found = db->FindView(session.get(), u"VDATA");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->SelectStatement(), u"SELECT * FROM tblData");
  EXPECT_EQ(found->Comment(), u"all rows");
  EXPECT_TRUE(db->TableExists(session.get(), u"vData"));
  EXPECT_EQ(TablesList(), (std::vector<WideString>{u"tblData", u"vData"}));
  db->DropView(session.get(), u"vData", false);
  EXPECT_EQ(db->FindView(session.get(), u"vData"), nullptr);
}

// A save that fails half way leaves the file without the view; the next
// question reads the file again instead of trusting the lists in memory.
TEST_F(DiskCatalogTest, AViewWhoseSaveFailedIsNotSeenAfterwards) {
  TVLRWideStringList none(0, 10, 100);
  const TVLRViewDef view(u"vLost", u"SELECT 1", none, nullptr, false, u"");
  {
    // The faults end with this block, so the questions below run on undisturbed file operations.
    TFileFaultScope faults({{TFileOperation::Write, 1}});
    EXPECT_NE(FailureCode([&] { db->CreateView(session.get(), u"vLost", view); }), 0);
  }
  EXPECT_EQ(db->FindView(session.get(), u"vLost"), nullptr);
  // Creating the same view again is the stronger check: an entry left over from the failed attempt
  // would make this call raise 12568.
  db->CreateView(session.get(), u"vLost", view);
  EXPECT_NE(db->FindView(session.get(), u"vLost"), nullptr);
}

// ---- questions asked of the file ----

TEST_F(DiskDatabaseTest, AClosedDatabaseAnswersFromATemporaryHandle) {
  CreateFile();
  auto session = NewSession();
  EXPECT_EQ(db->GetFormatVersion(session.get()), 6.0);
  EXPECT_EQ(db->GetTotalPageCount(session.get()), 7);
  EXPECT_EQ(db->GetFreePageCount(session.get()), 0);
  EXPECT_FALSE(db->IsDatabaseEncrypted(session.get()));
  EXPECT_FALSE(db->IsDatabaseEncryptedByPassword(session.get()));
  EXPECT_TRUE(db->IsCryptoParamsValid(session.get()));
  EXPECT_TRUE(db->IsVelmorantDatabaseFile(session.get()));
  EXPECT_FALSE(db->IsOpened()) << "the questions leave the object closed";
  // The temporary handle is gone: the file can be had exclusively.
  {
    // Kept in its own block so that the exclusive handle is closed before ConnectSession opens the
    // file below.
    TVLRDiskPageManager page_manager(TVLRLockParams{});
    bool read_only = false;
    page_manager.OpenDatabase("", wide, read_only, true, false);
  }
  // The open database answers from its own page manager.
  db->ConnectSession(session.get());
  EXPECT_EQ(db->GetFormatVersion(session.get()), 6.0);
  EXPECT_EQ(db->GetTotalPageCount(session.get()), 7);
  EXPECT_TRUE(db->IsVelmorantDatabaseFile(session.get()));
  db->DisconnectSession(session.get());
}

TEST_F(DiskDatabaseTest, AMissingFileFailsOrAnswersAsTheQuestionSays) {
  auto session = NewSession(false, nullptr, folder.Path("missing.vdb"));
  EXPECT_EQ(FailureCode([&] { db->GetFormatVersion(session.get()); }), 11351);
  EXPECT_EQ(FailureCode([&] { db->GetTotalPageCount(session.get()); }), 11351);
  EXPECT_EQ(FailureCode([&] { db->GetFreePageCount(session.get()); }), 11351);
  EXPECT_FALSE(db->IsDatabaseEncrypted(session.get()));
  EXPECT_FALSE(db->IsDatabaseEncryptedByPassword(session.get()));
  // With no file there is nothing to check the parameters against, and the answer is True. It does
  // not tell that the file exists; IsVelmorantDatabaseFile answers False for the same path.
  EXPECT_TRUE(db->IsCryptoParamsValid(session.get()));
  EXPECT_FALSE(db->IsVelmorantDatabaseFile(session.get()));
  EXPECT_FALSE(db->IsOpened());
}

// Asked of a closed database, IsCryptoParamsValid also gives the object and
// the session the file's algorithm and mode with the session's password.
TEST_F(DiskDatabaseTest, CheckingCryptoParamsOfAClosedDatabaseCompletesThem) {
  CreateFile("secret");
  struct TCase {
    const char* Password;
    bool Valid;
  };
  // Both cases use the same object, so the second also shows that a wrong password replaces the
  // one left by the case before, and that algorithm and mode are filled in even when the answer is
  // False.
  for (const TCase& c : {TCase{"secret", true}, TCase{"wrong", false}}) {
    SCOPED_TRACE(c.Password);
    auto session = NewSession();
    session->CryptoParams().Password = c.Password;  // no algorithm named
    EXPECT_TRUE(db->IsDatabaseEncrypted(session.get()));
    EXPECT_TRUE(db->IsDatabaseEncryptedByPassword(session.get()));
    EXPECT_EQ(db->IsCryptoParamsValid(session.get()), c.Valid);
    EXPECT_EQ(session->CryptoParams().CryptoAlgorithm, craRijndael_128);
    EXPECT_EQ(session->CryptoParams().CryptoMode, acmCBC);
    EXPECT_EQ(session->CryptoParams().Password.View(), c.Password);
    EXPECT_EQ(db->CryptoParams().CryptoAlgorithm, craRijndael_128);
    EXPECT_EQ(db->CryptoParams().Password.View(), c.Password);
  }
  // Open, the session's parameters are only checked.
  auto owner = NewSession(false, "secret");
  // The closed object still carries "wrong" from the last case; connecting gives it the owner's
  // parameters.
  db->ConnectSession(owner.get());
  auto asker = NewSession(false, "wrong");
  EXPECT_FALSE(db->IsCryptoParamsValid(asker.get()));
  EXPECT_EQ(db->CryptoParams().Password.View(), "secret") << "the object keeps the parameters it opened with";
  EXPECT_TRUE(db->IsCryptoParamsValid(owner.get()));
  db->DisconnectSession(owner.get());
}

// A thread that holds lock byte 0 of the file on another handle (here in
// the same thread) and asks a closed database a question waits the whole
// budget: the temporary handle's opening needs byte 0 too.
TEST_F(DiskDatabaseTest, AskingWhileHoldingTheFreeSpaceLockWaitsThenFails) {
  CreateFile();
  auto other = OpenSharedHandle();
  ASSERT_TRUE(other->LockFreeSpaceManager(true));
  TFakeClock clock;
  auto session = NewSession();
  EXPECT_EQ(FailureCode([&] { db->GetFormatVersion(session.get()); }), 12297);
  EXPECT_GE(clock.Tick(), kMinLockByteWaitMs);
  // False can therefore mean that the file could not be opened, not only that it is not encrypted.
  EXPECT_FALSE(db->IsDatabaseEncrypted(session.get())) << "the failed opening answers False";
  other->UnlockFreeSpaceManager();
  EXPECT_EQ(db->GetFormatVersion(session.get()), 6.0);
}

TEST_F(DiskDatabaseTest, ADatabaseAppendedToAProgramOpensAtTheProgramsEnd) {
  CreateFile();
  const std::string program = folder.Path("player.bin");
  const std::string bundle = folder.Path("bundle.exe");
  storage_test::WriteAll(program, storage_test::ProgramBytes(1000));
  auto session = NewSession();
  db->MakeExeDatabase(session.get(), Utf8ToWide(program), Utf8ToWide(bundle));
  TBytes expected = storage_test::ProgramBytes(1000);
  const TBytes database = ReadAll(path);
  expected.insert(expected.end(), database.begin(), database.end());
  // The bundle is the program followed by the unchanged database, 1000 + 29005 = 30005 bytes. The
  // database's own offsets stay as they were, and OffsetToDBHeader, 1000 here, is added to reach
  // them.
  EXPECT_EQ(ReadAll(bundle), expected);
  {
    TVLRDiskPageManager page_manager(TVLRLockParams{});
    bool read_only = false;
    page_manager.OpenDatabase("", Utf8ToWide(bundle), read_only, false, false);
    EXPECT_EQ(page_manager.Layout().OffsetToDBHeader, 1000);
  }
  // A database object of the bundle works on the database inside it.
  TVLRDiskDatabaseData bundled;
  auto user = NewSession(false, nullptr, bundle);
  EXPECT_EQ(bundled.GetFormatVersion(user.get()), 6.0);
  bundled.ConnectSession(user.get());
  EXPECT_EQ(bundled.GetTotalPageCount(user.get()), 7);
  // Removal is refused while a session keeps the bundle open. After the disconnection it cuts the
  // file back to the program's first 1000 bytes.
  EXPECT_EQ(FailureCode([&] { bundled.RemoveDatabaseFromExe(user.get()); }), 11832);
  bundled.DisconnectSession(user.get());
  bundled.RemoveDatabaseFromExe(user.get());
  EXPECT_EQ(ReadAll(bundle), storage_test::ProgramBytes(1000));
}

// The target is created empty first: naming a source as the target would
// lose that source, so it is refused before anything is touched.
TEST_F(DiskDatabaseTest, AProgramDatabaseIsNeverWrittenOverItsOwnSources) {
  CreateFile();
  const std::string program = folder.Path("player.bin");
  storage_test::WriteAll(program, storage_test::ProgramBytes(1000));
  const TBytes database = ReadAll(path);
  auto session = NewSession();
  // The last target names the database through "." and so differs from path as a string. The
  // refusal has to recognise the same file behind another spelling.
  for (const std::string& target : {program, path, folder.Path(".") + "/data.vdb"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(FailureCode([&] { db->MakeExeDatabase(session.get(), Utf8ToWide(program), Utf8ToWide(target)); }),
              10492);
  }
  EXPECT_EQ(ReadAll(program), storage_test::ProgramBytes(1000));
  EXPECT_EQ(ReadAll(path), database);
}

// ---- lifetime ----

TEST_F(DiskDatabaseTest, ReleaseRefusesWhileTheFileIsOpen) {
  CreateFile();
  auto session = NewSession();
  db->ConnectSession(session.get());
  DatabaseDataList().Add(db.get());
  EXPECT_EQ(Failure([&] { db->Release(); }),
            std::make_pair(10499, std::string("Error - database file is not closed - Native error: 10499")));
  EXPECT_TRUE(db->IsOpened());
  EXPECT_EQ(db->GetTotalPageCount(session.get()), 7) << "the object works on";
  db->DisconnectSession(session.get());
  // Release takes the object off the list and resets its parameters but does not free it: db still
  // owns it, and the checks below read it.
  db->Release();
  for (TVLRDatabaseData* listed : DatabaseDataList().Items()) EXPECT_NE(listed, db.get());
  EXPECT_EQ(db->CryptoParams().CryptoAlgorithm, craNone);
}

TEST_F(DiskDatabaseTest, FreeingAnObjectWithItsFileOpenClosesTheFile) {
  CreateFile();
  auto session = NewSession();
  db->ConnectSession(session.get());
  // The session is still connected, so the destructor has to close the file itself. Afterwards the
  // session must not be disconnected, as its database object is gone.
  db.reset();  // logs and closes; raises nothing
  TVLRDiskPageManager page_manager(TVLRLockParams{});
  bool read_only = false;
  page_manager.OpenDatabase("", wide, read_only, true, false);
}

TEST_F(DiskDatabaseTest, TheObjectFreesItselfOnceNoSessionIsLeft) {
  CreateFile();
  // A plain pointer and not the fixture's db, because the object deletes itself in
  // FreeIfNoSessionsConnected and an owning pointer would delete it a second time. After the last
  // call only the length of the list may be checked.
  auto* shared = new TVLRDiskDatabaseData();
  DatabaseDataList().Add(shared);
  const int32_t listed = DatabaseDataList().Count();
  auto session = NewSession();
  shared->ConnectSession(session.get());
  shared->FreeIfNoSessionsConnected();
  EXPECT_EQ(DatabaseDataList().Count(), listed) << "a session is still connected";
  shared->DisconnectSession(session.get());
  shared->FreeIfNoSessionsConnected();
  EXPECT_EQ(DatabaseDataList().Count(), listed - 1);
}

TEST_F(DiskDatabaseTest, ADiskDatabaseIsNeverLoadedFromOrSavedToAStream) {
  TMemoryStream stream;
  auto session = NewSession();
  EXPECT_EQ(FailureCode([&] { db->LoadDatabaseFromStream(session.get(), stream); }), 10495);
  EXPECT_EQ(FailureCode([&] { db->SaveDatabaseToStream(session.get(), stream, acaNone, 0, 4096); }), 10496);
}

// ---- stored functions ----

TEST_F(DiskDatabaseTest, AStoredFunctionFileWithoutRoutinesAnswersEmpty) {
  CreateFile();
  auto session = NewSession();
  db->ConnectSession(session.get());
  EXPECT_EQ(db->FindStoredFunction(u"f"), u"");
  TVLRWideStringList names(0, 10, 100);
  TVLRWideStringList scripts(0, 10, 100);
  // The two outputs are treated differently when there are no routines: GetStoredFunctions empties
  // the list it is given, while ExportStoredFunctionsToSQL leaves the text passed in as it was.
  names.Add(u"stale");
  db->GetStoredFunctions(names, scripts, true);
  EXPECT_EQ(names.Count(), 0);
  WideString sql = u"kept";
  db->ExportStoredFunctionsToSQL(sql);
  EXPECT_EQ(sql, u"kept");
  EXPECT_EQ(FailureCode([&] { db->CreateStoredFunction(session.get(), u"CREATE FUNCTION f() ..."); }), 10494);
  EXPECT_EQ(FailureCode([&] { db->DropStoredFunction(session.get(), u"f"); }), 10494);

  // Lock byte 2 held by another handle: 12300 after the budget.
  auto other = OpenSharedHandle();
  ASSERT_TRUE(other->LockStoredFunctionManager());
  {
    TFakeClock clock;
    EXPECT_EQ(Failure([&] { db->FindStoredFunction(u"f"); }).first, 12300);
  }
  other->UnlockStoredFunctionManager();
  // Routines written by another engine cannot be read without the
  // expressions layer: refused rather than reported absent.
  other->WriteSFMHeader({1, 9});
  EXPECT_EQ(FailureCode([&] { db->FindStoredFunction(u"f"); }), 10494);
  // The count is 0 again, with a different state. The database stayed open all the while, so the
  // changed answers show that each question reads the header from the file and does not rely on
  // what was there at connection.
  other->WriteSFMHeader({0, 10});
  EXPECT_EQ(db->FindStoredFunction(u"f"), u"");
  db->DisconnectSession(session.get());
}

}  // namespace
}  // namespace vlr::disk_test
