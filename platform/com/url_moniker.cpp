/*
 * Binds URL texts to byte streams, looking first in an in-memory table and then in the file
 * system. CreateURLMoniker makes the moniker; its BindToStorage records the URL, copies the answer
 * mode, reads the bytes, and then either returns a stream or queues a TPendingBind and wakes the
 * main thread. DeliverURLBindings later drains that queue and takes each callback through start,
 * data and stop. The mode, table, request record and queue share one process-wide object behind
 * one mutex, which is released before files are read or callbacks run.
 */
#include "platform/com/url_moniker.h"

#include <sys/stat.h>

#include <deque>
#include <map>
#include <mutex>

#include "platform/com/bind_context.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/synchronize.h"
#include "platform/rtl/text.h"

namespace {

// A bind whose bytes are already read but whose callback has not been told. The bytes are a
// snapshot, so a later change to the table or the file does not alter what is delivered, and the
// shared pointer keeps the callback alive until then.
struct TPendingBind {
  std::shared_ptr<IBindStatusCallback> Callback;
  std::string Bytes;
};

struct TURLMonikerWorld {
  std::mutex Lock;
  // Every field is guarded by Lock.
  TURLBindAnswer Answer = TURLBindAnswer::Asynchronous;
  std::map<WideString, std::string> Resources;
  // One entry per BindToStorage call, repeats included; refused and failed binds count too.
  std::vector<WideString> Requests;
  std::deque<TPendingBind> Pending;
};

// Built on first use, which the language makes thread-safe. The reference is handed out without
// locking, so callers take Lock themselves before touching a field.
TURLMonikerWorld& World() {
  static TURLMonikerWorld world;
  return world;
}

// The path a "file:" URL or a plain path names; "" for other schemes.
WideString FilePathOf(const WideString& url) {
  for (const WideStringView prefix : {WideStringView(u"file:///"), WideStringView(u"file://")}) {
    if (url.compare(0, prefix.size(), prefix) == 0) {
      WideString path = url.substr(prefix.size());
      // "file:///tmp/x" names "/tmp/x"; a drive-letter form keeps its letter.
      if (prefix.size() == 8 && !(path.size() > 1 && path[1] == u':')) path.insert(0, 1, u'/');
      return path;
    }
  }
  // A colon at index 1 follows a drive letter, as in "C:\x", so the text is a path; one at index
  // 4, as in "http:", ends a scheme.
  const size_t colon = url.find(u':');
  if (colon != WideString::npos && colon > 1) return u"";  // another scheme
  return url;
}

// The table wins over a file of the same name. The lock covers just the lookup and the copy, so
// slow file access does not hold up other threads.
bool ReadResource(const WideString& url, std::string& bytes) {
  {
    TURLMonikerWorld& world = World();
    std::lock_guard guard(world.Lock);
    const auto found = world.Resources.find(url);
    if (found != world.Resources.end()) {
      bytes = found->second;
      return true;
    }
  }
  WideString path = FilePathOf(url);
  if (path.empty()) return false;
  for (char16_t& c : path) {
    if (c == u'\\') c = u'/';
  }
  struct stat info;
  // Directories, devices and pipes are turned away here, before an attempt to load them.
  if (stat(WideToUtf8(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // The file can still vanish or be unreadable after stat, so an Exception from loading becomes
  // the same plain "not found" answer.
  try {
    TMemoryStream stream;
    stream.LoadFromFile(path);
    bytes.assign(reinterpret_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// The write leaves the position at the end, so the stream is rewound; without that a reader would
// get no bytes.
std::shared_ptr<IStream> StreamOn(const std::string& bytes) {
  std::shared_ptr<IStream> stream;
  CreateStreamOnHGlobal(stream);
  stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
  stream->Seek(0, STREAM_SEEK_SET, nullptr);
  return stream;
}

// Both fields are const, so methods read them without the lock. Methods that have no object to
// give reset the output pointer first, so the caller is not left holding a stale one.
class TStandardURLMoniker final : public IMoniker {
 public:
  TStandardURLMoniker(std::shared_ptr<IMoniker> context, WideString url)
      : FContext(std::move(context)), FURL(std::move(url)) {}

  HRESULT QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) override {
    return AnswerInterfaces<IMoniker>(*this, iid, object);
  }

  HRESULT GetClassID(TGUID* class_id) override {
    *class_id = CLSID_StdURLMoniker;
    return S_OK;
  }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(IStream*) override { return E_NOTIMPL; }
  HRESULT Save(IStream*, bool) override { return E_NOTIMPL; }
  HRESULT GetSizeMax(uint64_t*) override { return E_NOTIMPL; }
  HRESULT BindToObject(IBindCtx*, IMoniker*, const TGUID&, std::shared_ptr<IUnknown>& object) override {
    object.reset();
    return MK_E_NOTBINDABLE;
  }
  HRESULT BindToStorage(IBindCtx* bc, IMoniker*, const TGUID& iid, std::shared_ptr<IUnknown>& object) override;
  // Hands back this same moniker through its own weak pointer, which works only while a shared_ptr
  // owns it, as CreateURLMoniker arranges. The result is a success code other than S_OK.
  HRESULT Reduce(IBindCtx*, uint32_t, std::shared_ptr<IMoniker>*, std::shared_ptr<IMoniker>& reduced) override {
    reduced = std::dynamic_pointer_cast<IMoniker>(weak_from_this().lock());
    return MK_S_REDUCED_TO_SELF;
  }
  HRESULT ComposeWith(IMoniker*, bool, std::shared_ptr<IMoniker>& composite) override {
    composite.reset();
    return E_NOTIMPL;
  }
  HRESULT Enum(bool, std::shared_ptr<IUnknown>& enum_moniker) override {
    enum_moniker.reset();
    return S_OK;
  }
  // Compares display names code unit by code unit, so case matters, the context does not, and
  // another kind of moniker with the same name counts as equal.
  HRESULT IsEqual(IMoniker* other) override {
    WideString name;
    if (other == nullptr || other->GetDisplayName(nullptr, nullptr, name) != S_OK) return S_FALSE;
    return name == FURL ? S_OK : S_FALSE;
  }
  // Hashes the same text that IsEqual compares, so equal URL monikers hash alike. The product
  // wraps modulo 2^32; the one-unit URL "a" gives 0xE40C292C.
  HRESULT Hash(uint32_t* hash) override {
    uint32_t value = 2166136261u;  // FNV-1a over the UTF-16 code units
    for (char16_t c : FURL) value = (value ^ c) * 16777619u;
    *hash = value;
    return S_OK;
  }
  HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
  HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, int64_t*) override { return E_NOTIMPL; }
  HRESULT Inverse(std::shared_ptr<IMoniker>& inverse) override {
    inverse.reset();
    return MK_E_NOINVERSE;
  }
  HRESULT CommonPrefixWith(IMoniker*, std::shared_ptr<IMoniker>& prefix) override {
    prefix.reset();
    return E_NOTIMPL;
  }
  HRESULT RelativePathTo(IMoniker*, std::shared_ptr<IMoniker>& relative_path) override {
    relative_path.reset();
    return E_NOTIMPL;
  }
  HRESULT GetDisplayName(IBindCtx*, IMoniker*, WideString& display_name) override {
    display_name = FURL;
    return S_OK;
  }
  HRESULT ParseDisplayName(IBindCtx*, IMoniker*, const WideString&, uint32_t* eaten,
                           std::shared_ptr<IMoniker>& result) override {
    if (eaten != nullptr) *eaten = 0;
    result.reset();
    return E_NOTIMPL;
  }
  HRESULT IsSystemMoniker(uint32_t* system_kind) override {
    *system_kind = MKSYS_URLMONIKER;
    return S_OK;
  }

 private:
  const std::shared_ptr<IMoniker> FContext;
  const WideString FURL;
};

// The request is recorded before the outcome is known, and the mode is copied so that a concurrent
// SetURLBindAnswer cannot change it halfway. The interface asked for is ignored: a synchronous
// bind gives a stream. A missing resource is reported before a missing callback.
HRESULT TStandardURLMoniker::BindToStorage(IBindCtx* bc, IMoniker*, const TGUID&,
                                           std::shared_ptr<IUnknown>& object) {
  object.reset();
  TURLMonikerWorld& world = World();
  TURLBindAnswer answer;
  {
    // This scope must close before ReadResource, which locks the same non-recursive mutex.
    std::lock_guard guard(world.Lock);
    world.Requests.push_back(FURL);
    answer = world.Answer;
  }
  if (answer == TURLBindAnswer::Refuse) return MK_E_NOSTORAGE;
  std::string bytes;
  if (!ReadResource(FURL, bytes)) return INET_E_RESOURCE_NOT_FOUND;
  if (answer == TURLBindAnswer::Synchronous) {
    object = StreamOn(bytes);
    return S_OK;
  }
  std::shared_ptr<IBindStatusCallback> callback = RegisteredBindStatusCallback(bc);
  if (!callback) return E_INVALIDARG;  // nobody to deliver to
  {
    // Queued before the wake-up, so that a loop that runs at once finds the entry.
    std::lock_guard guard(world.Lock);
    world.Pending.push_back({std::move(callback), std::move(bytes)});
  }
  WakeMainThread();  // the message loop delivers it
  return MK_S_ASYNCHRONOUS;
}

}  // namespace

// The raw context pointer is turned into a shared one to keep the context alive; a context no
// shared_ptr owns yields null and is dropped. Apart from being non-empty, the URL is not checked
// here.
HRESULT CreateURLMoniker(IMoniker* context, const WideString& url, std::shared_ptr<IMoniker>& moniker) {
  moniker.reset();
  if (url.empty()) return E_INVALIDARG;
  std::shared_ptr<IMoniker> held_context;
  if (context != nullptr) held_context = std::dynamic_pointer_cast<IMoniker>(context->weak_from_this().lock());
  moniker = std::make_shared<TStandardURLMoniker>(std::move(held_context), url);
  return S_OK;
}

// Applies to binds that start afterwards; those already queued are still delivered.
void SetURLBindAnswer(TURLBindAnswer answer) {
  std::lock_guard guard(World().Lock);
  World().Answer = answer;
}

// Adding the same URL again replaces its bytes.
void AddURLResource(const WideString& url, std::string bytes) {
  std::lock_guard guard(World().Lock);
  World().Resources[url] = std::move(bytes);
}

// One lock spans all four changes, so no other thread sees a half-reset state. Callbacks still
// queued are dropped without any notification.
void ResetURLMonikers() {
  std::lock_guard guard(World().Lock);
  World().Answer = TURLBindAnswer::Asynchronous;
  World().Resources.clear();
  World().Requests.clear();
  World().Pending.clear();
}

std::vector<WideString> URLBindRequests() {
  std::lock_guard guard(World().Lock);
  return World().Requests;
}

// The queue is swapped out under the lock and served without it, so a callback may bind again
// without deadlock. Such a bind waits for the next call: with two entries queued and a third added
// by a callback, this returns 2 and leaves one.
size_t DeliverURLBindings() {
  std::deque<TPendingBind> pending;
  {
    std::lock_guard guard(World().Lock);
    pending.swap(World().Pending);
  }
  for (TPendingBind& bind : pending) {
    bind.Callback->OnStartBinding(0, nullptr);
    FORMATETC format{0, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
    STGMEDIUM medium{TYMED_ISTREAM, StreamOn(bind.Bytes), nullptr};
    bind.Callback->OnDataAvailable(BSCF_FIRSTDATANOTIFICATION | BSCF_LASTDATANOTIFICATION,
                                   static_cast<uint32_t>(bind.Bytes.size()), &format, &medium);
    bind.Callback->OnStopBinding(S_OK, nullptr);
  }
  return pending.size();
}
