// The session list and the session components: finding sessions, auto-naming
// and its refusals, opening databases by name, deactivation, the default
// handle's end, the notifications, and LockSession between threads.
#include "dbengine/components/vlr_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_session_list.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_database_data.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/string_list.h"
#include "support/log_calls.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_database_error_text.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace vlr_session_test {

using test_util::Failure;
using test_util::FailureCode;

using components_test::DatabaseErrorText;

// Keeps list order and duplicates, so comparing the result with one vector checks the order and
// the number of entries as well as the names.
std::vector<std::string> Names(const TStringList& list) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.Count(); ++i) names.push_back(WideToUtf8(list[i]));
  return names;
}

// Records the error lines logged while it lives.
class TErrorLog : public TLogTarget {
 public:
  // The target takes effect with construction, so a test declares the object right before the call
  // it watches, and earlier messages stay out of Lines.
  TErrorLog() { SetLogTarget(this); }
  // Clears the target rather than putting back a former one: of two overlapping objects, the end
  // of one would cut off the other as well.
  ~TErrorLog() override { SetLogTarget(nullptr); }
  void Log(int32_t log_type, const WideString& text) override {
    if (log_type == kLogTypeError) Lines.push_back(WideToUtf8(text));
  }
  void ErrorOut(bool, int32_t, const WideString&, const WideString&) override {}

  std::vector<std::string> Lines;
};

class SessionTest : public ::testing::Test {
 protected:
  // Being a fixture member, the engine starts before the test body and stops after the body's
  // locals are destroyed, so sessions and databases declared in a test still find it when they go.
  components_test::TEngineScope engine_;
};

// An empty name and "default" in lower case both lead to the session called "Default", so the
// lookup ignores case. For an unknown name the two lookups differ: GetSessionByName raises 20002,
// FindSession returns null.
TEST_F(SessionTest, GetSessionByNameGivesTheDefaultForNoNameAndRefusesAnUnknownOne) {
  ASSERT_NE(DefaultSession(), nullptr);
  EXPECT_EQ(&Sessions()->GetSessionByName(""), DefaultSession());
  EXPECT_EQ(&Sessions()->GetSessionByName("default"), DefaultSession());
  EXPECT_EQ(DefaultSession()->GetSessionName(), "Default");
  EXPECT_TRUE(DefaultSession()->IsDefault());
  const auto failure = Failure([] { Sessions()->GetSessionByName("nosuch"); });
  EXPECT_EQ(failure.first, 20002);
  EXPECT_EQ(failure.second, "Invalid session name 'nosuch' - Native error: 20002");
  EXPECT_EQ(Sessions()->FindSession("nosuch"), nullptr);
}

TEST_F(SessionTest, AutoNamedSessionsTakeTheLowestFreeNumbers) {
  // Each auto-named session needs an owner of its own, since AutoSessionName is refused while
  // another session sits on the same form.
  TComponent form1, form2, form3;
  auto auto_named = [](TComponent& form) -> TVLRSession& {
    TVLRSession& session = TVLRSession::Create(form);
    session.SetName(u"Session1");
    session.SetAutoSessionName(true);
    return session;
  };
  TVLRSession& first = auto_named(form1);
  TVLRSession& second = auto_named(form2);
  EXPECT_EQ(first.GetSessionName(), "Session1_1");
  EXPECT_EQ(second.GetSessionName(), "Session1_2");
  // Destroying the session frees number 1 before the next one is named, so form3's session gets 1
  // and not 3. It also leaves form1 empty for use further down.
  form1.RemoveComponent(&first).reset();
  EXPECT_EQ(auto_named(form3).GetSessionName(), "Session1_1");
  // Renaming the component renames the session; switching off keeps the name.
  second.SetName(u"Other");
  // Only the part before the underscore follows the component name; the number 2 stays, although
  // "Other_1" is not taken by any session here.
  EXPECT_EQ(second.GetSessionName(), "Other_2");
  second.SetAutoSessionName(false);
  EXPECT_EQ(second.GetSessionName(), "Other_2");
  // "Session1_1" belongs to form3's session, while "Session1_2" has been free since the rename to
  // "Other_2", so 2 is now the lowest free number for this prefix.
  EXPECT_EQ(auto_named(form1).GetSessionName(), "Session1_2");
}

TEST_F(SessionTest, TheSessionChecksRefuseWithTheFrameworksTexts) {
  TComponent form, crowded;
  TVLRSession& auto_named = TVLRSession::Create(form);
  auto_named.SetName(u"S1");
  auto_named.SetAutoSessionName(true);
  // This form serves two cases: its open session refuses a new name, and its two sessions together
  // refuse AutoSessionName for companion.
  TVLRSession& active = TVLRSession::Create(crowded);
  active.SetName(u"Active");
  active.SetSessionName("Busy");
  active.Open();
  TVLRSession& companion = TVLRSession::Create(crowded);
  companion.SetName(u"Companion");
  // It has neither a component name nor a session name, which is why its expected message has no
  // "Name: " in front.
  TVLRSession unnamed;
  struct TCase {
    const char* Name;
    std::function<void()> Body;
    std::string Message;
  };
  // The bodies capture by reference and run in turn on the same objects, so a refusal that changed
  // something after all would show in the checks after the loop.
  const std::vector<TCase> cases = {
      {"SessionName of an auto-named session", [&] { auto_named.SetSessionName("X"); },
       "S1: Cannot modify SessionName while AutoSessionName is enabled"},
      {"SessionName of an active session", [&] { active.SetSessionName("X"); },
       "Active: Cannot perform this operation on an active session"},
      {"a name another session has", [&] { companion.SetSessionName("default"); },
       "Companion: Duplicate session name 'default'"},
      {"activation without a name", [&] { unnamed.Open(); }, "Session name missing"},
      {"AutoSessionName beside another session", [&] { companion.SetAutoSessionName(true); },
       "Companion: Cannot enable AutoSessionName property with more than one session on a form or data-module"},
      {"a session beside an auto-named one", [&] { TVLRSession::Create(form); },
       "Cannot add a session to the form or data-module while session 'S1' has AutoSessionName enabled"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DatabaseErrorText(c.Body), c.Message);
  }
  // The refused Create must not leave a half-added component behind: the form still owns just the
  // auto-named session.
  EXPECT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(auto_named.GetSessionName(), "S1_1");
  EXPECT_FALSE(unnamed.GetActive());
  EXPECT_FALSE(companion.GetAutoSessionName());
}

TEST_F(SessionTest, OpenDatabaseOfMemoryGivesAnInMemoryComponentAndAMissingFileNothing) {
  storage_test::TTestFolder folder;
  TVLRSession& session = *DefaultSession();
  TVLRDatabase* memory = session.OpenDatabase("MEMORY");
  ASSERT_NE(memory, nullptr);
  EXPECT_TRUE(memory->GetInMemory());
  EXPECT_TRUE(memory->GetConnected());
  EXPECT_EQ(memory->RefCount(), 1);
  EXPECT_EQ(memory->GetOwner(), &session);
  // Without KeepConnection the database closes as soon as CloseDatabase takes its last user away.
  EXPECT_FALSE(memory->GetKeepConnection());
  // Asked again for an in-memory database: the same component, one more user.
  EXPECT_EQ(session.OpenDatabase("memory", true), memory);
  EXPECT_EQ(memory->RefCount(), 2);

  // Both counts are taken before the failing opens. Afterwards the owned count is unchanged, as
  // the component made for "nosuch" is gone, and the database count is one higher for package,
  // which the test owns and the session does not.
  const int32_t databases = session.DatabaseCount();
  const int32_t owned = session.ComponentCount();
  // A name nobody has: a component is made, fails to open and goes again;
  // the cause goes to the log only.
  TErrorLog log;
  EXPECT_EQ(session.OpenDatabase("nosuch"), nullptr);
  ASSERT_EQ(log.Lines.size(), 1u);
  // With position 0, rfind can match only at the start, so this checks the prefix and leaves the
  // wording of the cause open.
  EXPECT_EQ(log.Lines[0].rfind("Session 'Default': cannot open database 'nosuch'. Error: ", 0), 0u) << log.Lines[0];
  // A component of the user's whose file is missing: nil, and it stays.
  TVLRDatabase package;
  package.SetDatabaseName("package");
  package.SetDatabaseFileName(folder.WidePath("missing.vdb"));
  EXPECT_EQ(session.OpenDatabase("package"), nullptr);
  EXPECT_FALSE(package.GetConnected());
  EXPECT_EQ(session.DatabaseCount(), databases + 1);
  EXPECT_EQ(session.ComponentCount(), owned);
}

// Both components are made by the session and differ in OpenDatabase's third argument. The one
// opened with true is destroyed by Close, so its pointer must not be used afterwards; the other
// stays in the list, disconnected, with its user count back from 1 to 0.
TEST_F(SessionTest, DeactivationFreesTemporaryDatabasesAndClosesTheOthers) {
  TVLRSession session;
  session.SetSessionName("Work");
  TVLRDatabase* memory = session.OpenDatabase("MEMORY");
  TVLRDatabase* temporary = session.OpenDatabase("results", false, true);
  ASSERT_NE(memory, nullptr);
  ASSERT_NE(temporary, nullptr);
  EXPECT_TRUE(temporary->GetConnected());
  ASSERT_EQ(session.DatabaseCount(), 2);
  // Nobody opened the session by hand: opening a database activated it and made it current.
  EXPECT_EQ(Sessions()->GetCurrentSession(), &session);
  session.Close();
  EXPECT_FALSE(session.GetActive());
  ASSERT_EQ(session.DatabaseCount(), 1);
  EXPECT_EQ(session.GetDatabase(0), memory);
  EXPECT_EQ(session.ComponentCount(), 1);
  EXPECT_FALSE(memory->GetConnected());
  EXPECT_EQ(memory->RefCount(), 0);
  // The default session's handle became the current one.
  EXPECT_EQ(Sessions()->GetCurrentSession(), DefaultSession());
}

TEST_F(SessionTest, CloseDatabaseTakesOneUserAndNeverGoesBelowNought) {
  TVLRSession& session = *DefaultSession();
  TVLRDatabase* memory = session.OpenDatabase("MEMORY");
  ASSERT_NE(memory, nullptr);
  // The result is the same component with a second user, so the closes below walk the count from 2
  // to 1 to 0, and a further one leaves it at 0.
  session.OpenDatabase("MEMORY", true);
  session.CloseDatabase(memory);
  EXPECT_EQ(memory->RefCount(), 1);
  EXPECT_TRUE(memory->GetConnected());
  session.CloseDatabase(memory);
  EXPECT_EQ(memory->RefCount(), 0);
  EXPECT_FALSE(memory->GetConnected());
  session.CloseDatabase(memory);
  EXPECT_EQ(memory->RefCount(), 0);
  // A temporary database that keeps its connection waits for DropConnections.
  TVLRDatabase* temporary = session.OpenDatabase("results", false, true);
  ASSERT_NE(temporary, nullptr);
  // With this set, losing the last user does not free the temporary database, so the session still
  // lists two. DropConnections then destroys it and leaves memory, which is not temporary.
  temporary->SetKeepConnection(true);
  session.CloseDatabase(temporary);
  EXPECT_EQ(session.DatabaseCount(), 2);
  session.DropConnections();
  EXPECT_EQ(session.DatabaseCount(), 1);
}

TEST_F(SessionTest, TheDefaultHandleIsGoneAfterTheDefaultSessionsDeactivation) {
  DefaultSession()->Open();
  DefaultSession()->Close();
  EXPECT_EQ(FailureCode([] { DefaultSession()->Open(); }), 20007);
  // Any other session activates the default one first.
  EXPECT_EQ(FailureCode([] { Sessions()->OpenSession("Other"); }), 20007);
  EXPECT_FALSE(DefaultSession()->GetActive());
}

TEST_F(SessionTest, OnDBNotifyHearsEveryDatabaseComponentsLife) {
  std::vector<std::string> heard;
  // The event value is the index into kNames, so the table must keep the order of the enum's
  // values.
  DefaultSession()->OnDBNotify = [&](TVLRDatabaseEvent event, TVLRDatabase& database) {
    static const char* const kNames[] = {"open", "close", "add", "remove"};
    heard.push_back(std::string(kNames[event]) + " " + database.GetDatabaseName());
  };
  {
    // The inner scope ends the component's life while the handler is still set; its destruction is
    // what brings the "remove" line.
    TVLRDatabase database;
    database.SetDatabaseName("mem");
    database.SetInMemory(true);
    database.Open();
    database.Close();
  }
  DefaultSession()->OnDBNotify = nullptr;
  // The component joins its session before it takes the name it is given.
  ASSERT_EQ(heard.size(), 4u);
  // The name at this point is a generated one, so only its fixed start is compared: "add " has 4
  // characters and "VelmorantDB_" has 12, together 16.
  EXPECT_EQ(heard[0].substr(0, 16), "add VelmorantDB_");
  EXPECT_EQ(std::vector<std::string>(heard.begin() + 1, heard.end()),
            (std::vector<std::string>{"open mem", "close mem", "remove mem"}));
}

TEST_F(SessionTest, DatabaseAndTableNamesFillTheirLists) {
  TVLRSession& session = *DefaultSession();
  // Two components share the name "b" and the one called "A" is made between them, so the expected
  // list shows that names come sorted and once each.
  TVLRDatabase b1, a, b2;
  b1.SetDatabaseName("b");
  a.SetDatabaseName("A");
  b2.SetDatabaseName("b");
  TStringList names;
  names.Add(u"stale");
  session.GetDatabaseNames(names);
  EXPECT_EQ(Names(names), (std::vector<std::string>{"A", "b"}));

  // The tables are made through a separate local session that disconnects again. They stay in the
  // memory database, where GetTableNames finds them after opening "MEMORY" by itself.
  auto memory = components_test::NewMemorySession();
  memory->SetConnected(true);
  components_test::CreateContainerTables(*memory);
  memory->SetConnected(false);
  TStringList tables;
  tables.Add(u"stale");
  session.GetTableNames("MEMORY", true, false, tables);
  EXPECT_EQ(Names(tables), (std::vector<std::string>{"tblData", "tblSetting"}));
  TVLRWideStringList wide(0, 100, 10);
  session.GetTableNames("MEMORY", true, false, wide);
  ASSERT_EQ(wide.Count(), 2);
  EXPECT_EQ(wide.GetStrings(1), u"tblSetting");
  // Handed back: a component of its own without users is closed again.
  TVLRDatabase* used = session.FindDatabase("MEMORY", true, nullptr, false);
  ASSERT_NE(used, nullptr);
  EXPECT_FALSE(used->GetConnected());
}

TEST_F(SessionTest, ADatabaseWhoseSessionGoesIsClosedAndFallsBackToTheDefault) {
  // Held by pointer so that the session can be destroyed while a component is still open on it.
  auto session = std::make_unique<TVLRSession>();
  session->SetSessionName("Work");
  TVLRDatabase database;
  database.SetDatabaseName("mem");
  database.SetInMemory(true);
  database.SetSessionName("Work");
  database.Open();
  EXPECT_EQ(database.Session(), session.get());
  session.reset();
  EXPECT_FALSE(database.GetConnected());
  EXPECT_EQ(database.Session(), nullptr);
  EXPECT_EQ(database.GetSessionName(), "");
  // The session name was emptied along with the pointer, and an empty name stands for the default
  // session, so the component can simply be opened again.
  database.Open();
  EXPECT_EQ(database.Session(), DefaultSession());
}

TEST_F(SessionTest, LockSessionNestsPerThreadAndMakesTheSessionCurrent) {
  TVLRSession session;
  session.SetSessionName("Work");
  session.LockSession();
  EXPECT_TRUE(session.GetActive());
  EXPECT_EQ(Sessions()->GetCurrentSession(), &session);
  session.LockSession();
  EXPECT_EQ(session.LockCount(), 2);
  // Puts another session in front while two levels are held, so the next check can tell whether
  // the inner lock or its unlock touches the current session.
  DefaultSession()->MakeCurrent();
  session.UnlockSession();
  // Only the first level makes the session current.
  EXPECT_EQ(Sessions()->GetCurrentSession(), DefaultSession());
  session.UnlockSession();
  EXPECT_EQ(session.LockCount(), 0);
}

// Another thread that locks "Default" waits until the first thread has left
// every level; each thread counts its own levels.
TEST_F(SessionTest, ASecondThreadWaitsUntilTheFirstHasLeftEveryLevel) {
  TVLRSession& session = *DefaultSession();
  std::mutex guard;
  std::condition_variable changed;
  std::vector<std::string> order;
  // note and seen share one mutex, and seen tests the list before it waits, so a step noted
  // earlier is not missed.
  auto note = [&](const std::string& step) {
    std::lock_guard<std::mutex> lock(guard);
    order.push_back(step);
    changed.notify_all();
  };
  auto seen = [&](const std::string& step) {
    std::unique_lock<std::mutex> lock(guard);
    changed.wait(lock, [&] { return std::find(order.begin(), order.end(), step) != order.end(); });
  };
  // Starts at a value no lock count has. The second thread writes it and this thread reads it only
  // after the join, so it needs no lock.
  int32_t second_count = -1;
  session.LockSession();
  session.LockSession();
  std::thread second([&] {
    note("second tries");
    session.LockSession();
    second_count = session.LockCount();
    note("second in");
    session.UnlockSession();
  });
  seen("second tries");
  // Time for a second thread that skipped the lock to get in.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  session.UnlockSession();
  // One level is still held here. A lock that let go at the first unlock would put "second in"
  // ahead of "first leaves".
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Noted before the last unlock, because right after it the second thread may run and the order
  // of the two notes would be chance.
  note("first leaves");
  session.UnlockSession();
  second.join();
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[1], "first leaves");
  EXPECT_EQ(second_count, 1);
  EXPECT_EQ(session.LockCount(), 0);
}

// Two database components of "Default" opened and closed on two threads:
// their opening steps never overlap.
TEST_F(SessionTest, DatabasesOfOneSessionOpenOneThreadAtATime) {
  std::atomic<int32_t> inside{0};
  std::atomic<int32_t> overlaps{0};
  std::atomic<int32_t> opened{0};
  DefaultSession()->OnDBNotify = [&](TVLRDatabaseEvent event, TVLRDatabase&) {
    if (event != dbOpen) return;
    // fetch_add returns the value before the addition: 0 for a thread that enters alone, 1 for one
    // that enters while the other is still inside.
    if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
    // Giving up the processor while inside is raised makes an overlap more likely to show.
    std::this_thread::yield();
    opened.fetch_add(1);
    inside.fetch_sub(1);
  };
  TVLRDatabase first, second;
  for (TVLRDatabase* database : {&first, &second}) {
    database->SetInMemory(true);
    database->SetDatabaseName("MEMORY");
  }
  constexpr int kRounds = 40;
  auto work = [&](TVLRDatabase& database) {
    for (int i = 0; i < kRounds; ++i) {
      database.Open();
      EXPECT_FALSE(database.TableExists(u"none"));
      database.Close();
    }
  };
  std::thread a(work, std::ref(first));
  std::thread b(work, std::ref(second));
  a.join();
  b.join();
  DefaultSession()->OnDBNotify = nullptr;
  EXPECT_EQ(overlaps.load(), 0);
  // Without this the test could pass on nothing: if no open event came at all, overlaps would be 0
  // too.
  EXPECT_GT(opened.load(), 0);
  EXPECT_EQ(DefaultSession()->LockCount(), 0);
}

// The main components' step: the session list and "Default" come after
// "MEMORY" and "TEMP", the default handle with the first activation; at
// shut-down the sessions close their databases before the database objects
// go, and a component that outlives the engine has lost its session.
TEST(MainComponentsStartUpTest, TheSessionsComeAfterTheDatabasesAndGoBeforeThem) {
  auto outliving = std::make_unique<TVLRDatabase>();
  EXPECT_EQ(outliving->Session(), nullptr);
  outliving.reset();
  // The second round shows that the engine can start again in the same process after a full
  // shut-down.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first start" : "started again");
    {
      // The engine lives in this inner block and outliving outside it, so the component is still
      // open when the engine shuts down.
      components_test::TEngineScope engine;
      ASSERT_NE(Sessions(), nullptr);
      EXPECT_EQ(Sessions()->Count(), 1);
      ASSERT_EQ(Sessions()->GetSession(0), DefaultSession());
      EXPECT_EQ(DefaultSession()->GetSessionName(), "Default");
      EXPECT_FALSE(DefaultSession()->GetActive());
      outliving = std::make_unique<TVLRDatabase>();
      outliving->SetInMemory(true);
      outliving->SetDatabaseName("MEMORY");
      outliving->Open();
      EXPECT_TRUE(DefaultSession()->GetActive());
      TVLRDatabase* scratch = Sessions()->OpenSession("Other").OpenDatabase("Scratch", true);
      ASSERT_NE(scratch, nullptr);
      ASSERT_NE(FindDatabaseData(true, false, "Scratch", u""), nullptr);
    }
    EXPECT_EQ(Sessions(), nullptr);
    EXPECT_EQ(DefaultSession(), nullptr);
    EXPECT_FALSE(outliving->GetConnected());
    EXPECT_EQ(outliving->Session(), nullptr);
    // Destroyed while no engine runs, which has to work for a component that has lost its session.
    outliving.reset();
  }
}

}  // namespace vlr_session_test
}  // namespace vlr
