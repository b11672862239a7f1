/*
 * Answers type-library calls from the file system alone: a load or registration turns on whether
 * stat finds a regular file at the path. Each answer passes through Record, which appends it to
 * one mutex-guarded list. That list grows until ClearTypeLibraryCalls empties it, and
 * TypeLibraryCalls returns a copy that can be read without the lock.
 */
#include "platform/flash/ole_aut32.h"

#include <sys/stat.h>

#include <mutex>

#include "platform/rtl/text.h"

namespace {

std::mutex g_calls_lock;
std::vector<TTypeLibraryCall> g_calls;

// Hands back the result it was given, so a caller can record and return in one statement. A null
// path is stored as an empty string.
HRESULT Record(const char* function, const char16_t* path, HRESULT result) {
  std::lock_guard guard(g_calls_lock);
  g_calls.push_back({function, path ? WideString(path) : WideString(), result});
  return result;
}

// stat follows symbolic links, so a link to a regular file counts, while a directory does not.
bool IsRegularFile(const char16_t* path) {
  struct stat st;
  return path != nullptr && ::stat(WideToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class TTypeLibrary : public ITypeLib {
 public:
  HRESULT QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) override {
    return AnswerInterfaces<ITypeLib>(*this, iid, object);
  }
  HRESULT GetLibAttr(TLIBATTR& attributes) override {
    attributes = TLIBATTR();
    return S_OK;
  }
};

HRESULT Register(const char* function, ITypeLib* library, const char16_t* full_path) {
  // Tested before the file, so a null library with a missing file is recorded as E_INVALIDARG.
  if (library == nullptr) return Record(function, full_path, E_INVALIDARG);
  return Record(function, full_path, IsRegularFile(full_path) ? S_OK : TYPE_E_CANTLOADLIBRARY);
}

}  // namespace

HRESULT LoadTypeLib(const char16_t* file, std::shared_ptr<ITypeLib>& library) {
  // Cleared first, so a failed load leaves the caller with null instead of an earlier library.
  library.reset();
  if (!IsRegularFile(file)) return Record("LoadTypeLib", file, TYPE_E_CANTLOADLIBRARY);
  library = std::make_shared<TTypeLibrary>();
  return Record("LoadTypeLib", file, S_OK);
}

HRESULT RegisterTypeLib(ITypeLib* library, const char16_t* full_path, const char16_t*) {
  return Register("RegisterTypeLib", library, full_path);
}

HRESULT RegisterTypeLibForUser(ITypeLib* library, const char16_t* full_path, const char16_t*) {
  return Register("RegisterTypeLibForUser", library, full_path);
}

HRESULT UnRegisterTypeLibForUser(const TGUID&, WORD, WORD, LCID, SYSKIND) {
  return Record("UnRegisterTypeLibForUser", nullptr, S_OK);
}

void OaEnablePerUserTLibRegistration() { Record("OaEnablePerUserTLibRegistration", nullptr, S_OK); }

std::vector<TTypeLibraryCall> TypeLibraryCalls() {
  std::lock_guard guard(g_calls_lock);
  return g_calls;
}

void ClearTypeLibraryCalls() {
  std::lock_guard guard(g_calls_lock);
  g_calls.clear();
}
