// The database component: its settings and checks, opening with a user count,
// shared handles, the file operations, the questions of a closed component,
// encryption and executable-database refusals, and what it does with the
// datasets attached to it.
#include "dbengine/components/vlr_database.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_session.h"
#include "dbengine/components/vlr_session_list.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/vlr_database_data.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/sysutils.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_database_error_text.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tests/dbengine/components/vlr_test_attached_data_set.h"
#include "tests/dbengine/storage/lock_agent.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace vlr_database_test {

using components_test::TTestAttachedDataSet;
using test_util::Failure;
using test_util::FailureCode;

constexpr const char* kPassword = "package secret";

using components_test::DatabaseErrorText;

// Eight upper-case digits padded with zeros, for example 26 gives "0000001A". This is the form in
// which the name clash message shows component numbers.
std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// The length of the engine's database list. In these tests it is 2 while no test database is open
// and 3 with one open, so a return to 2 shows that a close or a failed open left nothing behind.
int32_t ListedDatabases() { return DatabaseDataList().Count(); }

// Gives each test a fresh package file in its own folder. Components are made by the tests
// themselves and are thus destroyed before the folder and the engine scope.
class DatabaseTest : public ::testing::Test {
 protected:
  DatabaseTest() { components_test::CreateContainerFile(path_); }

  // The package file under the alias "package".
  void SetFile(TVLRDatabase& database, const WideString& path, const char* password = nullptr) {
    // A name held by an open component is refused, so several components can go through here only
    // while the ones already named "package" are closed. Tests that need another alias set it
    // afterwards.
    database.SetDatabaseName("package");
    database.SetDatabaseFileName(path);
    // Without a password the component's crypto settings stay at their defaults. With one, the
    // algorithm and mode are set too, so a test can later correct the password alone.
    if (password != nullptr) {
      database.CryptoParams().SetPassword(password);
      database.CryptoParams().SetCryptoAlgorithm(craRijndael_128);
      database.CryptoParams().SetCryptoMode(acmCBC);
    }
  }

  components_test::TEngineScope engine_;
  storage_test::TTestFolder folder_;
  // Initialised from folder_, so it must be declared after it. The constructor body then finds
  // both ready when it creates the file.
  WideString path_ = folder_.WidePath("package.vdb");
};

TEST_F(DatabaseTest, ANewComponentIsClosedWithAUniqueNameInTheDefaultSession) {
  TVLRDatabase first, second;
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(first.GetDatabaseName().rfind("VelmorantDB_", 0), 0u);
  EXPECT_NE(first.GetDatabaseName(), second.GetDatabaseName());
  EXPECT_NE(first.ComponentNumber(), second.ComponentNumber());
  EXPECT_EQ(first.Session(), DefaultSession());
  EXPECT_EQ(first.GetSessionName(), "Default");
  EXPECT_TRUE(first.GetKeepConnection());
  EXPECT_FALSE(first.GetConnected());
  // The figures of a closed component.
  EXPECT_EQ(first.GetFormatVersion(), 6.0);
  EXPECT_EQ(first.GetTotalPageCount(), 0);
  EXPECT_EQ(first.GetUsedPageCount(), 0);
  EXPECT_EQ(first.GetDensity(), 0.0);
  EXPECT_EQ(first.Options().GetPageSize(), 4096u);
}

// The ANSI and the wide file name are two settings of which at most one is filled.
// SetDatabaseFileName acts as the wide setter here: it clears the ANSI name and is read back
// through the Unicode getter.
TEST_F(DatabaseTest, EachFileNameSetterClearsTheOther) {
  TVLRDatabase database;
  database.SetDatabaseFileNameAnsi("a.vdb");
  EXPECT_EQ(database.GetDatabaseFileNameAnsi(), "a.vdb");
  EXPECT_EQ(database.GetDatabaseFileName(), u"");
  database.SetDatabaseFileNameUnicode(u"b.vdb");
  EXPECT_EQ(database.GetDatabaseFileNameAnsi(), "");
  EXPECT_EQ(database.GetDatabaseFileName(), u"b.vdb");
  database.SetDatabaseFileNameAnsi("a.vdb");
  EXPECT_EQ(database.GetDatabaseFileNameUnicode(), u"");
  database.SetDatabaseFileName(u"c.vdb");
  EXPECT_EQ(database.GetDatabaseFileNameUnicode(), u"c.vdb");
  EXPECT_EQ(database.GetDatabaseFileNameAnsi(), "");
  // A changed name closes an open component.
  SetFile(database, path_);
  database.Open();
  // The file need not exist, since setting the name only closes the component and does not open
  // the new file.
  database.SetDatabaseFileNameAnsi("other.vdb");
  EXPECT_FALSE(database.GetConnected());
}

// Open adds a user each time but connects just once, whereas a single Close drops all users. Two
// opens therefore need one Close, not two.
TEST_F(DatabaseTest, OpenCountsUsersAndCloseEndsThemAtOnce) {
  TVLRDatabase database;
  SetFile(database, path_);
  int32_t connects = 0;
  database.AfterConnect = [&](TVLRDatabase&) { ++connects; };
  database.Open();
  database.Open();
  EXPECT_EQ(database.RefCount(), 2);
  EXPECT_EQ(connects, 1);
  // Two opens add a single entry to the list, 3 instead of 2.
  EXPECT_EQ(ListedDatabases(), 3);
  EXPECT_GT(database.GetTotalPageCount(), 0);
  EXPECT_GE(database.GetDensity(), 0.0);
  database.Close();
  EXPECT_EQ(database.RefCount(), 0);
  EXPECT_FALSE(database.GetConnected());
  EXPECT_EQ(ListedDatabases(), 2);
}

// Runs both closing orders, because the component that opened the handle first must be able to
// leave without taking it from the other.
TEST_F(DatabaseTest, ASharedHandleGoesWithItsLastHolderWhicheverClosesFirst) {
  for (bool owner_first : {true, false}) {
    SCOPED_TRACE(owner_first ? "the owner closes first" : "the borrower closes first");
    // Declared inside the loop, so the second order starts with new components and not with ones
    // used before.
    TVLRDatabase owner, borrower, apart;
    for (TVLRDatabase* database : {&owner, &borrower}) {
      // Both get the same alias, which works because neither is open yet.
      SetFile(*database, path_);
      database->SetHandleShared(true);
    }
    owner.Open();
    borrower.Open();
    ASSERT_NE(owner.Handle(), nullptr);
    EXPECT_EQ(borrower.Handle(), owner.Handle());
    // The handle is shared but the user count is not: each component counts its own opens.
    EXPECT_EQ(borrower.RefCount(), 1);
    // A component without HandleShared has a handle of its own.
    apart.SetDatabaseName("apart");
    // Opens the same file under another alias, since "package" now belongs to open components.
    apart.SetDatabaseFileName(path_);
    apart.Open();
    EXPECT_NE(apart.Handle(), owner.Handle());
    // Closed again here so that the list counts below concern only the shared handle.
    apart.Close();

    TVLRDatabase& first = owner_first ? owner : borrower;
    TVLRDatabase& second = owner_first ? borrower : owner;
    first.Close();
    EXPECT_EQ(second.RefCount(), 1);
    EXPECT_TRUE(second.Handle()->Connected());
    // The remaining component must still be able to work with the file, beyond merely reporting a
    // connection.
    EXPECT_TRUE(second.TableExists(components_test::kDataTable));
    TVLRWideStringList tables(0, 100, 10);
    second.GetTablesList(&tables);
    EXPECT_EQ(tables.Count(), 2);
    // Still one entry above the baseline of 2: the shared database stays listed until its second
    // holder closes.
    EXPECT_EQ(ListedDatabases(), 3);
    second.Close();
    EXPECT_EQ(ListedDatabases(), 2);
  }
}

// Retries against a file held by another process, timed with a fake clock so that the result does
// not depend on the machine. Once the file is released, the same component must succeed, so the
// failed attempt may not leave it unusable.
TEST_F(DatabaseTest, DeleteDatabaseGivesUpAfterAHundredMillisecondsWhileAnotherProcessHoldsTheFile) {
  storage_test::TLockAgent agent;
  ASSERT_EQ(agent.Ask("proxy " + folder_.Path()), "ok");
  ASSERT_EQ(agent.Ask("open 0 " + folder_.Path("package.vdb") + " 0 1"), "ok 0");
  TVLRDatabase database;
  SetFile(database, path_);
  {
    // Starts 64 ticks before the 32-bit counter returns to 0, so a deadline of 100 milliseconds
    // falls after the wrap and a plain comparison of tick values would go wrong.
    TFakeClock clock(0xFFFFFFC0u);  // the tick counter wraps during the retries
    const auto failure = Failure([&] { database.DeleteDatabase(); });
    EXPECT_EQ(failure.first, 12166);
    EXPECT_EQ(failure.second, "Error - cannot delete database file '" + folder_.Path("package.vdb") +
                                  "'. It is probably opened by other sessions - Native error: 12166");
    // Unsigned subtraction is modulo 2^32 and so spans the wrap: a tick of 36 gives 36 + 64 = 100.
    const uint32_t waited = clock.Tick() - 0xFFFFFFC0u;
    EXPECT_GE(waited, 100u);
    // The wait may overshoot the hundred milliseconds by less than ten.
    EXPECT_LT(waited, 110u);
  }
  EXPECT_TRUE(FileExists(path_));
  ASSERT_EQ(agent.Ask("close 0"), "ok");
  // Runs outside the block of the fake clock and after the agent has let go.
  database.DeleteDatabase();
  EXPECT_FALSE(FileExists(path_));
}

TEST_F(DatabaseTest, DeleteDatabaseRefusesWhatItCannotDelete) {
  // Keeps "Img" in use from a session of its own, while the component "used" stays closed. The
  // count of 1 in its message is therefore this session.
  auto memory_user = components_test::NewMemorySession("Img");
  memory_user->SetConnected(true);
  TVLRDatabase used, own, temporary, nameless;
  used.SetInMemory(true);
  used.SetDatabaseName("Img");
  own.SetInMemory(true);
  own.SetDatabaseName("Own");
  own.Open();
  // Set after Open, so the component is itself the one user that its message counts. It has to
  // stay connected after the refusal, which the last check confirms.
  own.SetSkipDatabaseNameCheck(true);
  temporary.SetTemporary(true);
  // It has a database name but no file name, and the latter is what a file component needs for
  // deleting.
  nameless.SetDatabaseName("nameless");
  struct TCase {
    const char* Name;
    // A reference, because the cases act on the components above; those must outlive the list.
    TVLRDatabase& Database;
    int32_t Code;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {"an in-memory database another session uses", used, 11945,
       "Error - database 'Img' is used by other sessions, count = 1 - Native error: 11945"},
      {"its own session, skipping the checks", own, 11945,
       "Error - database 'Own' is used by other sessions, count = 1 - Native error: 11945"},
      {"the temporary database", temporary, 12167, "Error - operation is not supported - Native error: 12167"},
      {"a file component without a file", nameless, 20620,
       "Error - cannot delete database 'nameless'. No file name is set - Native error: 20620"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int32_t listed = ListedDatabases();
    const auto failure = Failure([&] { c.Database.DeleteDatabase(); });
    EXPECT_EQ(failure.first, c.Code);
    EXPECT_EQ(failure.second, c.Message);
    // Compared with the count from just before the call, as the in-memory databases already raise
    // it above the usual 2.
    EXPECT_EQ(ListedDatabases(), listed);
  }
  EXPECT_TRUE(own.GetConnected());
}

TEST_F(DatabaseTest, AnInMemoryDatabaseGoesAtDeleteDatabaseAndNotAgainAtShutDown) {
  // Runs for an ordinary name and for "MEMORY", which must behave alike.
  for (const char* name : {"Img", "MEMORY"}) {
    SCOPED_TRACE(name);
    TVLRDatabase database;
    database.SetInMemory(true);
    database.SetDatabaseName(name);
    database.Open();
    auto* local = dynamic_cast<TVLRLocalSession*>(database.Handle());
    ASSERT_NE(local, nullptr);
    // Gives the database tables, so that the check at the end can tell a new empty database from
    // the old one.
    components_test::CreateContainerTables(*local);
    database.Close();
    // An in-memory database outlives the last component that closes it, and only DeleteDatabase
    // removes it here. Asserted, because otherwise the deletion below would prove nothing.
    ASSERT_TRUE(database.Exists());
    database.DeleteDatabase();
    EXPECT_FALSE(database.Exists());
    // Deleting what is not there does nothing.
    database.DeleteDatabase();
    // A new one of the name starts empty.
    EXPECT_FALSE(database.TableExists(components_test::kDataTable));
  }
}

// Each question has its own error code for a missing file, so the code tells which call refused.
// The two executable operations also need exclusive mode, which the component "shared" does not
// set although its file exists.
TEST_F(DatabaseTest, TheFileQuestionsRefuseAMissingFileOrAMissingExclusiveMode) {
  TVLRDatabase missing, shared;
  SetFile(missing, folder_.WidePath("missing.vdb"));
  SetFile(shared, path_);
  // Replaces the alias that SetFile gave, so the two components have different names.
  shared.SetDatabaseName("shared");
  const std::string missing_name = folder_.Path("missing.vdb");
  const std::string shared_name = folder_.Path("package.vdb");
  struct TCase {
    const char* Name;
    std::function<void()> Body;
    int32_t Code;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {"IsDatabaseEncrypted", [&] { missing.IsDatabaseEncrypted(); }, 10735,
       "Database file '" + missing_name + "' does not exists - Native error: 10735"},
      {"IsDatabaseEncryptedByPassword", [&] { missing.IsDatabaseEncryptedByPassword(); }, 10736,
       "Database file '" + missing_name + "' does not exists - Native error: 10736"},
      {"IsCryptoParamsValid", [&] { missing.IsCryptoParamsValid(); }, 10737,
       "Database file '" + missing_name + "' does not exists - Native error: 10737"},
      {"MakeExeDatabase of a missing file", [&] { missing.MakeExeDatabase(u"a.exe", u"b.exe"); }, 11286,
       "Database file '" + missing_name + "' does not exists - Native error: 11286"},
      {"MakeExeDatabase without Exclusive", [&] { shared.MakeExeDatabase(u"a.exe", u"b.exe"); }, 11287,
       "Database '" + shared_name + "' is not opened in exclusive mode - Native error: 11287"},
      {"RemoveDatabaseFromExe of a missing file", [&] { missing.RemoveDatabaseFromExe(); }, 11297,
       "Database file '" + missing_name + "' does not exists - Native error: 11297"},
      {"RemoveDatabaseFromExe without Exclusive", [&] { shared.RemoveDatabaseFromExe(); }, 11299,
       "Database '" + shared_name + "' is not opened in exclusive mode - Native error: 11299"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto failure = Failure(c.Body);
    EXPECT_EQ(failure.first, c.Code);
    EXPECT_EQ(failure.second, c.Message);
  }
  // Unlike the questions above, this one answers false for a missing file instead of raising an
  // error.
  EXPECT_FALSE(missing.IsVelmorantDatabaseFile());
  EXPECT_TRUE(shared.IsVelmorantDatabaseFile());
  EXPECT_FALSE(shared.IsDatabaseEncrypted());
  // The questions may open the file to answer, but nothing may stay open afterwards.
  EXPECT_EQ(ListedDatabases(), 2);
}

TEST_F(DatabaseTest, TableExistsIsFalseForNoNameAndForADatabaseThatCannotOpen) {
  TVLRDatabase database, missing;
  SetFile(database, path_);
  SetFile(missing, folder_.WidePath("missing.vdb"));
  missing.SetDatabaseName("missing");
  int32_t connects = 0;
  // BeforeConnect would also count an attempt that fails, so the 0 below shows that an empty name
  // is answered without trying to connect.
  database.BeforeConnect = [&](TVLRDatabase&) { ++connects; };
  EXPECT_FALSE(database.TableExists(u""));
  EXPECT_EQ(connects, 0);
  // The failure to open becomes the answer false; no exception reaches the caller.
  EXPECT_FALSE(missing.TableExists(components_test::kDataTable));
  EXPECT_TRUE(database.TableExists(components_test::kDataTable));
  EXPECT_FALSE(database.TableExists(u"tblNone"));
  // TableExists opened the closed component for its answer and has to give that use back,
  // otherwise the user count would stay above 0.
  EXPECT_FALSE(database.GetConnected());
  EXPECT_EQ(database.RefCount(), 0);
}

TEST_F(DatabaseTest, AWrongPasswordLeavesNothingOpenAndTheRightOneIsValid) {
  const WideString enciphered = folder_.WidePath("enciphered.vdb");
  // Enciphered with the right password, while the component below starts with a wrong one.
  components_test::CreateContainerFile(enciphered, kPassword);
  TVLRDatabase database;
  SetFile(database, enciphered, "wrong");
  const auto failure = Failure([&] { database.Open(); });
  EXPECT_EQ(failure.first, 10712);
  EXPECT_EQ(failure.second, "Error opening database file '" + WideToUtf8(enciphered) +
                                "', invalid encryption key - Native error: 10712");
  // A failed open has to undo all of its steps: no connection, no user counted and no entry left
  // in the list.
  EXPECT_FALSE(database.GetConnected());
  EXPECT_EQ(database.RefCount(), 0);
  EXPECT_EQ(ListedDatabases(), 2);
  // Whether the file is encrypted can be told without the right password, so both answers below
  // work while the wrong one is set.
  EXPECT_TRUE(database.IsDatabaseEncrypted());
  EXPECT_FALSE(database.IsCryptoParamsValid());
  // Only the password changes; the algorithm and mode set by SetFile already fit the file.
  database.CryptoParams().SetPassword(kPassword);
  EXPECT_TRUE(database.IsCryptoParamsValid());
  database.Open();
  EXPECT_TRUE(database.TableExists(components_test::kDataTable));
}

// These refusals come as the framework's database error, whose text is compared without a native
// error number. The null list checks further down are engine errors and are therefore compared by
// code.
TEST_F(DatabaseTest, TheComponentChecksRaiseTheFrameworksDatabaseError) {
  TVLRDatabase open, clashing, closed, nameless;
  SetFile(open, path_);
  // Must be open before the cases run, as the clash and the two "open component" refusals depend
  // on it. The clash case asks for "PACKAGE" against "package", so names are compared without
  // regard to case.
  open.Open();
  nameless.SetDatabaseName("");
  struct TCase {
    const char* Name;
    std::function<void()> Body;
    std::string Message;
  };
  const std::vector<TCase> cases = {
      {"a name an open component has", [&] { clashing.SetDatabaseName("PACKAGE"); },
       "Cannot perform this operation on an open database 3\r\nTemporary = False\r\nRefCount = 1\r\n"
       "Name = PACKAGE\r\nDatabase = " +
           Hex8(open.ComponentNumber()) + "\r\nSelf = " + Hex8(clashing.ComponentNumber())},
      {"CreateDatabase of an open component", [&] { open.CreateDatabase(); },
       "Cannot perform this operation on an open database 2"},
      {"SessionName of an open component", [&] { open.SetSessionName("Other"); },
       "Cannot perform this operation on an open database 4"},
      {"a closed component's transaction", [&] { closed.StartTransaction(); }, "Database is not opened"},
      {"opening without a name", [&] { nameless.Open(); }, "Database name missing"},
      {"SendMessage", [&] { open.SendMessage(u"hello"); }, "Error - operation is not supported"},
      {"a handle of no session", [&] {
         // This session was never given to a component session, which is the reason for the
         // refusal. It dies when the lambda is left, so a component that kept the handle would be
         // left with a dangling pointer.
         TVLRLocalSession foreign;
         closed.SetHandle(&foreign);
       },
       "Database handle owned by a different session"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DatabaseErrorText(c.Body), c.Message);
  }
  // A refused name must not be stored; the component keeps its generated one.
  EXPECT_NE(clashing.GetDatabaseName(), "PACKAGE");
  // The cast picks the overload, since a bare nullptr would fit both list types. Each overload
  // reports a null list with its own code.
  EXPECT_EQ(FailureCode([&] { open.GetTablesList(static_cast<TVLRWideStringList*>(nullptr)); }), 10877);
  EXPECT_EQ(FailureCode([&] { open.GetTablesList(static_cast<TStringList*>(nullptr)); }), 11952);
  // A clash is no clash once the other component is closed.
  open.Close();
  clashing.SetDatabaseName("package");
  EXPECT_EQ(clashing.GetDatabaseName(), "package");
}

// A handle handed in from outside is borrowed: closing the component ends its use of the session
// but does not disconnect it.
TEST_F(DatabaseTest, AHandleGivenByItsSessionStaysItsGivers) {
  TVLRDatabase database;
  SetFile(database, path_);
  auto given = components_test::NewFileSession(path_);
  // Ties the session to the default session, where the component belongs. Without this, SetHandle
  // refuses it as owned by a different session.
  given->SetSessionComponentManager(DefaultSession()->Handle());
  given->SetConnected(true);
  // Giving a connected handle is enough to make the component connected; no Open is needed.
  database.SetHandle(given.get());
  EXPECT_TRUE(database.GetConnected());
  EXPECT_TRUE(database.TableExists(components_test::kDataTable));
  // Also needed for the order of destruction: the session is declared after the component and so
  // dies first, by which time the component has to have let go of it.
  database.Close();
  EXPECT_TRUE(given->Connected());
  EXPECT_TRUE(given->TableExists(components_test::kDataTable));
}

TEST_F(DatabaseTest, TheTablesListsAreFilledAndTheComponentClosedAgain) {
  TVLRDatabase database;
  SetFile(database, path_);
  TVLRWideStringList wide(0, 100, 10);
  // The list is cleared before it is filled; were it only appended to, the count below would be 3.
  wide.Add(u"stale");
  database.GetTablesList(&wide);
  ASSERT_EQ(wide.Count(), 2);
  // The order matters too: the data table comes first and the setting table second, in the wide
  // list as in the narrow one.
  EXPECT_EQ(wide.GetStrings(0), components_test::kDataTable);
  TStringList list;
  database.GetTablesList(&list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[1], components_test::kSettingTable);
  EXPECT_EQ(database.GetTablesInfo(true).size(), 2u);
  // All three calls opened the closed component for themselves, and none may leave it open.
  EXPECT_FALSE(database.GetConnected());
}

TEST_F(DatabaseTest, FileOperationsCreateAndRenameTheFile) {
  TVLRDatabase database;
  const WideString made = folder_.WidePath("made.vdb");
  SetFile(database, made);
  // Makes the file but leaves the component closed, so the rename below acts on a file that is not
  // in use.
  database.CreateDatabase();
  EXPECT_TRUE(FileExists(made));
  EXPECT_FALSE(database.GetConnected());
  EXPECT_TRUE(database.Exists());
  const WideString renamed = folder_.WidePath("renamed.vdb");
  database.RenameDatabase("", renamed);
  EXPECT_FALSE(FileExists(made));
  EXPECT_TRUE(FileExists(renamed));
  // After a rename the component follows the file to its new name.
  EXPECT_EQ(database.GetDatabaseFileName(), renamed);
  database.RenameDatabase(WideToAnsi(made), u"");
  EXPECT_TRUE(FileExists(made));
  // Renaming through the ANSI argument stores the ANSI name and empties the wide one, the same
  // rule as for the setters.
  EXPECT_EQ(database.GetDatabaseFileNameAnsi(), WideToAnsi(made));
  EXPECT_EQ(database.GetDatabaseFileName(), u"");
  // Opening proves that the file is still usable after two renames and that the component finds it
  // by its ANSI name.
  database.Open();
  EXPECT_FALSE(database.InTransaction());
}

// Datasets open the database by themselves and are counted as its users. Settings made on the
// database reach them, and closing it closes and detaches them.
TEST_F(DatabaseTest, TheAttachedDatasetsFollowTheDatabase) {
  TVLRDatabase database;
  database.SetInMemory(true);
  database.SetDatabaseName("MEMORY");
  TTestAttachedDataSet first(database), second(database);
  first.Open();
  second.Open();
  ASSERT_EQ(database.DataSetCount(), 2);
  // One user per open dataset; the database's own Open is not called here.
  EXPECT_EQ(database.RefCount(), 2);
  // The setting has to reach the open datasets and the connected session alike, as both were set
  // up before the change.
  database.SetCaseInsensitive(true);
  EXPECT_TRUE(first.CaseInsensitive);
  EXPECT_TRUE(second.CaseInsensitive);
  EXPECT_TRUE(database.Handle()->CaseInsensitive());
  database.Close();
  EXPECT_EQ(database.DataSetCount(), 0);
  EXPECT_FALSE(first.GetActive());
  EXPECT_FALSE(second.GetActive());
  // Last first.
  EXPECT_EQ(second.Events, (std::vector<std::string>{"open", "CloseConnection", "close"}));
  // Each dataset hears CloseConnection before its own close, after which the database no longer
  // counts it.
  EXPECT_EQ(first.Events, (std::vector<std::string>{"open", "CloseConnection", "close"}));
}

// Calls the raisers directly with a dataset that is never opened. The same abort variable is
// passed on from call to call, so each raiser that takes it has to reset it before its handler
// runs.
TEST_F(DatabaseTest, TheEventRaisersClearAbortAndCallTheHandlers) {
  TVLRDatabase database;
  TTestAttachedDataSet sender(database);
  TVLRVariant value;
  value.SetAsInteger(7);
  // Holds a pointer to the variant above, so the variant must live as long as the array.
  const TVLRArrayOfTVLRVariant values = {&value};
  // Starts as true on purpose: with no handler set, the raiser itself has to turn it to false.
  bool abort = true;
  database.DoBeforeInsertRecord(sender, u"t", values, abort);
  EXPECT_FALSE(abort);
  std::vector<std::string> heard;
  database.BeforeUpdateRecord = [&](TDataSet& data_set, WideStringView table, const TVLRArrayOfTVLRVariant& old_values,
                                    const TVLRArrayOfTVLRVariant& new_values, bool& stop) {
    EXPECT_EQ(&data_set, &sender);
    // Records the first old value and the number of new ones. With one old value of 7 and an empty
    // new list the entry reads "before update t 7 0".
    heard.push_back("before update " + WideToUtf8(table) + " " + std::to_string(old_values[0]->GetAsInteger()) + " " +
                    std::to_string(new_values.size()));
    stop = true;
  };
  database.AfterDeleteRecord = [&](TDataSet&, WideStringView table, const TVLRArrayOfTVLRVariant& field_values) {
    heard.push_back("after delete " + WideToUtf8(table) + " " + std::to_string(field_values.size()));
  };
  // Notes the flag as the handler receives it. The update handler has just left it true, so
  // hearing "sql" and not "sql aborted" proves that it is cleared before the call and not after.
  database.BeforeExecuteSQL = [&](TDataSet&, bool& stop) { heard.push_back(stop ? "sql aborted" : "sql"); };
  database.OnProgress = [&](TVLRDatabase&, double progress, TVLRDatabaseOperation operation, bool& stop) {
    // The operation is written as its number, so the expected text also fixes dbopBackup at 4.
    heard.push_back("progress " + std::to_string(static_cast<int>(progress)) + " " + std::to_string(operation));
    stop = true;
  };
  database.DoBeforeUpdateRecord(sender, u"t", values, {}, abort);
  EXPECT_TRUE(abort);
  database.DoAfterDeleteRecord(sender, u"t", values);
  // No handler is set for this event, so the call must simply do nothing; the expected list has no
  // entry for it.
  database.DoAfterInsertRecord(sender, u"t", values);
  database.DoBeforeExecuteSQL(sender, abort);
  EXPECT_FALSE(abort);
  database.DoProgress(dbopBackup, abort, 50);
  // The flag was false before this call, so the true comes from the progress handler and is passed
  // back to the caller.
  EXPECT_TRUE(abort);
  EXPECT_EQ(heard, (std::vector<std::string>{"before update t 7 0", "after delete t 1", "sql", "progress 50 4"}));
}

}  // namespace vlr_database_test
}  // namespace vlr
