// The binding and file substitutes: URL monikers and file opens go to the
// content manager; reads, seeks, sizes and closes of its fake handles go to
// the streams behind them, every other handle to the system.
#include "flash-host/substituted_imports.h"

#include <functional>

#include "flash-host/content_manager.h"
#include "flash-host/flash_host_state.h"
#include "platform/flash/procedure_table.h"
#include "platform/flash/system_modules.h"
#include "platform/rtl/text.h"

namespace {

// The stream behind a fake handle of the process's manager; empty for any
// other handle.
std::shared_ptr<TFakeHandleStreamPair> FakeHandle(HANDLE handle) {
  TContentManager* manager = FlashHost().ContentManager.get();
  return manager == nullptr ? nullptr : manager->FindFakeHandleStream(handle);
}

// Runs use on a fake handle's stream; false when the stream raised (or the
// handle was closed meanwhile).
bool UseStream(TFakeHandleStreamPair& fake, const std::function<void(TStream&)>& use) {
  try {
    if (fake.Use(use)) return true;
    ::SetLastError(ERROR_INVALID_HANDLE);
  } catch (const std::exception&) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
  }
  return false;
}

// A seek origin the streams know (FILE_BEGIN, FILE_CURRENT, FILE_END).
bool KnownMethod(DWORD move_method) {
  if (move_method <= FILE_END) return true;
  ::SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

// Seeks a fake handle's stream as the system seeks a file: a position before
// the start is refused with ERROR_NEGATIVE_SEEK and the position stays.
// False when refused or when the stream raised.
bool SeekStream(TFakeHandleStreamPair& fake, int64_t distance, DWORD move_method, int64_t& position) {
  bool before_start = false;
  const bool used = UseStream(fake, [&](TStream& stream) {
    const int64_t origin = move_method == FILE_BEGIN     ? 0
                           : move_method == FILE_CURRENT ? stream.GetPosition()
                                                         : stream.GetSize();
    before_start = origin + distance < 0;
    if (!before_start) position = stream.Seek(distance, static_cast<TSeekOrigin>(move_method));
  });
  if (used && before_start) ::SetLastError(ERROR_NEGATIVE_SEEK);
  return used && !before_start;
}

// A procedure of the system's "kernel32.dll", nullptr when it is not exported.
template <class F>
F* SystemKernelProcedure(const char* name) {
  const HMODULE kernel32 = ::LoadLibraryA("kernel32.dll");
  if (kernel32 == 0) return nullptr;
  F* procedure = ProcedureTarget<F>(::GetProcAddress(kernel32, name));
  ::FreeLibrary(kernel32);
  return procedure;
}

}  // namespace

HRESULT HostCreateURLMoniker(IMoniker* context, const WideString& url, std::shared_ptr<IMoniker>& moniker) {
  moniker.reset();
  TContentManager* manager = FlashHost().ContentManager.get();
  if (manager == nullptr) return E_FAIL;
  std::shared_ptr<IMoniker> held_context;
  if (context != nullptr) held_context = std::dynamic_pointer_cast<IMoniker>(context->weak_from_this().lock());
  return manager->CreateMoniker(held_context, url, moniker);
}

HANDLE HostCreateFileA(const char* file_name, DWORD desired_access, DWORD share_mode, void* security_attributes,
                       DWORD creation_disposition, DWORD flags_and_attributes, HANDLE template_file) {
  // The manager's and the system's A forms both convert the name and go on as the W form.
  const WideString name = file_name == nullptr ? WideString() : AnsiToWide(file_name);
  return HostCreateFileW(file_name == nullptr ? nullptr : name.c_str(), desired_access, share_mode,
                         security_attributes, creation_disposition, flags_and_attributes, template_file);
}

HANDLE HostCreateFileW(const char16_t* file_name, DWORD desired_access, DWORD share_mode, void* security_attributes,
                       DWORD creation_disposition, DWORD flags_and_attributes, HANDLE template_file) {
  if (TContentManager* manager = FlashHost().ContentManager.get()) {
    return manager->CreateFileW(file_name, desired_access, share_mode, security_attributes, creation_disposition,
                                flags_and_attributes, template_file);
  }
  return ::CreateFileW(file_name, desired_access, share_mode, security_attributes, creation_disposition,
                       flags_and_attributes, template_file);
}

BOOL HostReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, void* overlapped) {
  const auto fake = FakeHandle(file);
  if (!fake) return ::ReadFile(file, buffer, count, read, overlapped);
  int32_t moved = 0;
  if (!UseStream(*fake, [&](TStream& stream) { moved = stream.Read(buffer, static_cast<int32_t>(count)); })) {
    return FALSE;
  }
  if (read != nullptr) *read = static_cast<DWORD>(moved);
  return TRUE;
}

BOOL HostCloseHandle(HANDLE handle) {
  TContentManager* manager = FlashHost().ContentManager.get();
  if (manager != nullptr && manager->CloseFakeHandleAndReleaseStream(handle)) return TRUE;
  return ::CloseHandle(handle);
}

DWORD HostGetFileSize(HANDLE file, DWORD* size_high) {
  const auto fake = FakeHandle(file);
  if (!fake) return ::GetFileSize(file, size_high);
  int64_t size = 0;
  if (!UseStream(*fake, [&](TStream& stream) { size = stream.GetSize(); })) return INVALID_FILE_SIZE;
  if (size_high != nullptr) *size_high = static_cast<DWORD>(static_cast<uint64_t>(size) >> 32);
  return static_cast<DWORD>(size);
}

BOOL HostGetFileSizeEx(HANDLE file, int64_t* size) {
  const auto fake = FakeHandle(file);
  if (!fake) {
    if (auto* system = SystemKernelProcedure<decltype(::GetFileSizeEx)>("GetFileSizeEx")) return system(file, size);
    DWORD high = 0;
    const DWORD low = HostGetFileSize(file, &high);
    if (size != nullptr) *size = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
    return TRUE;
  }
  int64_t value = 0;
  if (!UseStream(*fake, [&](TStream& stream) { value = stream.GetSize(); })) return FALSE;
  if (size != nullptr) *size = value;
  return TRUE;
}

DWORD HostSetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD move_method) {
  const auto fake = FakeHandle(file);
  if (!fake) return ::SetFilePointer(file, distance, distance_high, move_method);
  if (!KnownMethod(move_method)) return INVALID_SET_FILE_POINTER;
  int64_t position = 0;
  // The high part is not read: the distance is the 32-bit signed value.
  if (!SeekStream(*fake, distance, move_method, position)) return INVALID_SET_FILE_POINTER;
  if (distance_high != nullptr) *distance_high = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
  return static_cast<DWORD>(position);
}

BOOL HostSetFilePointerEx(HANDLE file, int64_t distance, int64_t* new_position, DWORD move_method) {
  const auto fake = FakeHandle(file);
  if (!fake) {
    if (auto* system = SystemKernelProcedure<decltype(::SetFilePointerEx)>("SetFilePointerEx")) {
      return system(file, distance, new_position, move_method);
    }
    const DWORD low = HostSetFilePointer(file, static_cast<LONG>(distance), nullptr, move_method);
    if (new_position != nullptr) *new_position = low;
    return TRUE;
  }
  if (!KnownMethod(move_method)) return FALSE;
  int64_t position = 0;
  // Only the low 32 bits of the distance, taken as a signed value.
  const int64_t move = static_cast<int32_t>(static_cast<uint32_t>(distance));
  if (!SeekStream(*fake, move, move_method, position)) return FALSE;
  if (new_position != nullptr) *new_position = position;
  return TRUE;
}
