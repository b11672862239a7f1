#include "flash-host/dll_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "flash-host/flash_ocx_loader.h"
#include "flash-host/substituted_imports.h"
#include "platform/flash/virtual_memory.h"
#include "platform/rtl/text.h"
#include "tests/flash-host/flash_host_test_support.h"

using namespace flash_test;

namespace {

// Reads one 32-bit word of the mapped image. The loader must hold an image, since the address is
// Module() plus the RVA; memcpy is used because a relocation site need not be aligned to 4.
uint32_t Slot(const TDLLLoader& loader, uint32_t rva) {
  uint32_t value;
  std::memcpy(&value, reinterpret_cast<const void*>(loader.Module() + rva), 4);
  return value;
}

class EngineFixture : public ::testing::Test {
 protected:
  TFixtureModules modules;
  TRecordedCode code;
  TRecordingLog log;
  TFixtureFile file{FixtureBytes("engine.dll")};
};

// Walks each section byte by byte over its virtual size. The expected value is the file's byte
// while the offset is below SizeOfRawData and 0 after it, so file content and zero fill are
// checked in one loop.
TEST_F(EngineFixture, SectionsHoldTheFileBytesAndZeroTails) {
  TDLLLoader loader;
  loader.Load(*StreamOf(file.Bytes_));
  ASSERT_NE(loader.Module(), 0u);
  const std::vector<uint32_t> sites = file.RelocationSites();
  std::set<uint32_t> slots;
  for (const TFileImport& i : file.Imports()) slots.insert(i.SlotRva);
  const auto* base = reinterpret_cast<const uint8_t*>(loader.Module());
  bool saw_section_without_raw_data = false;
  for (const TFileSection& s : file.Sections) {
    SCOPED_TRACE(s.VirtualAddress);
    saw_section_without_raw_data |= s.SizeOfRawData == 0;
    for (uint32_t i = 0; i < s.VirtualSize; ++i) {
      const uint32_t rva = s.VirtualAddress + i;
      // Bytes under a relocation or an import slot change; the tests below
      // check those.
      auto in_word = [&](uint32_t start) { return rva >= start && rva < start + 4; };
      // A relocation or slot covers four bytes, start to start + 3. With a site at 0x1100, the
      // RVAs 0x1100 to 0x1103 are skipped and 0x1104 is compared again.
      if (std::any_of(sites.begin(), sites.end(), in_word) || std::any_of(slots.begin(), slots.end(), in_word)) continue;
      const uint8_t expected = i < s.SizeOfRawData ? file.Bytes_[s.PointerToRawData + i] : 0;
      ASSERT_EQ(base[rva], expected) << "at RVA " << rva;
    }
  }
  // Guards the test itself: without a section that has no raw data at all, the wholly zero-filled
  // case would go unchecked and the loop would still pass.
  EXPECT_TRUE(saw_section_without_raw_data);
}

TEST_F(EngineFixture, EveryRelocationMovesByTheDelta) {
  TDLLLoader loader;
  loader.Load(*StreamOf(file.Bytes_));
  // Unsigned arithmetic wraps, so the delta is right even when the image lands below its preferred
  // base. A delta of 0 would make the relocation checks pass without any relocation being applied,
  // hence the assertion that follows.
  const uint32_t delta = static_cast<uint32_t>(loader.Module()) - file.ImageBase;
  ASSERT_NE(delta, 0u);
  const std::vector<uint32_t> sites = file.RelocationSites();
  ASSERT_GE(sites.size(), 2u);
  for (uint32_t site : sites) EXPECT_EQ(Slot(loader, site), file.U32(site) + delta) << "at RVA " << site;
  // The exported pointer table now points at the mapped counter.
  const uint32_t pointers = file.ExportRva("pointers");
  const uint32_t counter = file.ExportRva("counter");
  // The first pointer is relocated to the counter's mapped address. The second is a null that has
  // no relocation, so it must stay 0 and not become the delta; the counter itself is plain data
  // and keeps its 7.
  EXPECT_EQ(Slot(loader, pointers), static_cast<uint32_t>(loader.Module() + counter));
  EXPECT_EQ(Slot(loader, pointers + 4), 0u);
  EXPECT_EQ(Slot(loader, counter), 7u);
}

TEST_F(EngineFixture, ImportSlotsHoldSubstitutesSystemFunctionsAndOrdinals) {
  TFlashOCXLoader loader;
  loader.Load(*StreamOf(file.Bytes_));
  struct Case {
    const char* name;
    FARPROC expected;
  };
  const HMODULE kernel32 = modules.Modules().LoadLibraryA("kernel32.dll");
  const HMODULE user32 = modules.Modules().LoadLibraryA("user32.dll");
  // One row for each import of the fixture, ten in all. A function with a substitute must get it,
  // one without gets the system module's address, and one that cannot be resolved leaves 0 in its
  // slot. The row with the empty name is the import by ordinal, which has no name in the file.
  const Case cases[] = {
      {"VirtualAlloc", FindSubstitute("VirtualAlloc")},
      {"GetProcAddress", FindSubstitute("GetProcAddress")},
      {"LoadLibraryA", modules.Modules().GetProcAddress(kernel32, "LoadLibraryA")},
      {"GetTickCount", 0},  // the stand-in kernel32 has none
      {"RegisterClassExW", FindSubstitute("RegisterClassExW")},
      {"CreateWindowExW", FindSubstitute("CreateWindowExW")},
      {"LoadCursorA", FindSubstitute("LoadCursorA")},
      {"UnregisterClassW", modules.Modules().GetProcAddress(user32, "UnregisterClassW")},
      {"waveOutWrite", FindSubstitute("waveOutWrite")},
      {"", modules.OrdinalSevenAddress},
  };
  const std::vector<TFileImport> imports = file.Imports();
  ASSERT_EQ(imports.size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto import = std::find_if(imports.begin(), imports.end(), [&](const TFileImport& i) { return i.Name == c.name; });
    ASSERT_NE(import, imports.end());
    EXPECT_EQ(Slot(loader, import->SlotRva), c.expected);
  }
  // Shows that the substitute and the module's own function differ; if they were equal, the
  // VirtualAlloc row could not tell which of the two was written.
  EXPECT_NE(FindSubstitute("VirtualAlloc"), modules.Modules().GetProcAddress(kernel32, "VirtualAlloc"));
  EXPECT_TRUE(Names(Slot(loader, imports[2].SlotRva), &::LoadLibraryA));
  // Only the named imports are recorded.
  EXPECT_EQ(loader.ImportedFunctions()->Items().size(), std::size(cases) - 1);
}

TEST_F(EngineFixture, UnresolvedImportIsLoggedWithLibraryAndName) {
  TDLLLoader loader;
  loader.Load(*StreamOf(file.Bytes_));
  EXPECT_TRUE(log.Has(u"DLL image: the import GetTickCount of kernel32.dll is not resolved"));
  EXPECT_FALSE(log.Has(u"DLL image: the import LoadLibraryA of kernel32.dll is not resolved"));
}

TEST_F(EngineFixture, UnresolvedOrdinalIsLoggedByNumber) {
  TSystemModulesScope without_ordinals;
  AddStandInSystemModules(without_ordinals.Modules());
  TDLLLoader loader;
  loader.Load(*StreamOf(file.Bytes_));
  EXPECT_TRUE(log.Has(u"DLL image: the import #7 of ordinals.dll is not resolved"));
}

TEST_F(EngineFixture, BoundDescriptorStillRewritesEverySlot) {
  // Mark every descriptor as bound and fill the address tables with stale
  // values: the names must come from the lookup tables.
  Bytes bytes = file.Bytes_;
  // An import descriptor takes 20 bytes, with its time stamp at +4 and the RVA of the library name
  // at +12; a name RVA of 0 ends the table. A non-zero stamp marks a descriptor as bound, which a
  // loader might take as leave to keep the addresses already in the slots.
  for (uint32_t d = file.Directory[1][0]; file.U32(d + 12) != 0; d += 20) {
    pe_test::Put32(bytes, file.Offset(d + 4), 0x12345678);
  }
  for (const TFileImport& i : file.Imports()) pe_test::Put32(bytes, file.Offset(i.SlotRva), 0xDEADBEEF);
  TFlashOCXLoader loader;
  loader.Load(*StreamOf(bytes));
  for (const TFileImport& i : file.Imports()) {
    SCOPED_TRACE(i.Name);
    // Holds for the unresolved import too: its slot is overwritten with 0, so no stale address is
    // left behind that the engine could call.
    EXPECT_NE(Slot(loader, i.SlotRva), 0xDEADBEEFu);
  }
  EXPECT_EQ(loader.ImportedFunctions()->Items().size(), file.Imports().size() - 1);
}

TEST_F(EngineFixture, ExportsAreFoundByExactName) {
  TDLLLoader loader;
  EXPECT_EQ(loader.GetProcAddress("DllGetClassObject"), 0u);  // before a load
  loader.Load(*StreamOf(file.Bytes_));
  for (const char* name : {"DllGetClassObject", "FixtureCalls", "counter", "pointers"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(loader.GetProcAddress(name), loader.Module() + file.ExportRva(name));
  }
  // The lookup is case-sensitive, unlike the names given to HookFunc. Both a wrong case and an
  // unknown name give 0, the same answer as before a load.
  EXPECT_EQ(loader.GetProcAddress("dllgetclassobject"), 0u);
  EXPECT_EQ(loader.GetProcAddress("Missing"), 0u);
}

TEST_F(EngineFixture, EntryRoutineAttachesAndDetaches) {
  // Kept outside the inner scope because the loader is gone by the time the recorded calls are
  // compared, and its module address with it.
  HMODULE base = 0;
  {
    TDLLLoader loader;
    loader.Load(*StreamOf(file.Bytes_));
    base = loader.Module();
  }
  const std::vector<TDllEntryCall> calls = code.Invoker.EntryCalls();
  ASSERT_EQ(calls.size(), 3u);
  // Loading makes the first two calls, process attach and then thread attach; the destructor makes
  // the third. There is no thread detach to match the second.
  const DWORD reasons[] = {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_PROCESS_DETACH};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i].Entry, base + file.EntryPoint);
    EXPECT_EQ(calls[i].Instance, base);
    EXPECT_EQ(calls[i].Reason, reasons[i]);
    EXPECT_EQ(calls[i].Reserved, 0u);
  }
}

TEST_F(EngineFixture, DestroyFreesLibrariesInLoadOrderAndTheImage) {
  HMODULE base = 0;
  {
    TDLLLoader loader;
    loader.Load(*StreamOf(file.Bytes_));
    base = loader.Module();
    EXPECT_EQ(loader.LoadedModules().size(), 4u);
    EXPECT_EQ(modules.Modules().LoadCount("kernel32.dll"), 1);
  }
  std::vector<std::string> loads, frees;
  // Splits the event log into two lists, each keeping its order. Comparing them whole shows that
  // every library loaded is freed once, and in the order of loading rather than the reverse.
  for (const TModuleEvent& e : modules.Modules().Events()) (e.Load ? loads : frees).push_back(e.Module);
  EXPECT_EQ(loads, (std::vector<std::string>{"kernel32.dll", "user32.dll", "winmm.dll", "ordinals.dll"}));
  EXPECT_EQ(frees, loads);
  MEMORY_BASIC_INFORMATION info;
  // VirtualQuery returns 0 for an address outside any region it knows, so the image's memory
  // itself has been released, not only the libraries.
  EXPECT_EQ(VirtualQuery(reinterpret_cast<void*>(base), &info, sizeof info), 0u);
}

TEST_F(EngineFixture, HookFuncRepointsNamedImportsOnly) {
  TFlashOCXLoader loader;
  EXPECT_FALSE(loader.HookFunc("kernel32.dll", "LoadLibraryA", 0x1234));  // nothing loaded
  loader.Load(*StreamOf(file.Bytes_));
  const std::vector<TFileImport> imports = file.Imports();
  // Library and function match without regard to case, and the folder in front of the library name
  // is ignored. The entry imports[2] is LoadLibraryA, so its slot must now hold the new address.
  // The value 0x1234 is only compared, never called.
  EXPECT_TRUE(loader.HookFunc("C:\\Windows\\System32\\KERNEL32.DLL", "loadlibrarya", 0x1234));
  EXPECT_EQ(Slot(loader, imports[2].SlotRva), 0x1234u);
  // An import by ordinal is not recorded under a name, so there is nothing to hook, even with the
  // right library. The next call shows that a function name alone is not enough: the library must
  // match as well.
  EXPECT_FALSE(loader.HookFunc("ordinals.dll", "OrdinalSeven", 0x1234));
  EXPECT_FALSE(loader.HookFunc("user32.dll", "LoadLibraryA", 0x1234));
}

TEST_F(EngineFixture, LoadingTwiceIsRefused) {
  TDLLLoader loader;
  loader.Load(*StreamOf(file.Bytes_));
  EXPECT_THROW(loader.Load(*StreamOf(file.Bytes_)), EDLLLoadError);
  // The refusal must come before anything of the first load is given up; the loader still owns its
  // image and unloads it when destroyed.
  EXPECT_NE(loader.Module(), 0u);
}

// Built images.

pe_test::TImage RelocatedImage(const std::vector<uint16_t>& entries, uint32_t directory_size) {
  pe_test::TImage image = pe_test::OneSectionImage();
  Bytes& raw = image.Sections[0].Raw;
  // Eight words at raw offset 0x100, which is RVA 0x1100. Each has its own value, so a word that
  // was moved by mistake can be told from its neighbours.
  for (uint32_t i = 0; i < 8; ++i) pe_test::Put32(raw, 0x100 + 4 * i, 0x10001000u + i);
  // Block at 0x800 for page 0x1000.
  pe_test::Put32(raw, 0x800, 0x1000);
  // A block's size counts its 8-byte header as well as its 2-byte entries: three entries give 8 +
  // 6 = 14, one gives 10. The directory size is passed separately, so a test can place bytes
  // beyond it.
  pe_test::Put32(raw, 0x804, static_cast<uint32_t>(8 + 2 * entries.size()));
  // The top four bits of an entry are its type and the low twelve its offset in the page: 0x3100
  // is type 3 (HIGHLOW) at 0x100, so with page 0x1000 it moves the word at RVA 0x1100.
  for (size_t i = 0; i < entries.size(); ++i) pe_test::Put16(raw, 0x808 + 2 * i, entries[i]);
  image.SetDirectory(5, 0x1800, directory_size);
  return image;
}

TEST(DllLoaderImage, AbsoluteEntriesChangeNothingAndTheWalkStopsAtTheDirectoryEnd) {
  TRecordedCode code;
  // Entries: HIGHLOW at 0x100, padding (type 0) pointing at 0x104, HIGHLOW
  // at 0x108. Right after the directory a second block would move 0x10C.
  pe_test::TImage image = RelocatedImage({0x3100, 0x0104, 0x3108}, 14);
  Bytes& raw = image.Sections[0].Raw;
  // The first block starts at 0x800 and is 14 bytes long, so this one begins at 0x80E. It is well
  // formed on purpose: only the directory size of 14 keeps the loader from applying it, and the
  // unchanged word at 0x110C shows that it stopped.
  pe_test::Put32(raw, 0x80E, 0x1000);
  pe_test::Put32(raw, 0x812, 10);
  pe_test::Put16(raw, 0x816, 0x310C);
  TDLLLoader loader;
  loader.Load(*StreamOf(image.Build()));
  const uint32_t delta = static_cast<uint32_t>(loader.Module()) - image.ImageBase;
  EXPECT_EQ(Slot(loader, 0x1100), 0x10001000u + delta);
  EXPECT_EQ(Slot(loader, 0x1104), 0x10001001u);
  EXPECT_EQ(Slot(loader, 0x1108), 0x10001002u + delta);
  EXPECT_EQ(Slot(loader, 0x110C), 0x10001003u);
}

TEST(DllLoaderImage, SectionCopiesOnlyItsVirtualSize) {
  TRecordedCode code;
  pe_test::TImage image = pe_test::OneSectionImage(0x200);
  std::fill(image.Sections[0].Raw.begin(), image.Sections[0].Raw.end(), 0xAB);
  // Only 0x10 of the 0x200 raw bytes belong to the section, so the last 0xAB lies at 0x100F and
  // RVA 0x1010 must read 0.
  image.Sections[0].VirtualSize = 0x10;  // raw data longer than the section
  pe_test::TSection tail;
  tail.VirtualAddress = 0x2000;
  tail.VirtualSize = 0x300;  // longer than its raw data: a zero tail
  tail.Raw.assign(0x200, 0xCD);
  image.Sections.push_back(tail);
  // The tail section ends at 0x2300, so the image has to grow for it to lie inside.
  image.SizeOfImage = 0x3000;
  TDLLLoader loader;
  loader.Load(*StreamOf(image.Build()));
  const auto* base = reinterpret_cast<const uint8_t*>(loader.Module());
  EXPECT_EQ(base[0x100F], 0xAB);
  EXPECT_EQ(base[0x1010], 0);
  EXPECT_EQ(base[0x21FF], 0xCD);
  EXPECT_EQ(base[0x2200], 0);
  EXPECT_EQ(base[0x22FF], 0);
}

// One way to spoil an image and the text expected after the loader's common message prefix. The
// change is made to the finished bytes, where the builder can no longer put it right.
struct Damage {
  const char* what;
  void (*apply)(pe_test::TImage& image, Bytes& bytes);
  const char16_t* reason;
};

TEST(DllLoaderImage, DamagedImagesFailWithTheirReasonAndLeaveNothing) {
  using pe_test::Put16;
  using pe_test::Put32;
  using pe_test::PutText;
  // Each row changes what one check looks at and leaves the earlier checks satisfied, since the
  // reason must match exactly. The section's raw data begins at file offset 0x200 and is mapped at
  // RVA 0x1000, so 0x200 + 0x804 in the file is RVA 0x1804, the size field of the relocation
  // block.
  const Damage damages[] = {
      {"no MZ", [](pe_test::TImage&, Bytes& b) { b[0] = 'X'; }, u"no DOS header"},
      {"e_lfanew past the end", [](pe_test::TImage&, Bytes& b) { Put32(b, 0x3C, 0x7FFFFFF0); }, u"no PE signature"},
      {"PE64", [](pe_test::TImage&, Bytes& b) { Put16(b, pe_test::kOptionalHeader, 0x20B); }, u"not a 32-bit image"},
      {"optional header too small",
       [](pe_test::TImage&, Bytes& b) { Put16(b, pe_test::kPeOffset + 20, 40); }, u"the optional header is cut short"},
      {"section table past the end",
       [](pe_test::TImage&, Bytes& b) { Put16(b, pe_test::kPeOffset + 6, 0xFFFF); }, u"the section table is cut short"},
      {"SizeOfImage 0", [](pe_test::TImage&, Bytes& b) { Put32(b, pe_test::kOptionalHeader + 56, 0); },
       u"SizeOfImage is 0 or too large"},
      {"SizeOfImage 4 GiB", [](pe_test::TImage&, Bytes& b) { Put32(b, pe_test::kOptionalHeader + 56, 0xFFFFF000); },
       u"SizeOfImage is 0 or too large"},
      {"SizeOfHeaders past the file",
       [](pe_test::TImage&, Bytes& b) { Put32(b, pe_test::kOptionalHeader + 60, 0x1F00); },
       u"SizeOfHeaders lies outside the file or the image"},
      {"entry point outside",
       [](pe_test::TImage&, Bytes& b) { Put32(b, pe_test::kOptionalHeader + 16, 0x9000); },
       u"the entry point lies outside the image"},
      {"section past the image",
       [](pe_test::TImage&, Bytes& b) { Put32(b, pe_test::kSectionTable + 8, 0xFFFFF000); },
       u"section 0 lies outside the image"},
      {"raw data past the file",
       [](pe_test::TImage&, Bytes& b) { Put32(b, pe_test::kSectionTable + 20, 0x7FFFFF00); },
       u"the raw data of section 0 lies outside the file"},
      {"relocations outside", [](pe_test::TImage&, Bytes& b) { Put32(b, pe_test::kDirectories + 40, 0x1FFC); },
       u"the relocation directory lies outside the image"},
      {"relocation block of size 0",
       [](pe_test::TImage&, Bytes& b) { Put32(b, 0x200 + 0x804, 0); },
       u"a relocation block has an impossible size"},
      {"relocation block longer than the directory",
       [](pe_test::TImage&, Bytes& b) { Put32(b, 0x200 + 0x804, 0x40); }, u"a relocation block has an impossible size"},
      {"relocation target outside",
       [](pe_test::TImage&, Bytes& b) { Put32(b, 0x200 + 0x800, 0x1FFE); }, u"a relocation lies outside the image"},
      {"import descriptors running off the image",
       [](pe_test::TImage&, Bytes& b) { Put32(b, pe_test::kDirectories + 8, 0x1FF0); },
       u"an import descriptor lies outside the image"},
      {"library name without end",
       [](pe_test::TImage&, Bytes& b) {
         // Places a descriptor at RVA 0x1400 whose name starts at 0x1FFF, the last byte of the
         // image. That byte is made non-zero, so the search for the terminator has to leave the
         // image.
         Put32(b, pe_test::kDirectories + 8, 0x1400);
         Put32(b, 0x200 + 0x400 + 12, 0x1FFF);
         b[0x200 + 0xFFF] = 'x';
       },
       u"an import library name lies outside the image"},
      {"lookup table outside",
       [](pe_test::TImage&, Bytes& b) {
         // The library name at 0x1500 is valid, so the loader gets as far as the descriptor's
         // table at +16, which points far outside the image.
         Put32(b, pe_test::kDirectories + 8, 0x1400);
         Put32(b, 0x200 + 0x400 + 12, 0x1500);
         Put32(b, 0x200 + 0x400 + 16, 0x7FFFFFF0);
         PutText(b, 0x200 + 0x500, "kernel32.dll");
       },
       u"an import lookup entry lies outside the image"},
      {"import name outside",
       [](pe_test::TImage&, Bytes& b) {
         // Here name and table are both in range and the fault sits in the entry itself. The top
         // bit of 0x7FFFFFF0 is clear, so it counts as the RVA of a name and not as an ordinal.
         Put32(b, pe_test::kDirectories + 8, 0x1400);
         Put32(b, 0x200 + 0x400 + 12, 0x1500);
         Put32(b, 0x200 + 0x400 + 16, 0x1600);
         PutText(b, 0x200 + 0x500, "kernel32.dll");
         Put32(b, 0x200 + 0x600, 0x7FFFFFF0);
       },
       u"an import name lies outside the image"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    // Fresh modules and a fresh recorder for each row keep the counts checked below from carrying
    // over. Some rows name kernel32.dll before they fail, so its load count must be back at 0.
    TFixtureModules modules;
    TRecordedCode code;
    pe_test::TImage image = RelocatedImage({0x3100}, 10);
    // Gives the image an entry routine, so that the empty call list below means the routine was
    // held back and not that there was none.
    image.EntryPoint = 0x1000;
    Bytes bytes = image.Build();
    d.apply(image, bytes);
    TDLLLoader loader;
    try {
      loader.Load(*StreamOf(bytes));
      ADD_FAILURE() << "loaded";
    } catch (const EDLLLoadError& e) {
      EXPECT_EQ(e.Message(), u"Cannot map the DLL image: " + WideString(d.reason));
    }
    EXPECT_EQ(loader.Module(), 0u);
    EXPECT_TRUE(loader.LoadedModules().empty());
    EXPECT_EQ(modules.Modules().LoadCount("kernel32.dll"), 0);
    EXPECT_TRUE(code.Invoker.EntryCalls().empty());
  }
}

// A section mapped over the headers or over another section would overwrite
// what lies there; sections that only touch, or map nothing, are whole.
TEST(DllLoaderImage, OverlappingSectionsAreDamaged) {
  struct Placed {
    uint32_t VirtualAddress, VirtualSize;
  };
  struct Case {
    const char* what;
    std::vector<Placed> sections;
    const char16_t* reason;  // nullptr: the image loads
  };
  // Ranges are half open: 0x1000 with size 0x1000 ends at 0x2000, so a section at 0x2000 only
  // touches it. In the fourth row the last section covers 0x1000 to 0x3000 and so encloses section
  // 0, which a test of its start address alone would miss.
  const Case cases[] = {
      {"over the headers", {{0x100, 0x100}}, u"section 0 overlaps the headers"},
      {"at another section's address", {{0x1000, 0x1000}, {0x1000, 0x1000}}, u"section 1 overlaps section 0"},
      {"into the tail of the one before", {{0x1000, 0x1000}, {0x1800, 0x1000}}, u"section 1 overlaps section 0"},
      {"around one listed before it", {{0x2000, 0x100}, {0x3000, 0x100}, {0x1000, 0x2000}},
       u"section 2 overlaps section 0"},
      {"touching sections", {{0x1000, 0x1000}, {0x2000, 0x1000}}, nullptr},
      {"sections that map nothing", {{0x1000, 0x1000}, {0x1000, 0}, {0, 0}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRecordedCode code;
    pe_test::TImage image;
    image.SizeOfImage = 0x4000;
    for (const Placed& p : c.sections) {
      pe_test::TSection section;
      section.VirtualAddress = p.VirtualAddress;
      section.VirtualSize = p.VirtualSize;
      // The fill differs from the header's first byte, so a section copied over the start of the
      // image would show in the check for 'M'.
      section.Raw.assign(p.VirtualSize, 0xAB);
      image.Sections.push_back(section);
    }
    TDLLLoader loader;
    if (c.reason == nullptr) {
      loader.Load(*StreamOf(image.Build()));
      EXPECT_EQ(reinterpret_cast<const uint8_t*>(loader.Module())[0], 'M');  // the headers stay
      continue;
    }
    try {
      loader.Load(*StreamOf(image.Build()));
      ADD_FAILURE() << "loaded";
    } catch (const EDLLLoadError& e) {
      EXPECT_EQ(e.Message(), u"Cannot map the DLL image: " + WideString(c.reason));
    }
    EXPECT_EQ(loader.Module(), 0u);
  }
}

TEST(DllLoaderImage, EmptyStreamFails) {
  TMemoryStream empty;
  TDLLLoader loader;
  EXPECT_THROW(loader.Load(empty), EDLLLoadError);
}

}  // namespace
