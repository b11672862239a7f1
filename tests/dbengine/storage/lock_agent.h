// A second process for the tests of sharing between processes: the program
// agent/lock_agent_main.cpp, started with fork and exec (so that it shares no
// open file description with the test), serves commands on its standard
// input with TVLRDatabaseFile objects of its own and answers each with one
// line on its standard output.
//
//   open <slot> <path> <access> <share>  "ok <access obtained>" | "err <code>"
//   lock <slot> <offset> <count>         "1" | "0"
//   unlock <slot> <offset> <count>       "1" | "0"
//   close <slot>                         "ok" | "err <code>"
//   proxy <folder>                       "ok" (the lock-proxy folder)
//   dbopen <slot> <path>                 "ok" | "err <code>": a database opened
//                                        shared by a page manager of its own
//   dbget <slot> <count>                 the page numbers it took, one by one
//   dbsessions <slot> <start page>       "ok": its active-session file opened
//   dbconnect <slot>                     the session number it took | "err <code>"
//   dbdisconnect <slot> <session>        "ok" | "err <code>"
//   dblockfile <slot> <start page> <max wait>  "ok": a table lock file opened
//   dblock <slot> <type> <session> <IS> <S> <IRW> <page> <item>
//                                        "1" | "0": LockTable of that request
//                                        (the counts it holds, its U record)
//   dbunlock <slot> <same as dblock>     "1" | "0": UnlockTable
//   dbclose <slot>                       "ok"
//
// Slots are 0 to 3. The process ends when its input closes or it is killed.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace vlr::storage_test {

class TLockAgent {
 public:
  TLockAgent();
  ~TLockAgent();  // closes its input and waits for it
  TLockAgent(const TLockAgent&) = delete;
  TLockAgent& operator=(const TLockAgent&) = delete;

  // Sends one command and returns its answer ("died" once the process is gone).
  std::string Ask(const std::string& command);
  // SIGKILL, whatever the process is doing, and waits for its end.
  void Kill();

 private:
  void Wait();

  pid_t FPid = -1;
  int FInput = -1;             // its standard input
  std::FILE* FOutput = nullptr;  // its standard output
};

}  // namespace vlr::storage_test
