/*
 * Plays an Office application for tests: an automation server with scripted answers, a record of
 * its calls and a real process under the application's program name. TFakeOffice registers a
 * factory; creating the object starts the process and builds the members, whose handlers share one
 * TState with TFakeOffice. Quit and EndProcess both end in StopProcess, after which the members
 * fail with kFakeOfficeGone. TFakeOfficeMachineLock is separate and lets one process at a time
 * hold a file lock.
 */
#include "tests/platform/office/support/fake_office.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/office/automation_servers.h"
#include "platform/office/ole_automation.h"
#include "platform/ole/ole_errors.h"
#include "platform/rtl/text.h"
#include "platform/vzone/zone_paths.h"
#include "tests/platform/office/support/fake_dispatch.h"
#include "tests/player/agent/agent_client.h"

extern char** environ;

// What the fake and its handlers share. Handlers own it and it owns no handler, so there is no
// cycle, and objects a test still holds stay valid after the fake is gone.
struct TFakeOffice::TState {
  TOfficeApp App;
  TFakeOfficeScript Script;
  std::string Folder;  // holds the program copy
  // Not recursive: Record, CheckAlive, StartProcess and StopProcess take it themselves, so none of
  // them may be called with it held.
  mutable std::mutex Lock;
  std::vector<WideString> Calls;
  pid_t Pid = 0;
  // Set when the process has ended or could not be started; a new creation clears it.
  bool Gone = false;
  int Created = 0;
  WideString Document;
  bool Open = false;
  bool Visible = false;
  WideString Caption;

  void Record(const WideString& line) {
    std::lock_guard guard(Lock);
    Calls.push_back(line);
  }
  // Every call of a gone server fails.
  void CheckAlive() {
    std::lock_guard guard(Lock);
    if (Gone) throw EOleSysError(kFakeOfficeGone);
  }
  void StartProcess();
  void StopProcess(bool kill);
};

namespace {

namespace fs = std::filesystem;

const char16_t* CollectionName(TOfficeApp app) {
  switch (app) {
    case TOfficeApp::PowerPoint: return u"Presentations";
    case TOfficeApp::Excel: return u"Workbooks";
    default: return u"Documents";
  }
}

WideString ArgumentList(const std::vector<OleVariant>& arguments) {
  WideString text;
  // The separator goes in even when a value is empty, so omitted arguments can be counted: a file,
  // one gap and True give "file, , True".
  for (size_t i = 0; i < arguments.size(); ++i) text += (i ? u", " : u"") + FakeArgumentText(arguments[i]);
  return text;
}

OleVariant AsObject(std::shared_ptr<TFakeDispatch> object) { return OleVariant::Object(std::move(object), true); }

using TState = TFakeOffice::TState;

// A member that records "<prefix><name>" with its arguments or the value put.
std::shared_ptr<TFakeDispatch> MakeDocument(const std::shared_ptr<TState>& state, const WideString& file) {
  auto document = std::make_shared<TFakeDispatch>();
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is the
  // name.
  const WideString name = file.substr(file.find_last_of(u"/\\") + 1);
  document->AddMember(u"Name", [state, name](WORD, const std::vector<OleVariant>&) {
    state->CheckAlive();
    state->Record(u"Name");
    return OleVariant(Variant(name));
  });
  auto settings = std::make_shared<TFakeDispatch>();
  settings->AddMember(u"Run", [state](WORD, const std::vector<OleVariant>&) {
    state->CheckAlive();
    state->Record(u"SlideShowSettings.Run");
    return OleVariant();
  });
  auto window = std::make_shared<TFakeDispatch>();
  window->AddMember(u"Activate", [state](WORD, const std::vector<OleVariant>&) {
    state->CheckAlive();
    state->Record(u"SlideShowWindow.Activate");
    return OleVariant();
  });
  // Documents of the other applications lack these members, so asking for them fails at the name
  // lookup. Fetching either object is not recorded, just the Run or Activate called on it.
  if (state->App == TOfficeApp::PowerPoint) {
    document->AddMember(u"SlideShowSettings", [state, settings](WORD, const std::vector<OleVariant>&) {
      state->CheckAlive();
      return AsObject(settings);
    });
    document->AddMember(u"SlideShowWindow", [state, window](WORD, const std::vector<OleVariant>&) {
      state->CheckAlive();
      return AsObject(window);
    });
  }
  return document;
}

std::shared_ptr<TFakeDispatch> MakeCollection(const std::shared_ptr<TState>& state) {
  auto collection = std::make_shared<TFakeDispatch>();
  const WideString prefix = WideString(CollectionName(state->App)) + u".";
  collection->AddMember(u"Open", [state, prefix](WORD, const std::vector<OleVariant>& arguments) {
    state->CheckAlive();
    // Recorded before the checks, so a failed Open appears in the record too.
    state->Record(prefix + u"Open(" + ArgumentList(arguments) + u")");
    const WideString file = arguments.empty() ? WideString() : FakeArgumentText(arguments[0]);
    struct stat st;
    // The path is translated first, so a document in the virtual zone is looked for at its backing
    // file.
    if (state->Script.OpenFails || file.empty() || ::stat(WideToUtf8(ZoneRealPath(file)).c_str(), &st) != 0) {
      throw EOleSysError(E_FAIL);
    }
    {
      std::lock_guard guard(state->Lock);
      state->Document = file;
      state->Open = true;
    }
    return AsObject(MakeDocument(state, file));
  });
  collection->AddMember(u"Count", [state, prefix](WORD, const std::vector<OleVariant>&) {
    state->CheckAlive();
    state->Record(prefix + u"Count");
    // Taken only now, because CheckAlive and Record above lock the same mutex.
    std::lock_guard guard(state->Lock);
    return OleVariant(Variant(int32_t{state->Open ? 1 : 0}));
  });
  return collection;
}

std::shared_ptr<IDispatch> MakeApplication(const std::shared_ptr<TState>& state) {
  // If the process can't be started the object is still built, but the gone mark makes its members
  // fail.
  state->StartProcess();
  auto application = std::make_shared<TFakeDispatch>();
  application->AddMember(u"Version", [state](WORD, const std::vector<OleVariant>&) {
    state->CheckAlive();
    state->Record(u"Version");
    return OleVariant(Variant(state->Script.Version));
  });
  application->AddMember(u"Visible", [state](WORD flags, const std::vector<OleVariant>& arguments) {
    state->CheckAlive();
    std::lock_guard guard(state->Lock);
    // One handler serves both directions; the flag tells a put, whose value is the last argument.
    // Reading the property back is not recorded.
    if (flags & DISPATCH_PROPERTYPUT) {
      state->Visible = arguments.back().Value().AsBoolean();
      // Adds the line directly, since Record would lock the mutex this handler already holds.
      state->Calls.push_back(u"Visible := " + FakeArgumentText(arguments.back()));
      return OleVariant();
    }
    return OleVariant(Variant(state->Visible));
  });
  application->AddMember(u"Caption", [state](WORD flags, const std::vector<OleVariant>& arguments) {
    state->CheckAlive();
    std::lock_guard guard(state->Lock);
    if (flags & DISPATCH_PROPERTYPUT) {
      state->Caption = FakeArgumentText(arguments.back());
      state->Calls.push_back(u"Caption := " + state->Caption);
      return OleVariant();
    }
    return OleVariant(Variant(state->Caption));
  });
  // Made once per application object, so repeated reads answer the same collection.
  auto collection = MakeCollection(state);
  application->AddMember(CollectionName(state->App), [state, collection](WORD, const std::vector<OleVariant>&) {
    state->CheckAlive();
    return AsObject(collection);
  });
  application->AddMember(u"Quit", [state](WORD, const std::vector<OleVariant>&) {
    state->CheckAlive();
    state->Record(u"Quit");
    // Comes after the record but before the stop: a failing Quit is listed and the process goes on
    // running.
    if (state->Script.QuitFails) throw EOleSysError(E_FAIL);
    state->StopProcess(false);
    return OleVariant();
  });
  return application;
}

}  // namespace

void TState::StartProcess() {
  std::lock_guard guard(Lock);
  // Counts creations, not processes: a second creation while the process runs raises it and then
  // returns.
  ++Created;
  if (Pid != 0) return;  // one application process, as Office keeps one
  // The agent is copied under the application's program name, so that a search of the process list
  // finds it as the real one.
  const std::string program = Folder + "/" + WideToUtf8(TFakeOffice::ProcessName(App));
  std::error_code ignored;
  // An earlier Quit leaves its cue in the folder; the next process would take it as its own signal
  // to end.
  fs::remove(Folder + "/cue", ignored);
  if (!fs::exists(program)) fs::copy_file(AgentProgram(), program);
  ::chmod(program.c_str(), 0700);
  // The agent's own variables of the test stay out: it only waits for its cue.
  std::vector<std::string> variables;
  for (char** v = environ; *v; ++v) {
    // Compares the ten characters of the prefix, so the cue added below is the one variable of
    // that kind the agent sees.
    if (std::strncmp(*v, "VLR_AGENT_", 10) != 0) variables.emplace_back(*v);
  }
  variables.push_back("VLR_AGENT_CUE=" + Folder + "/cue");
  // The pointers lead into the strings of variables, which must not grow or change from here until
  // the spawn.
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string name = program;
  char* argv[] = {name.data(), nullptr};
  // The process id is not to be relied on after a failed spawn, so it is set to 0, which also
  // marks the server as gone.
  if (::posix_spawn(&Pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) Pid = 0;
  Gone = Pid == 0;
}

// Ends the process by force or by its cue, then waits for it, so on return it has ended and is no
// longer listed. With no process it just marks the server gone.
void TState::StopProcess(bool kill) {
  // The id is taken and cleared in one step under the lock, so a second call finds 0 and can't
  // signal or wait for the same process again. The wait itself runs without the lock.
  pid_t pid;
  {
    std::lock_guard guard(Lock);
    pid = Pid;
    Pid = 0;
    Gone = true;
    Open = false;
  }
  if (pid == 0) return;
  if (kill) {
    ::kill(pid, SIGKILL);
  } else {
    // Written under another name and then renamed, so the waiting process sees the cue appear
    // complete.
    std::ofstream(Folder + "/cue.tmp") << 0;
    fs::rename(Folder + "/cue.tmp", Folder + "/cue");
  }
  ::waitpid(pid, nullptr, 0);
}

namespace {
std::mutex g_machine_lock_mutex;
// A second flock through a newly opened descriptor would wait for the first even within one
// process, so nested holders are counted and share one descriptor.
int g_machine_lock_holders = 0;
int g_machine_lock_fd = -1;
}  // namespace

TFakeOfficeMachineLock::TFakeOfficeMachineLock() {
  std::lock_guard guard(g_machine_lock_mutex);
  if (g_machine_lock_holders++ > 0) return;
  // The user id in the name gives each user a lock file of their own.
  const std::string path = (fs::temp_directory_path() / ("vlr_fake_office_" + std::to_string(::getuid()) + ".lock")).string();
  g_machine_lock_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (g_machine_lock_fd >= 0) {
    // A signal can interrupt the wait; it is then simply begun again.
    while (::flock(g_machine_lock_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

TFakeOfficeMachineLock::~TFakeOfficeMachineLock() {
  std::lock_guard guard(g_machine_lock_mutex);
  // Only the last holder closes the file; earlier ones just lower the count.
  if (--g_machine_lock_holders > 0 || g_machine_lock_fd < 0) return;
  ::close(g_machine_lock_fd);  // releases the lock
  g_machine_lock_fd = -1;
}

TFakeOffice::TFakeOffice(TOfficeApp app, TFakeOfficeScript script) : FState(std::make_shared<TState>()) {
  FState->App = app;
  FState->Script = std::move(script);
  // mkdtemp writes the chosen name into this text, so it has to be a changeable array.
  char pattern[] = "/tmp/vlr_office_XXXXXX";
  FState->Folder = ::mkdtemp(pattern);
  // The registered factory holds the state weakly, so the registration alone doesn't keep it
  // alive; once it is gone the factory yields no object.
  std::weak_ptr<TState> state = FState;
  RegisterAutomationServer(ProgId(app), [state]() -> std::shared_ptr<IDispatch> {
    const std::shared_ptr<TState> alive = state.lock();
    if (!alive) return nullptr;
    {
      // Starts the session afresh but keeps the recorded calls, which run on across creations. The
      // block ends before MakeApplication, because StartProcess takes the same lock.
      std::lock_guard guard(alive->Lock);
      alive->Gone = false;
      alive->Open = false;
      alive->Document.clear();
    }
    return MakeApplication(alive);
  });
}

TFakeOffice::~TFakeOffice() {
  // Unregistering comes first, so no creation can start another process during the clean-up. The
  // process is stopped next, before its folder with the program and cue is removed.
  UnregisterAutomationServer(ProgId(FState->App));
  FState->StopProcess(true);
  std::error_code ignored;
  fs::remove_all(FState->Folder, ignored);
}

WideString TFakeOffice::ProgId(TOfficeApp app) {
  switch (app) {
    case TOfficeApp::PowerPoint: return u"PowerPoint.Application";
    case TOfficeApp::Excel: return u"Excel.Application";
    default: return u"Word.Application";
  }
}

WideString TFakeOffice::ProcessName(TOfficeApp app) {
  switch (app) {
    case TOfficeApp::PowerPoint: return u"POWERPNT.EXE";
    // The default branch serves Word, here as in ProgId and CollectionName; a new application
    // needs its own case in all three.
    case TOfficeApp::Excel: return u"EXCEL.EXE";
    default: return u"WINWORD.EXE";
  }
}

std::vector<WideString> TFakeOffice::Calls() const {
  std::lock_guard guard(FState->Lock);
  return FState->Calls;
}

uint32_t TFakeOffice::ProcessId() const {
  std::lock_guard guard(FState->Lock);
  return static_cast<uint32_t>(FState->Pid);
}

WideString TFakeOffice::OpenDocument() const {
  std::lock_guard guard(FState->Lock);
  return FState->Open ? FState->Document : WideString();
}

int TFakeOffice::Created() const {
  std::lock_guard guard(FState->Lock);
  return FState->Created;
}

void TFakeOffice::EditDocument(const std::string& bytes) {
  // OpenDocument takes and releases the lock itself, so the file is written without it. With no
  // document open nothing is written.
  const WideString document = OpenDocument();
  if (document.empty()) return;
  std::ofstream(WideToUtf8(ZoneRealPath(document)), std::ios::binary | std::ios::app) << bytes;
}

void TFakeOffice::CloseDocument() {
  std::lock_guard guard(FState->Lock);
  // The path stays in Document, but OpenDocument and Count go by this flag. The process runs on.
  FState->Open = false;
}

// Ends the application as a crash would: killed without a cue, and with no Quit in the record.
void TFakeOffice::EndProcess() { FState->StopProcess(true); }
