/*
 * Maps a 32-bit DLL image from a stream into this process's memory and runs it there, doing the
 * work of the system loader itself. Load wraps Map, which checks the headers and sections, copies
 * them, relocates, fills the import slots and only then calls the entry routine; any exception on
 * the way undoes the whole load. FMemory owns the image from its allocation on, while hModule is
 * set only after a complete load and is what GetProcAddress, HookFunc and the destructor's detach
 * call test. One loader holds one image at a time.
 */
#include "flash-host/dll_loader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "flash-host/mapped_images.h"
#include "flash-host/pe_format.h"
#include "platform/flash/image_code.h"
#include "platform/flash/system_modules.h"
#include "platform/flash/virtual_memory.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text.h"
#include "support/log_calls.h"

namespace {

// The largest image mapped: far above any engine image (tens of MiB), low
// enough that a damaged SizeOfImage cannot claim the address space.
constexpr uint32_t kMaxImageSize = 256u << 20;
// Images carry a handful of sections; the format's loader allows 96.
constexpr uint16_t kMaxSections = 96;

[[noreturn]] void Fail(WideStringView reason) { throw EDLLLoadError(u"Cannot map the DLL image: " + WideString(reason)); }

void Check(bool ok, WideStringView reason) {
  if (!ok) Fail(reason);
}

std::vector<uint8_t> ReadWholeStream(TStream& stream) {
  const int64_t size = stream.GetSize();
  // The upper limit also keeps the size within the int32_t that ReadBuffer takes: 256 MiB is
  // 268435456.
  Check(size > 0 && size <= int64_t{kMaxImageSize}, u"the stream is empty or larger than any image");
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  stream.SetPosition(0);
  stream.ReadBuffer(bytes.data(), static_cast<int32_t>(size));
  return bytes;
}

struct TSection {
  uint32_t VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData;
};

TSection ReadSection(const TByteView& file, const TPeHeaders& headers, uint16_t index) {
  // Computed in 64 bits, so a large table offset cannot wrap around to a low address.
  const uint64_t at = headers.SectionTable + uint64_t{pe::kSectionHeaderSize} * index;
  TSection s{};
  // The table was checked against the file with the headers.
  file.Get(at + pe::kVirtualSize, s.VirtualSize);
  file.Get(at + pe::kVirtualAddress, s.VirtualAddress);
  file.Get(at + pe::kSizeOfRawData, s.SizeOfRawData);
  file.Get(at + pe::kPointerToRawData, s.PointerToRawData);
  return s;
}

// Resets the loader when a load fails part-way.
template <class Reset>
class TOnFailure {
 public:
  explicit TOnFailure(Reset reset) : FReset(reset) {}
  ~TOnFailure() {
    if (FArmed) FReset();
  }
  void Dismiss() { FArmed = false; }

 private:
  Reset FReset;
  bool FArmed = true;
};

}  // namespace

TDLLLoader::TDLLLoader() = default;

TDLLLoader::~TDLLLoader() {
  FImportedFunctions.reset();
  if (hModule != 0 && FEntryPoint != 0) {
    // An exception must not leave a destructor; it is logged, and Unload still frees the image.
    // The detach call has to come before Unload, as it runs code inside the image that may use the
    // imported libraries.
    try {
      ImageCodeInvoker().CallDllEntry(hModule + FEntryPoint, hModule, DLL_PROCESS_DETACH, 0);
    } catch (const std::exception& e) {
      LogError(u"The DLL image's entry routine failed at unload.", e);
    }
  }
  Unload();
}

// Returns the loader to its empty state, from a finished load or from one that stopped anywhere in
// Map. It therefore tests FMemory rather than hModule, and may unregister a base that Map had not
// yet registered. It does not call the entry routine; the destructor does that first.
void TDLLLoader::Unload() {
  for (HMODULE module : ListOfLoadedModules) ::FreeLibrary(module);
  ListOfLoadedModules.clear();
  if (FMemory != nullptr) {
    UnregisterMappedImage(reinterpret_cast<HMODULE>(FMemory));
    ::VirtualFree(FMemory, 0, MEM_RELEASE);
  }
  FMemory = nullptr;
  hModule = 0;
  FImageSize = 0;
  FEntryPoint = 0;
  FExportRva = 0;
}

void TDLLLoader::Load(TStream& stream) {
  if (FMemory != nullptr) throw EDLLLoadError(u"Cannot map the DLL image: the loader holds one already");
  ListOfLoadedModules.clear();
  FImportedFunctions = std::make_unique<TImportedFunctions>();
  auto reset = [this] {
    Unload();
    // The recorded slots point into the image just freed, so the table is replaced along with it.
    FImportedFunctions = std::make_unique<TImportedFunctions>();
  };
  TOnFailure<decltype(reset)> on_failure(reset);
  Map(stream);
  on_failure.Dismiss();
}

void TDLLLoader::Map(TStream& stream) {
  const std::vector<uint8_t> file_bytes = ReadWholeStream(stream);
  const TByteView file(file_bytes.data(), file_bytes.size());
  TPeHeaders headers;
  const WideString reason = ReadPeHeaders(file, headers);
  Check(reason.empty(), reason);
  Check(headers.SizeOfImage != 0 && headers.SizeOfImage <= kMaxImageSize, u"SizeOfImage is 0 or too large");
  Check(headers.SizeOfHeaders <= headers.SizeOfImage && file.Has(0, headers.SizeOfHeaders),
        u"SizeOfHeaders lies outside the file or the image");
  Check(headers.NumberOfSections <= kMaxSections, u"too many sections");
  Check(headers.AddressOfEntryPoint < headers.SizeOfImage, u"the entry point lies outside the image");
  // Every section is checked before anything is allocated. A section laid
  // over the headers or over another section would overwrite what was
  // mapped before it.
  std::vector<TSection> sections;
  for (uint16_t i = 0; i < headers.NumberOfSections; ++i) {
    const TSection s = ReadSection(file, headers, i);
    // The sum is taken in 64 bits: 0xFFFFF000 + 0x2000 gives 0x100001000 and is refused, where 32
    // bits would wrap to 0x1000 and pass.
    const uint64_t end = uint64_t{s.VirtualAddress} + s.VirtualSize;
    Check(end <= headers.SizeOfImage, Format(u"section %d lies outside the image", {i}));
    Check(file.Has(s.PointerToRawData, std::min(s.VirtualSize, s.SizeOfRawData)),
          Format(u"the raw data of section %d lies outside the file", {i}));
    // An empty section copies nothing, so it cannot overwrite anything and is left out of the
    // overlap tests on either side.
    if (s.VirtualSize != 0) {
      if (s.VirtualAddress < headers.SizeOfHeaders) Fail(Format(u"section %d overlaps the headers", {i}));
      for (uint16_t j = 0; j < i; ++j) {
        const TSection& t = sections[j];
        // Two sections are apart when one ends at or before the start of the other: 0x1000 to
        // 0x3000 and 0x3000 to 0x4000 may touch.
        const bool apart = t.VirtualSize == 0 || end <= t.VirtualAddress ||
                           uint64_t{t.VirtualAddress} + t.VirtualSize <= s.VirtualAddress;
        if (!apart) Fail(Format(u"section %d overlaps section %d", {i, j}));
      }
    }
    // Empty sections are added too, so that an index in this list stays the section's number in
    // the messages.
    sections.push_back(s);
  }

  // One protection covers the whole image, because relocations and imports are written into it and
  // its code runs from it.
  void* memory = ::VirtualAlloc(nullptr, headers.SizeOfImage, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
  Check(memory != nullptr, u"no memory for the image");
  FMemory = static_cast<uint8_t*>(memory);
  FImageSize = headers.SizeOfImage;
  std::memcpy(FMemory, file.Data(), headers.SizeOfHeaders);
  // With VirtualSize 0x1800 and 0x1000 raw bytes, 0x1000 are copied and the last 0x800 stay zero.
  // Raw bytes beyond VirtualSize are dropped, as they could run into the next section.
  for (const TSection& s : sections) {
    std::memset(FMemory + s.VirtualAddress, 0, s.VirtualSize);
    std::memcpy(FMemory + s.VirtualAddress, file.Data() + s.PointerToRawData, std::min(s.VirtualSize, s.SizeOfRawData));
  }

  Relocate(headers);
  ResolveImports(headers);
  ::FlushInstructionCache(::GetCurrentProcess(), FMemory, FImageSize);

  const TPeDirectory& exports = headers.Directories[pe::kExportDirectory];
  // An export directory that does not fit is no error: FExportRva stays 0 and GetProcAddress finds
  // nothing. When it fits, GetProcAddress can read its fields without checking again.
  if (exports.VirtualAddress != 0 && TByteView(FMemory, FImageSize).Has(exports.VirtualAddress, pe::kExportDirectorySize)) {
    FExportRva = exports.VirtualAddress;
  }
  const HMODULE base = reinterpret_cast<HMODULE>(FMemory);
  // Registered before the entry routine runs, so the image is already known as a mapped one while
  // its own code executes.
  RegisterMappedImage(base, FImageSize);
  FEntryPoint = headers.AddressOfEntryPoint;
  if (FEntryPoint != 0) {
    ImageCodeInvoker().CallDllEntry(base + FEntryPoint, base, DLL_PROCESS_ATTACH, 0);
    ImageCodeInvoker().CallDllEntry(base + FEntryPoint, base, DLL_THREAD_ATTACH, 0);
  }
  // Set last, so during the entry calls above GetProcAddress still answers 0 and HookFunc false.
  hModule = base;
}

void TDLLLoader::Relocate(const TPeHeaders& headers) {
  const TPeDirectory& directory = headers.Directories[pe::kRelocationDirectory];
  if (directory.VirtualAddress == 0 || directory.Size == 0) return;
  const TByteView image(FMemory, FImageSize);
  Check(image.Has(directory.VirtualAddress, directory.Size), u"the relocation directory lies outside the image");
  // Addresses in the image are 32 bits wide; the difference wraps as the
  // image's own arithmetic would.
  const uint32_t delta = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(FMemory)) - headers.ImageBase;
  const uint64_t end = uint64_t{directory.VirtualAddress} + directory.Size;
  for (uint64_t block = directory.VirtualAddress; block < end;) {
    uint32_t block_rva = 0, block_size = 0;
    Check(block + pe::kRelocationBlockHeader <= end, u"a relocation block header is cut short");
    image.Get(block, block_rva);
    image.Get(block + 4, block_size);
    // A size below the header would never move on; one past the end would
    // read entries that are not there.
    Check(block_size >= pe::kRelocationBlockHeader && block_size <= end - block,
          u"a relocation block has an impossible size");
    for (uint64_t entry_at = block + pe::kRelocationBlockHeader; entry_at + 2 <= block + block_size; entry_at += 2) {
      uint16_t entry = 0;
      image.Get(entry_at, entry);
      // The top 4 bits are the kind and the low 12 the offset from the block's address: 0x3010 in
      // a block at 0x2000 is kind 3 at 0x2010. Absolute entries are padding and change nothing.
      if ((entry >> 12) == pe::kRelocationAbsolute) continue;
      const uint64_t target = uint64_t{block_rva} + (entry & 0xFFF);
      uint32_t value = 0;
      Check(image.Get(target, value), u"a relocation lies outside the image");
      value += delta;
      std::memcpy(FMemory + target, &value, sizeof value);
    }
    block += block_size;
  }
}

void TDLLLoader::ResolveImports(const TPeHeaders& headers) {
  const TPeDirectory& directory = headers.Directories[pe::kImportDirectory];
  if (directory.VirtualAddress == 0) return;
  const TByteView image(FMemory, FImageSize);
  for (uint64_t descriptor = directory.VirtualAddress;; descriptor += pe::kImportDescriptorSize) {
    uint32_t original_first_thunk = 0, time_date_stamp = 0, name_rva = 0, first_thunk = 0;
    Check(image.Has(descriptor, pe::kImportDescriptorSize), u"an import descriptor lies outside the image");
    image.Get(descriptor + pe::kImportOriginalFirstThunk, original_first_thunk);
    image.Get(descriptor + pe::kImportTimeDateStamp, time_date_stamp);
    image.Get(descriptor + pe::kImportName, name_rva);
    image.Get(descriptor + pe::kImportFirstThunk, first_thunk);
    // The list ends at the first descriptor without a name; the directory's Size is not consulted.
    if (name_rva == 0) break;
    AnsiString dll_name;
    Check(image.GetText(name_rva, dll_name), u"an import library name lies outside the image");
    const HMODULE module = ::LoadLibraryA(dll_name.c_str());
    // A library that does not load does not stop the mapping: OnGetImportedProcAddress may still
    // supply its functions. Each successful load is listed, repeats included, because each needs
    // its own FreeLibrary.
    if (module != 0) ListOfLoadedModules.push_back(module);
    // A bound descriptor's address table holds stale addresses: read the
    // names from the lookup table then.
    const uint64_t source = time_date_stamp != 0 ? original_first_thunk : first_thunk;
    // When source is first_thunk, the loop overwrites the table it reads. That works because each
    // entry is read before its slot is written and is not read again.
    for (uint64_t i = 0;; ++i) {
      uint32_t thunk = 0;
      Check(image.Get(source + 4 * i, thunk), u"an import lookup entry lies outside the image");
      if (thunk == 0) break;
      const uint64_t slot = first_thunk + 4 * i;
      Check(image.Has(slot, 4), u"an import slot lies outside the image");
      TImportProc proc;
      if (thunk & pe::kOrdinalFlag) {
        proc.ByOrdinal = true;
        // The low 16 bits are the ordinal: 0x80000010 asks for number 16.
        proc.Ordinal = static_cast<uint16_t>(thunk);
      } else {
        Check(image.GetText(uint64_t{thunk} + pe::kHintSize, proc.Name), u"an import name lies outside the image");
        // Recording the slot's address is what lets HookFunc redirect this import later. Imports
        // by ordinal are not recorded, so HookFunc cannot reach them by name.
        FImportedFunctions->Add(dll_name, proc.Name, FMemory + slot);
      }
      // Asked first, so an address given here takes precedence over the library's own export.
      FARPROC address = OnGetImportedProcAddress(dll_name, proc);
      if (address == 0 && module != 0) {
        address = proc.ByOrdinal ? ::GetProcAddress(module, MakeIntResource(proc.Ordinal))
                                 : ::GetProcAddress(module, proc.Name.c_str());
      }
      if (address == 0) {
        // The slot stays 0 (images import functions they never call), but
        // a call through it would fail without a trace: say which.
        const WideString what = proc.ByOrdinal ? Format(u"#%d", {proc.Ordinal}) : AnsiToWide(proc.Name);
        LogWarn(Format(u"DLL image: the import %s of %s is not resolved", {what, AnsiToWide(dll_name)}));
      }
      std::memcpy(FMemory + slot, &address, sizeof address);
    }
  }
}

// Searches the names one by one. The position of a match selects an entry in the ordinal table,
// and that entry, not the position, indexes the function table: a match at 2 whose ordinal entry
// is 5 reads the address at functions + 20. A table entry outside the image ends the search with
// 0.
uintptr_t TDLLLoader::GetProcAddress(AnsiStringView name) const {
  if (hModule == 0 || FExportRva == 0) return 0;
  const TByteView image(FMemory, FImageSize);
  uint32_t count = 0, functions = 0, names = 0, ordinals = 0;
  image.Get(FExportRva + pe::kExportNumberOfNames, count);
  image.Get(FExportRva + pe::kExportAddressOfFunctions, functions);
  image.Get(FExportRva + pe::kExportAddressOfNames, names);
  image.Get(FExportRva + pe::kExportAddressOfNameOrdinals, ordinals);
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t name_rva = 0;
    AnsiString text;
    if (!image.Get(names + 4 * i, name_rva) || !image.GetText(name_rva, text)) return 0;
    if (text != name) continue;
    uint16_t ordinal = 0;
    uint32_t function_rva = 0;
    if (!image.Get(ordinals + 2 * i, ordinal) || !image.Get(functions + 4ull * ordinal, function_rva)) return 0;
    return function_rva < FImageSize ? hModule + function_rva : 0;
  }
  return 0;
}

// Works only on a loaded image, and only for imports that ResolveImports recorded by name.
bool TDLLLoader::HookFunc(AnsiStringView dll_name, AnsiStringView proc_name, FARPROC new_address) {
  if (hModule == 0 || !FImportedFunctions) return false;
  return FImportedFunctions->SetNewAddress(dll_name, proc_name, new_address);
}

// Answering 0 leaves each import to the loaded library's own exports.
FARPROC TDLLLoader::OnGetImportedProcAddress(AnsiStringView, const TImportProc&) { return 0; }
