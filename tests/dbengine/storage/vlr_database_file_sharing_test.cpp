// Sharing one database file between two real processes: share modes and
// byte-range locks as one table of scenarios. Each step runs in this
// process (P) or in a lock agent (C, lock_agent.h), on one of two database
// file objects of that process, and names the answer it must give.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/storage/vlr_database_file.h"
#include "lock_agent.h"
#include "storage_test_util.h"

namespace vlr {
namespace {

using storage_test::TBytes;
using storage_test::TLockAgent;
using storage_test::TTestFolder;
using storage_test::WriteAll;

enum TActor : char { P = 'P', C = 'C' };
enum TStepKind { kOpen, kLock, kUnlock, kClose, kKillAgent };

// The slot picks a file object of the acting process. This process has two of them, so steps by P
// must use slot 0 or 1, while the agent is also asked for slot 2.
struct TStep {
  TActor actor;
  int slot;
  TStepKind kind;
  int64_t offset = 0;  // or the access mode for kOpen
  int32_t count = 1;   // or the share mode for kOpen
  std::string answer;  // "ok <access obtained>", "err <code>", "1", "0", "ok"
};

TStep Open(TActor actor, int slot, TVLRAccessMode access, TVLRShareMode share, std::string answer) {
  return {actor, slot, kOpen, access, share, std::move(answer)};
}
TStep Lock(TActor actor, int slot, int64_t offset, int32_t count, bool taken) {
  return {actor, slot, kLock, offset, count, taken ? "1" : "0"};
}
TStep Unlock(TActor actor, int slot, int64_t offset, int32_t count, bool released) {
  return {actor, slot, kUnlock, offset, count, released ? "1" : "0"};
}
TStep Close(TActor actor, int slot) { return {actor, slot, kClose, 0, 0, "ok"}; }
// The empty answer is not compared with anything, because the test kills the agent and goes on to
// the next step.
TStep KillAgent() { return {C, 0, kKillAgent, 0, 0, ""}; }

struct TScenario {
  const char* name;
  std::vector<TStep> steps;
};

// GoogleTest finds this function through the namespace of TScenario and prints the name in its
// messages in place of the raw bytes of the struct.
void PrintTo(const TScenario& scenario, std::ostream* out) { *out << scenario.name; }

// These strings are built at program start. They have to stand above kScenarios, because objects
// in one source file are initialised from top to bottom and the table copies them.
const std::string kRW = "ok " + std::to_string(amReadWrite);
const std::string kRO = "ok " + std::to_string(amReadOnly);
const std::string kRefused = "err 30364";

// Steps build on each other, so their order matters. With overlapping ranges, the agent's lock at
// 100 for 10 covers bytes 100 to 109. A lock at 95 for 6 reaches byte 100 and is refused, and one
// at 110 for 5 is free and covers 110 to 114. A lock by this process at 109 for 2 then hits both
// ranges, and the one at 115 succeeds.
const TScenario kScenarios[] = {
    {"an exclusive open shares nothing",
     {Open(P, 0, amReadWrite, smExclusive, kRW), Open(C, 0, amReadWrite, smShared, kRefused),
      Open(C, 0, amReadOnly, smShared, kRefused), Open(C, 0, amReadOnly, smExclusive, kRefused),
      Open(P, 1, amReadOnly, smShared, kRefused), Close(P, 0), Open(C, 0, amReadWrite, smShared, kRW)}},
    {"shared opens share, and keep exclusive ones out",
     {Open(P, 0, amReadWrite, smShared, kRW), Open(C, 0, amReadWrite, smShared, kRW),
      Open(C, 1, amReadOnly, smShared, kRO), Open(C, 2, amReadWrite, smExclusive, kRefused),
      Open(P, 1, amReadOnly, smExclusive, kRefused)}},
    {"a lock is refused to every other holder, its own included",
     {Open(P, 0, amReadWrite, smShared, kRW), Open(C, 0, amReadWrite, smShared, kRW), Lock(P, 0, 330, 1, true),
      Lock(P, 0, 330, 1, false), Lock(C, 0, 330, 1, false), Lock(C, 0, 329, 2, false), Lock(C, 0, 331, 1, true),
      Lock(P, 0, 331, 1, false), Lock(C, 0, 331, 1, false)}},
    {"overlapping ranges through one handle",
     {Open(P, 0, amReadWrite, smShared, kRW), Open(C, 0, amReadWrite, smShared, kRW), Lock(C, 0, 100, 10, true),
      Lock(C, 0, 105, 10, false), Lock(C, 0, 95, 6, false), Lock(C, 0, 110, 5, true), Lock(P, 0, 109, 2, false),
      Lock(P, 0, 115, 1, true)}},
    {"an unlock needs exactly a range its handle holds",
     {Open(P, 0, amReadWrite, smShared, kRW), Open(C, 0, amReadWrite, smShared, kRW), Lock(P, 0, 100, 10, true),
      Unlock(P, 0, 100, 5, false), Unlock(C, 0, 100, 10, false), Lock(C, 0, 100, 1, false),
      Unlock(P, 0, 100, 10, true), Unlock(P, 0, 100, 10, false), Lock(C, 0, 100, 1, true)}},
    {"closing one handle keeps the other handle's locks",
     {Open(P, 0, amReadWrite, smShared, kRW), Open(P, 1, amReadWrite, smShared, kRW),
      Open(C, 0, amReadWrite, smShared, kRW), Open(C, 1, amReadWrite, smShared, kRW), Lock(P, 0, 330, 1, true),
      Lock(P, 1, 331, 1, true), Lock(C, 0, 500, 1, true), Close(P, 1), Close(C, 1), Lock(C, 0, 330, 1, false),
      Lock(C, 0, 331, 1, true), Lock(P, 0, 500, 1, false), Close(C, 0), Lock(P, 0, 500, 1, true)}},
    {"two handles of one process conflict",
     {Open(C, 0, amReadWrite, smShared, kRW), Open(C, 1, amReadWrite, smShared, kRW), Lock(C, 0, 7, 1, true),
      Lock(C, 1, 7, 1, false), Open(P, 0, amReadWrite, smShared, kRW), Lock(P, 0, 7, 1, false)}},
    {"a killed process leaves no locks",
     {Open(P, 0, amReadWrite, smShared, kRW), Open(C, 0, amReadWrite, smShared, kRW), Lock(C, 0, 330, 3, true),
      Lock(P, 0, 331, 1, false), KillAgent(), Lock(P, 0, 330, 3, true)}},
    {"a killed exclusive opener leaves the file free",
     {Open(C, 0, amReadWrite, smExclusive, kRW), Open(P, 0, amReadWrite, smShared, kRefused), KillAgent(),
      Open(P, 0, amReadWrite, smExclusive, kRW)}},
    // Read-only handles take their locks too: a read lock on the file keeps
    // writable handles out, the lock-proxy file keeps read-only ones out.
    {"read-only handles exclude each other and writers",
     {Open(P, 0, amReadOnly, smShared, kRO), Open(C, 0, amReadOnly, smShared, kRO),
      Open(C, 1, amReadWrite, smShared, kRW), Lock(P, 0, 330, 1, true), Lock(C, 0, 330, 1, false),
      Lock(C, 1, 330, 1, false), Lock(C, 0, 331, 1, true), Lock(P, 0, 331, 1, false), Lock(C, 1, 332, 1, true),
      Lock(C, 0, 332, 1, false), Lock(P, 0, 332, 1, false), Unlock(P, 0, 330, 1, true), Lock(C, 0, 330, 1, true),
      KillAgent(), Lock(P, 0, 331, 2, true)}},
    {"an exclusive opener takes no byte locks at all",
     {Open(C, 0, amReadWrite, smExclusive, kRW), Lock(C, 0, 330, 1, true), Lock(C, 0, 330, 1, true),
      Unlock(C, 0, 999, 1, true)}},
};

class DatabaseFileSharingTest : public testing::TestWithParam<TScenario> {
 protected:
  // Carries out a step on this process's own file objects and puts the outcome into the same words
  // the agent uses, so that one expected answer serves both. An EVLRException becomes its native
  // error code, and another kind of exception fails the test.
  std::string RunHere(const TStep& step) {
    TVLRDatabaseFile& file = files[step.slot];
    try {
      switch (step.kind) {
        case kOpen: {
          auto access = static_cast<TVLRAccessMode>(step.offset);
          auto share = static_cast<TVLRShareMode>(step.count);
          file.OpenFile("", folder.WidePath("shared.vdb"), access, share, false);
          // The access mode is read after the open, so the answer can be compared with the access
          // the step expects to obtain.
          return "ok " + std::to_string(access);
        }
        case kLock:
          return file.LockByte(step.offset, step.count, true) ? "1" : "0";
        case kUnlock:
          return file.UnlockByte(step.offset, step.count, true) ? "1" : "0";
        case kClose:
          file.CloseFile();
          return "ok";
        case kKillAgent:
          // Killing is handled by the test body. A step that got here by mistake would end as "bad
          // step", which matches no answer in the table.
          break;
      }
    } catch (const EVLRException& e) {
      return "err " + std::to_string(e.NativeError());
    }
    return "bad step";
  }

  // Sends the step as one line of text. Lock(C, 0, 330, 1, true) becomes "lock 0 330 1". For an
  // open, the range holds the access and share modes as numbers, because TStep keeps them in the
  // same two fields.
  std::string RunInAgent(const TStep& step) {
    const std::string slot = std::to_string(step.slot);
    const std::string range = " " + std::to_string(step.offset) + " " + std::to_string(step.count);
    switch (step.kind) {
      case kOpen:
        return agent->Ask("open " + slot + " " + folder.Path("shared.vdb") + range);
      case kLock:
        return agent->Ask("lock " + slot + range);
      case kUnlock:
        return agent->Ask("unlock " + slot + range);
      case kClose:
        return agent->Ask("close " + slot);
      case kKillAgent:
        break;
    }
    return "bad step";
  }

  // Members are destroyed from the last to the first, so the agent goes before this process's
  // files, and both go before the folder that holds the shared file.
  TTestFolder folder;
  TVLRDatabaseFile files[2];
  std::unique_ptr<TLockAgent> agent = std::make_unique<TLockAgent>();
};

TEST_P(DatabaseFileSharingTest, AnswersAsWindowsWould) {
  // The file has to exist before the first open. Its 1000 bytes cover every range in the table,
  // the last being byte 999.
  WriteAll(folder.Path("shared.vdb"), TBytes(1000, 0));
  // The agent must know the folder for its lock-proxy files before a step locks anything. If it
  // does not answer, the test stops here, since the answers after that would mean nothing.
  ASSERT_EQ(agent->Ask("proxy " + folder.Path("locks")), "ok");
  int number = 0;
  for (const TStep& step : GetParam().steps) {
    SCOPED_TRACE(testing::Message() << "step " << ++number << " by " << static_cast<char>(step.actor) << step.slot);
    if (step.kind == kKillAgent) {
      // No scenario gives the agent another step after this, so it is not started again.
      agent->Kill();
      continue;
    }
    // A wrong answer does not end the scenario. Later steps still run and may fail only because of
    // it, so the first failing step is the one to look at.
    EXPECT_EQ(step.actor == P ? RunHere(step) : RunInAgent(step), step.answer);
  }
}

// Turns a scenario's sentence into a test name, since GoogleTest does not accept spaces or
// punctuation there. "an exclusive open shares nothing" becomes AnExclusiveOpenSharesNothing.
std::string ScenarioName(const testing::TestParamInfo<TScenario>& info) {
  std::string name;
  bool upper = true;
  for (const char* c = info.param.name; *c != '\0'; ++c) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold.
    if (std::isalnum(static_cast<unsigned char>(*c))) {
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
      upper = false;
    } else {
      // Any other character is dropped and the next letter is raised, so "read-only" gives
      // ReadOnly and "handle's" gives HandleS.
      upper = true;
    }
  }
  return name;
}

// Every scenario becomes a test of its own with a fresh folder and agent. The generated names must
// differ, so two scenarios may not be told apart by punctuation or spacing alone.
INSTANTIATE_TEST_SUITE_P(Scenarios, DatabaseFileSharingTest, testing::ValuesIn(kScenarios), ScenarioName);

}  // namespace
}  // namespace vlr
