// The stand-in engine's movies: binding the movie and its resources as the
// engine does (the image's CreateURLMoniker and RegisterBindStatusCallback,
// a bind context with its own callback, data only through the callback),
// and the tiny movie script it runs once a movie's data is complete.
#include <sstream>
#include <thread>

#include "platform/com/bind_context.h"
#include "platform/rtl/synchronize.h"
#include "platform/rtl/text.h"
#include "platform/flash_engine/recording_bind_callback.h"
#include "platform/flash_engine/stand_in_flash_engine.h"
#include "platform/flash_engine/stand_in_imports.h"

namespace {

// The engine's own bind-status callback: records what arrives and tells
// the object when the data is complete.
class TEngineCallback final : public TRecordingBindCallback {
 public:
  TEngineCallback(std::function<void(const std::string& data, HRESULT result)> on_stop)
      : FOnStop(std::move(on_stop)) {}

  // Runs for each chunk as it comes; the bytes are appended to FData, so the stop handler sees the
  // chunks joined in order of arrival. A call without a stream adds nothing but still reaches the
  // base.
  HRESULT OnDataAvailable(uint32_t flags, uint32_t size, FORMATETC* format, STGMEDIUM* medium) override {
    // Read the chunk here too, before the recording base drains it.
    std::string bytes;
    if (medium != nullptr && medium->pstm) {
      char buffer[4096];
      uint32_t read = 0;
      while (medium->pstm->Read(buffer, sizeof buffer, &read) == S_OK && read > 0) bytes.append(buffer, read);
      // Back to the beginning, since the base gets the same stream next and would otherwise find
      // it already read to the end.
      medium->pstm->Seek(0, 0, nullptr);
    }
    {
      std::lock_guard guard(FDataLock);
      FData += bytes;
    }
    return TRecordingBindCallback::OnDataAvailable(flags, size, format, medium);
  }

  // Ends the bind: the base records the stop first, then FOnStop gets a copy of the bytes with the
  // result, failed or not. It is called after FDataLock is released, because it may run a whole
  // script that starts further binds.
  HRESULT OnStopBinding(HRESULT result, const char16_t* error) override {
    const HRESULT answer = TRecordingBindCallback::OnStopBinding(result, error);
    std::string data;
    {
      std::lock_guard guard(FDataLock);
      data = FData;
    }
    if (FOnStop) FOnStop(data, result);
    return answer;
  }

 private:
  std::function<void(const std::string&, HRESULT)> FOnStop;
  std::mutex FDataLock;
  std::string FData;
};

// A path relative to the movie's URL: the movie's folder and the path.
WideString Resolve(const WideString& movie_url, const WideString& relative) {
  // Cuts after the last slash of either kind: "dir/movie" with "data.txt" has its slash at 3,
  // keeps the 4 characters "dir/" and gives "dir/data.txt". Without a slash the relative path is
  // used as it stands.
  const size_t slash = movie_url.find_last_of(u"\\/");
  return slash == WideString::npos ? relative : movie_url.substr(0, slash + 1) + relative;
}

}  // namespace

void TStandInFlashObject::LoadMovieURL(const WideString& url) {
  // Set before the bind starts, because the data may be complete before BindURL returns and
  // MovieArrived compares against this URL.
  FMovieURL = url;
  if (FEngine.Options().BindOnWorkerThread) {
    // Counted before the thread exists, so that JoinWorkers cannot read zero while a worker has
    // yet to start.
    ++FRunningWorkers;
    FWorkers.emplace_back([this, url] {
      BindURL(url, true, true);
      --FRunningWorkers;
    });
  } else {
    BindURL(url, true, false);
  }
}

// Makes one bind, whose record is found again through the index from AddBind. The flag movie
// decides whether the completed data is run as a script or merely recorded.
void TStandInFlashObject::BindURL(const WideString& url, bool movie, bool on_worker) {
  using TCreateURLMoniker = HRESULT(IMoniker*, const WideString&, std::shared_ptr<IMoniker>&);
  using TRegisterCallback = HRESULT(IBindCtx*, const std::shared_ptr<IBindStatusCallback>&,
                                    std::shared_ptr<IBindStatusCallback>&, uint32_t);
  auto* create_moniker = StandInSystemFunction<TCreateURLMoniker>("urlmon.dll", "CreateURLMoniker");
  auto* register_callback = StandInSystemFunction<TRegisterCallback>("urlmon.dll", "RegisterBindStatusCallback");
  // Added ahead of the import check, so an attempt that fails there still leaves a record beside
  // its violation.
  const size_t index = FEngine.AddBind(url, on_worker);
  if (create_moniker == nullptr || register_callback == nullptr) {
    FEngine.RecordViolation("the engine image does not reach the URL-moniker functions");
    return;
  }
  // Weak, so that a callback outliving the object does not keep it alive; a stop that arrives
  // after the object is gone does nothing.
  std::weak_ptr<TStandInFlashObject> self = FSelf;
  auto callback = std::make_shared<TEngineCallback>([self, index, url, movie](const std::string& data, HRESULT result) {
    auto object = self.lock();
    if (!object) return;
    object->FEngine.CompleteBind(index, data, result);
    if (movie && result == S_OK) object->MovieArrived(url, data);
  });
  FEngine.SetBindCallback(index, callback);
  std::shared_ptr<IMoniker> moniker;
  create_moniker(nullptr, url, moniker);
  std::shared_ptr<IBindCtx> bc;
  CreateBindCtx(0, bc);
  std::shared_ptr<IBindStatusCallback> previous;
  // The callback has to be in the bind context before BindToStorage, which looks for it there.
  register_callback(bc.get(), callback, previous, 0);
  std::shared_ptr<IUnknown> obj;
  const HRESULT result = moniker ? moniker->BindToStorage(bc.get(), nullptr, IID_IStream, obj) : E_FAIL;
  // CompleteBind may already have run for this index, or may follow later: the two calls fill the
  // same record in either order.
  FEngine.SetBindResult(index, result, obj != nullptr);
}

void TStandInFlashObject::MovieArrived(const WideString& url, const std::string& script) {
  // The script runs on the engine's main thread, whatever thread bound.
  Synchronize([&] {
    // Compared on the main thread, at the time the script would run: if another movie was loaded
    // meanwhile, the older one's script is dropped. Capturing by reference works because
    // Synchronize returns only after the call has run.
    if (url == FMovieURL) RunScript(url, script);
  });
}

// Splits each line into a verb, one word and the remainder: "FSCOMMAND quit now please" gives the
// command "quit" and the arguments "now please". Blank lines are skipped.
void TStandInFlashObject::RunScript(const WideString& movie_url, const std::string& script) {
  std::istringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    // getline removes only the line feed, so a script with CR LF line ends would keep the carriage
    // return in its last word.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string verb, first, rest;
    words >> verb >> first;
    std::getline(words >> std::ws, rest);
    if (verb == "GET") {
      // Bound on the thread running the script, even when the movie itself came through a worker.
      BindURL(Resolve(movie_url, Utf8ToWide(first)), false, false);
    } else if (verb == "OPEN") {
      ReadFileOf(Resolve(movie_url, Utf8ToWide(first)));
    } else if (verb == "PROGRESS") {
      FireProgress(std::stoi(first));
    } else if (verb == "READY") {
      FireReadyStateChange(std::stoi(first));
    } else if (verb == "FSCOMMAND") {
      FireFSCommand(Utf8ToWide(first), Utf8ToWide(rest));
    } else if (!verb.empty()) {
      FEngine.RecordViolation("unknown movie script line: " + line);
    }
  }
}

void TStandInFlashObject::ReadFileOf(const WideString& path) {
  using TCreateFileW = HANDLE(const char16_t*, DWORD, DWORD, void*, DWORD, DWORD, HANDLE);
  using TReadFile = BOOL(HANDLE, void*, DWORD, DWORD*, void*);
  using TCloseHandle = BOOL(HANDLE);
  auto* create_file = StandInSystemFunction<TCreateFileW>("kernel32.dll", "CreateFileW");
  auto* read_file = StandInSystemFunction<TReadFile>("kernel32.dll", "ReadFile");
  auto* close_handle = StandInSystemFunction<TCloseHandle>("kernel32.dll", "CloseHandle");
  TEngineFileRead record;
  record.Path = path;
  if (create_file == nullptr || read_file == nullptr || close_handle == nullptr) {
    FEngine.RecordViolation("the engine image does not reach the file functions");
    return;
  }
  constexpr DWORD kGenericRead = 0x80000000u, kShareRead = 1, kOpenExisting = 3;
  const HANDLE file = create_file(path.c_str(), kGenericRead, kShareRead, nullptr, kOpenExisting, 0, 0);
  // A failed open is recorded too, with Opened false and no data.
  record.Opened = file != INVALID_HANDLE_VALUE;
  if (record.Opened) {
    // A 20-byte file arrives as 7, 7 and 6 bytes; the next read succeeds with zero bytes and ends
    // the loop.
    char buffer[7];  // small reads, as the engine streams a file
    DWORD read = 0;
    while (read_file(file, buffer, sizeof buffer, &read, nullptr) && read > 0) record.Data.append(buffer, read);
    close_handle(file);
  }
  FEngine.AddFileRead(std::move(record));
}

// Each of the 3000 rounds waits up to 10 ms in CheckSynchronize; joining straight away would block
// for good on a worker that is itself waiting for this thread.
void TStandInFlashObject::JoinWorkers() {
  // A worker may wait for the main thread (Synchronize): serve it meanwhile,
  // for at most half a minute.
  for (int i = 0; FRunningWorkers > 0 && i < 3000; ++i) CheckSynchronize(10);
  for (std::thread& worker : FWorkers) {
    // A thread cannot join itself, so when this runs on one of the workers that one is detached.
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
    } else if (worker.joinable()) {
      worker.join();
    }
  }
  FWorkers.clear();
}

