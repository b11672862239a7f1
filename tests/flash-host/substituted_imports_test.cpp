#include "flash-host/substituted_imports.h"

#include <gtest/gtest.h>

#include <cstring>

#include "flash-host/flash_code_provider.h"
#include "flash-host/flash_ocx_loader.h"
#include "flash-host/image_resources.h"
#include "platform/rtl/text.h"
#include "tests/flash-host/flash_host_test_support.h"

using namespace flash_test;

namespace {

TEST(SubstitutionTable, RowsInSearchOrderEachNamingItsSubstitute) {
  // The substitutes have different function types, so a row can't hold them in one pointer type. A
  // lambda without captures converts to this plain pointer and does the typed comparison inside.
  struct Row {
    const char* name;
    bool (*names)(FARPROC);
  };
  const Row rows[] = {
      {"CreateURLMoniker", [](FARPROC a) { return Names(a, &HostCreateURLMoniker); }},
      {"RegisterClassExA", [](FARPROC a) { return Names(a, &HostRegisterClassExA); }},
      {"RegisterClassA", [](FARPROC a) { return Names(a, &HostRegisterClassA); }},
      {"RegisterClassExW", [](FARPROC a) { return Names(a, &HostRegisterClassExW); }},
      {"RegisterClassW", [](FARPROC a) { return Names(a, &HostRegisterClassW); }},
      {"CreateWindowExA", [](FARPROC a) { return Names(a, &HostCreateWindowExA); }},
      {"CreateWindowExW", [](FARPROC a) { return Names(a, &HostCreateWindowExW); }},
      {"LoadCursorA", [](FARPROC a) { return Names(a, &HostLoadCursorA); }},
      {"LoadMenuA", [](FARPROC a) { return Names(a, &HostLoadMenuA); }},
      {"waveOutWrite", [](FARPROC a) { return Names(a, &HostwaveOutWrite); }},
      {"waveOutOpen", [](FARPROC a) { return Names(a, &HostwaveOutOpen); }},
      {"waveOutClose", [](FARPROC a) { return Names(a, &HostwaveOutClose); }},
      {"FlushInstructionCache", [](FARPROC a) { return Names(a, &HostFlushInstructionCache); }},
      {"CreateFileA", [](FARPROC a) { return Names(a, &HostCreateFileA); }},
      {"VirtualAlloc", [](FARPROC a) { return Names(a, &HostVirtualAlloc); }},
      {"ReadFile", [](FARPROC a) { return Names(a, &HostReadFile); }},
      {"CloseHandle", [](FARPROC a) { return Names(a, &HostCloseHandle); }},
      {"GetFileSize", [](FARPROC a) { return Names(a, &HostGetFileSize); }},
      {"GetFileSizeEx", [](FARPROC a) { return Names(a, &HostGetFileSizeEx); }},
      {"SetFilePointer", [](FARPROC a) { return Names(a, &HostSetFilePointer); }},
      {"SetFilePointerEx", [](FARPROC a) { return Names(a, &HostSetFilePointerEx); }},
      {"CreateFileW", [](FARPROC a) { return Names(a, &HostCreateFileW); }},
      {"GetProcAddress", [](FARPROC a) { return Names(a, &HostGetProcAddress); }},
  };
  const std::vector<TSubstitute>& table = SubstitutionTable();
  // This has to stop the test on failure, because the loop below indexes rows by the table's size
  // and would run past the end of rows if the table were longer.
  ASSERT_EQ(table.size(), std::size(rows));
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_STREQ(table[i].Name, rows[i].name);
    EXPECT_TRUE(rows[i].names(table[i].Address));
    // The search by name must reach this same entry. It would fail here if an earlier row with the
    // same name held another address.
    EXPECT_EQ(FindSubstitute(rows[i].name), table[i].Address);
  }
}

// The library name plays no part in the match, while letter case and the full spelling do. An
// import by ordinal has no name to match and gets no substitute. A zero address means that nothing
// was substituted.
TEST(SubstitutionTable, OnlyExactNamesOfNamedImportsAreSubstituted) {
  TFlashOCXLoader loader;
  struct Case {
    const char* dll;
    TImportProc proc;
    bool substituted;
  };
  const Case cases[] = {
      {"user32.dll", {false, 0, "RegisterClassExW"}, true},
      {"any.dll", {false, 0, "RegisterClassExW"}, true},
      {"user32.dll", {false, 0, "registerclassexw"}, false},
      {"user32.dll", {false, 0, "RegisterClassEx"}, false},
      {"kernel32.dll", {true, 1, ""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proc.Name);
    EXPECT_EQ(loader.OnGetImportedProcAddress(c.dll, c.proc) != 0, c.substituted);
  }
}

TEST(GetProcAddressSubstitute, TheTableComesFirstOnAnyModule) {
  TFixtureModules modules;
  TRecordedCode code;
  const HMODULE kernel32 = modules.Modules().LoadLibraryA("kernel32.dll");
  const HMODULE winmm = modules.Modules().LoadLibraryA("winmm.dll");
  // Without a provider: the system's answer.
  FreeFlashOCXCodeProvider();
  EXPECT_EQ(HostGetProcAddress(winmm, "waveOutWrite"), modules.Modules().GetProcAddress(winmm, "waveOutWrite"));
  auto stream = StreamOf(FixtureBytes("engine.dll"));
  ReplaceFlashOCXImage(stream.get());
  // The module passed is kernel32 although the function belongs to winmm: the table answers before
  // the module is consulted.
  EXPECT_EQ(HostGetProcAddress(kernel32, "waveOutWrite"), FindSubstitute("waveOutWrite"));
  // Even a null module gets the substitute, for the same reason.
  EXPECT_EQ(HostGetProcAddress(0, "VirtualAlloc"), FindSubstitute("VirtualAlloc"));
  EXPECT_EQ(HostGetProcAddress(kernel32, "LoadLibraryA"), modules.Modules().GetProcAddress(kernel32, "LoadLibraryA"));
  // An ordinal travels in the pointer value itself, so it must be told apart from a name before
  // anything reads it as a string.
  EXPECT_EQ(HostGetProcAddress(kernel32, MakeIntResource(2)), modules.Modules().GetProcAddressByOrdinal(kernel32, 2));
  EXPECT_EQ(HostGetProcAddress(kernel32, "Missing"), 0u);
  // The provider belongs to the whole process, so it must not stay behind for the tests that
  // follow.
  FreeFlashOCXCodeProvider();
}

// The window system is shared by the whole process, so it is reset on both sides of a test. The
// resets run in the constructor and destructor bodies, which means that tables already exists at
// the first and still exists at the second.
class WindowSubstitutes : public ::testing::Test {
 protected:
  WindowSubstitutes() { WindowSystem().Reset(); }
  ~WindowSubstitutes() override { WindowSystem().Reset(); }
  THostTables tables;
};

TEST_F(WindowSubstitutes, ClassIsRenamedPerModuleAndRegisteredUnderTheHost) {
  const WideString renamed = SubstitutedClassName(u"FlashPlayer");
  EXPECT_TRUE(renamed.starts_with(u"FlashHostControl_FlashPlayer_"));
  // The number is not fixed, so the test checks only that it consists of decimal digits and then
  // reuses it in its expectations.
  const WideString number = renamed.substr(WideString(u"FlashHostControl_FlashPlayer_").size());
  EXPECT_FALSE(number.empty());
  EXPECT_EQ(number.find_first_not_of(u"0123456789"), WideString::npos);
  // Another class gets the same number, which shows that the number does not depend on the class
  // name.
  EXPECT_EQ(SubstitutedClassName(u"Other"), u"FlashHostControl_Other_" + number);

  WNDCLASSEXW wc;
  wc.lpszClassName = u"FlashPlayer";
  wc.hInstance = 0x10000000;
  wc.lpfnWndProc = 0x10001234;
  EXPECT_NE(HostRegisterClassExW(&wc), 0);
  EXPECT_EQ(WideString(wc.lpszClassName), u"FlashPlayer");  // the caller's structure is left alone
  EXPECT_NE(HostRegisterClassExW(&wc), 0);         // again: the first registration goes
  const std::vector<TRegisteredClass> classes = WindowSystem().Classes();
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0].Name, renamed);
  // Only the name and the instance are replaced. The window procedure stays the one the caller
  // gave.
  EXPECT_EQ(classes[0].Instance, kProgramInstance);
  EXPECT_EQ(classes[0].WndProc, 0x10001234u);
  // The second registration removed the first, so the renamed class appears once here and once
  // among the registered classes.
  EXPECT_EQ(WindowSystem().Unregistered(), std::vector<WideString>{renamed});
  EXPECT_EQ(FlashHost().WindowClassNames->Count(), 1u);
  WideString found;
  // The map leads from the caller's name to the renamed one and ignores letter case, as Windows
  // does for class names.
  EXPECT_TRUE(FlashHost().WindowClassNames->Find(u"flashplayer", found));
  EXPECT_EQ(found, renamed);
}

TEST_F(WindowSubstitutes, EveryClassFormIsRenamed) {
  WNDCLASSA a;
  a.lpszClassName = "FormA";
  WNDCLASSW w;
  w.lpszClassName = u"FormW";
  WNDCLASSEXA exa;
  exa.lpszClassName = "FormExA";
  // The checks below rely on this order, because the classes are listed as they were registered.
  // The narrow names must arrive as the same wide names that SubstitutedClassName gives.
  EXPECT_NE(HostRegisterClassA(&a), 0);
  EXPECT_NE(HostRegisterClassW(&w), 0);
  EXPECT_NE(HostRegisterClassExA(&exa), 0);
  const std::vector<TRegisteredClass> classes = WindowSystem().Classes();
  ASSERT_EQ(classes.size(), 3u);
  EXPECT_EQ(classes[0].Name, SubstitutedClassName(u"FormA"));
  EXPECT_EQ(classes[1].Name, SubstitutedClassName(u"FormW"));
  EXPECT_EQ(classes[2].Name, SubstitutedClassName(u"FormExA"));
}

TEST_F(WindowSubstitutes, ClassNamedByAnAtomIsRegisteredUnchanged) {
  WNDCLASSW w;
  // An atom is a 16-bit value carried in the pointer, so there is no text behind it that could be
  // renamed.
  w.lpszClassName = MakeIntResource<char16_t>(0xC123);
  EXPECT_EQ(HostRegisterClassW(&w), 0);  // the system refuses an atom for a new class
  // A registration that was not renamed must leave no entry, or later windows would be looked up
  // under a class that does not exist.
  EXPECT_EQ(FlashHost().WindowClassNames->Count(), 0u);
}

TEST_F(WindowSubstitutes, WindowsUseTheSubstitutedClassAndTheHostsInstance) {
  WNDCLASSEXA wc;
  wc.lpszClassName = "FlashPlayer";
  HostRegisterClassExA(&wc);
  struct Case {
    const char16_t* class_name;
    HINSTANCE instance;
    WideString recorded_class;
    HINSTANCE recorded_instance;
  };
  // A registered name is found whatever its case and is replaced, while a name not in the map
  // passes through exactly as spelled. The instance is decided separately: a nonzero one becomes
  // the program's, and zero stays zero, as the two button rows show.
  const Case cases[] = {
      {u"FLASHPLAYER", 0x10000000, SubstitutedClassName(u"FlashPlayer"), kProgramInstance},
      {u"BUTTON", 0, u"BUTTON", 0},
      {u"Button", 0x10000000, u"Button", kProgramInstance},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.class_name));
    EXPECT_NE(HostCreateWindowExW(0, c.class_name, u"", 0, 0, 0, 10, 10, 0, 0, c.instance, nullptr), 0u);
    EXPECT_EQ(WindowSystem().Windows().back().ClassName, c.recorded_class);
    EXPECT_EQ(WindowSystem().Windows().back().Instance, c.recorded_instance);
  }
  // The narrow form goes through the same lookup, and its title arrives as wide text.
  EXPECT_NE(HostCreateWindowExA(0, "flashplayer", "title", 0, 0, 0, 10, 10, 0, 0, 0x10000000, nullptr), 0u);
  EXPECT_EQ(WindowSystem().Windows().back().ClassName, SubstitutedClassName(u"FlashPlayer"));
  EXPECT_EQ(WindowSystem().Windows().back().WindowName, u"title");
  // A class the engine never registered stays unknown to the system.
  EXPECT_EQ(HostCreateWindowExA(0, "Unknown", "", 0, 0, 0, 1, 1, 0, 0, 0x10000000, nullptr), 0u);
}

// Maps the fixture image with a loader of its own, so these tests need no code provider. FLoader
// is declared last, so it is built after the modules and the code recorder and destroyed before
// them.
class ImageSubstitutes : public WindowSubstitutes {
 protected:
  // The temporary stream lives until Load has returned, so the loader must have read everything by
  // then.
  ImageSubstitutes() { FLoader.Load(*StreamOf(FixtureBytes("engine.dll"))); }
  HINSTANCE Instance() const { return FLoader.Module(); }

  TFixtureModules FModules;
  TRecordedCode FCode;
  TDLLLoader FLoader;
};

TEST_F(ImageSubstitutes, CursorComesFromTheImageAndIsCachedPerName) {
  struct Case {
    const char* name;
    uint8_t first_byte;  // of the cursor resource chosen
  };
  const Case cases[] = {{MakeIntResource(1), 0x03}, {"HAND", 0x03}};
  for (const Case& c : cases) {
    // An integer resource name is not a pointer to text, so it must not be printed as a string.
    SCOPED_TRACE(IsIntResource(c.name) ? "1" : c.name);
    // The second case adds to the cursors made by the first, so the checks compare with the count
    // before the call.
    const size_t before = WindowSystem().Cursors().size();
    const HCURSOR cursor = HostLoadCursorA(Instance(), c.name);
    ASSERT_NE(cursor, 0u);
    ASSERT_EQ(WindowSystem().Cursors().size(), before + 1);
    const TCreatedCursor made = WindowSystem().Cursors().back();
    EXPECT_EQ(made.Handle, cursor);
    EXPECT_EQ(made.Bits, (std::vector<uint8_t>{c.first_byte, c.first_byte, 0x04, 0x04}));
    EXPECT_EQ(made.Icon, FALSE);
    EXPECT_EQ(made.Version, 0x30000u);
    EXPECT_EQ(HostLoadCursorA(Instance(), c.name), cursor);  // from the cache
    EXPECT_EQ(WindowSystem().Cursors().size(), before + 1);
  }
  // There is one entry for each name, although both cases expect the same cursor bytes.
  EXPECT_EQ(FlashHost().SavedCursors->Count(), 2u);
  EXPECT_EQ(HostLoadCursorA(Instance(), MakeIntResource(2)), 0u);
}

// A null instance asks for a system cursor. The handle must be the system's own, with nothing
// saved in the host's table and no cursor built from image bytes.
TEST_F(ImageSubstitutes, SystemCursorsBypassTheCache) {
  EXPECT_EQ(HostLoadCursorA(0, MakeIntResource(IDC_ARROW)), LoadCursorA(0, MakeIntResource(IDC_ARROW)));
  EXPECT_NE(HostLoadCursorA(0, MakeIntResource(IDC_ARROW)), 0u);
  EXPECT_EQ(FlashHost().SavedCursors->Count(), 0u);
  EXPECT_TRUE(WindowSystem().Cursors().empty());
}

TEST_F(ImageSubstitutes, MenuComesFromTheImage) {
  const HMENU menu = HostLoadMenuA(Instance(), MakeIntResource(100));
  ASSERT_NE(menu, 0u);
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  // Finds the resource a second time to learn its address. Comparing pointers below shows that the
  // menu was made from the bytes in the mapped image and not from a copy. 0x0409 is the language
  // identifier for US English.
  ASSERT_TRUE(FindImageResource(Instance(), MakeIntResource(RT_MENU), MakeIntResource(100), 0x0409, data, size));
  EXPECT_EQ(WindowSystem().Menus().back().Template, data);
  EXPECT_EQ(HostLoadMenuA(Instance(), MakeIntResource(101)), 0u);
  // A null instance names no image to search, so the result is zero even for a menu that the image
  // has.
  EXPECT_EQ(HostLoadMenuA(0, MakeIntResource(100)), 0u);
}

class SoundSubstitutes : public ::testing::Test {
 protected:
  SoundSubstitutes() { WaveOut().Reset(); }
  ~SoundSubstitutes() override { WaveOut().Reset(); }

  // Opens a device through the substitute, which records the sample width in WaveOutMap. Play
  // depends on that record, because a write carries no format of its own.
  HWAVEOUT Open(WORD bits) {
    WAVEFORMATEX format;
    format.wBitsPerSample = bits;
    HWAVEOUT device = 0;
    EXPECT_EQ(HostwaveOutOpen(&device, 0, &format, 0, 0, 0), MMSYSERR_NOERROR);
    return device;
  }
  // The substitute changes the samples in place. Taking the buffer by value keeps the caller's
  // data intact, and the returned copy shows what was made of it.
  std::vector<uint8_t> Play(HWAVEOUT device, std::vector<uint8_t> buffer) {
    WAVEHDR header;
    header.lpData = reinterpret_cast<char*>(buffer.data());
    header.dwBufferLength = static_cast<DWORD>(buffer.size());
    EXPECT_EQ(HostwaveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
    return buffer;
  }
  // Copies the samples as they lie in memory, low byte first on Windows: 1001 becomes 0xE9, 0x03.
  static std::vector<uint8_t> Samples16(std::initializer_list<int16_t> samples) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.begin(), bytes.size());
    return bytes;
  }

  THostTables tables;
};

TEST_F(SoundSubstitutes, VolumeScalesSamplesTruncatingTowardZero) {
  struct Case {
    const char* what;
    WORD bits;
    int32_t volume;
    bool sound;
    std::vector<uint8_t> in, out;
  };
  // 16-bit samples are signed: -1001 at 50 gives -500, where rounding down would give -501. 8-bit
  // samples are unsigned around 128, so only the distance from 128 is scaled: 200 is 72 above and
  // becomes 128 + 36 = 164, 56 becomes 128 - 36 = 92, and 129 falls back to 128. For the same
  // reason silence is 0x80 in 8-bit sound and 0 in 16-bit sound. In the odd-length row 0xE9, 0x03
  // is 1001 and becomes 500, which is 0xF4, 0x01; the byte left over is no whole sample.
  const Case cases[] = {
      {"16-bit at 50", 16, 50, true, Samples16({1001, -1001, 1, -1}), Samples16({500, -500, 0, 0})},
      {"8-bit at 50", 8, 50, true, {200, 56, 128, 129}, {164, 92, 128, 128}},
      {"16-bit at 100", 16, 100, true, Samples16({32767, -32768, 7}), Samples16({32767, -32768, 7})},
      {"8-bit at 100", 8, 100, true, {0, 255, 17}, {0, 255, 17}},
      {"16-bit odd length keeps the last byte", 16, 50, true, {0xE9, 0x03, 0x7F}, {0xF4, 0x01, 0x7F}},
      {"8-bit silenced", 8, 100, false, {1, 2, 200}, {0x80, 0x80, 0x80}},
      {"16-bit silenced", 16, 50, false, {1, 2, 200, 3}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlashHost().Volume = c.volume;
    FlashHost().SoundEnabled = c.sound;
    const HWAVEOUT device = Open(c.bits);
    EXPECT_EQ(Play(device, c.in), c.out);
    EXPECT_EQ(WaveOut().Devices().back().Written, c.out);  // what the device got
  }
}

TEST_F(SoundSubstitutes, DevicesOutsideTheMapPassUnchangedUnlessSilenced) {
  FlashHost().Volume = 50;
  WAVEFORMATEX format;
  format.wBitsPerSample = 16;
  HWAVEOUT device = 0;
  ASSERT_EQ(waveOutOpen(&device, 0, &format, 0, 0, 0), MMSYSERR_NOERROR);  // not through the host
  // With no recorded width the substitute cannot tell how to read the samples, so the volume of 50
  // has no effect.
  EXPECT_EQ(Play(device, {10, 20}), (std::vector<uint8_t>{10, 20}));
  FlashHost().SoundEnabled = false;
  // Silence needs no scaling and still applies; for an unknown width the buffer is filled with
  // zeros.
  EXPECT_EQ(Play(device, {10, 20}), (std::vector<uint8_t>{0, 0}));
}

TEST_F(SoundSubstitutes, QueriesAndFailedOpensRecordNothing) {
  WAVEFORMATEX format;
  format.wBitsPerSample = 8;
  // A preset value, so that an entry made without a device being opened would show up under this
  // key.
  HWAVEOUT device = 0x77;
  EXPECT_EQ(HostwaveOutOpen(&device, 0, &format, 0, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
  WaveOut().SetHasDevice(false);
  EXPECT_EQ(HostwaveOutOpen(&device, 0, &format, 0, 0, 0), MMSYSERR_NODRIVER);
  uint32_t width = 0;
  EXPECT_FALSE(FlashHost().WaveOutMap->Find(0x77, width));
}

TEST_F(SoundSubstitutes, CloseKeepsTheMapEntry) {
  const HWAVEOUT device = Open(8);
  EXPECT_EQ(HostwaveOutClose(device), MMSYSERR_NOERROR);
  EXPECT_FALSE(WaveOut().Devices().back().Open);
  uint32_t width = 0;
  // The entry outlives the device. The same handle opened again through the host would need its
  // width recorded afresh.
  EXPECT_TRUE(FlashHost().WaveOutMap->Find(static_cast<uint32_t>(device), width));
  // The width is held in bytes, so 8 bits are recorded as 1.
  EXPECT_EQ(width, 1u);
}

TEST(MemorySubstitutes, FlushInstructionCacheMakesTheRangeExecutable) {
  void* memory = VirtualAlloc(nullptr, 0x3000, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY);
  ASSERT_NE(memory, nullptr);
  // This is the middle one of three pages, so a change that spills over to a neighbour on either
  // side can be seen.
  auto* page = static_cast<uint8_t*>(memory) + 0x1000;
  EXPECT_EQ(HostFlushInstructionCache(GetCurrentProcess(), page, 0x10), TRUE);
  MEMORY_BASIC_INFORMATION info;
  ASSERT_NE(VirtualQuery(page, &info, sizeof info), 0u);
  EXPECT_EQ(info.Protect, PAGE_EXECUTE_READWRITE);
  // Protection applies to whole pages, so flushing 0x10 bytes changes 0x1000. VirtualQuery ends a
  // region where the protection changes, which shows that the third page was left as it was.
  EXPECT_EQ(info.RegionSize, 0x1000u);
  page[0] = 1;  // writable now
  ASSERT_NE(VirtualQuery(memory, &info, sizeof info), 0u);
  EXPECT_EQ(info.Protect, PAGE_READONLY);
  // MEM_RELEASE takes the base address of the reservation and a size of zero.
  EXPECT_EQ(VirtualFree(memory, 0, MEM_RELEASE), TRUE);
}

TEST(MemorySubstitutes, GuardAllocationIsWidenedToItsRegionWithoutTheGuard) {
  // Reserves four pages without committing them. The request below starts at the second page, so
  // the rest of the region is 0x4000 - 0x1000 = 0x3000 bytes.
  auto* memory = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x4000, MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(memory, nullptr);
  // A guard page asked for inside the reserved region commits the whole
  // rest of the region, unguarded.
  EXPECT_EQ(HostVirtualAlloc(memory + 0x1000, 0x1000, MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD), memory + 0x1000);
  MEMORY_BASIC_INFORMATION info;
  ASSERT_NE(VirtualQuery(memory + 0x1000, &info, sizeof info), 0u);
  EXPECT_EQ(info.State, MEM_COMMIT);
  EXPECT_EQ(info.Protect, PAGE_READWRITE);
  EXPECT_EQ(info.RegionSize, 0x3000u);
  // Without the guard flag the size is kept.
  EXPECT_EQ(HostVirtualAlloc(memory, 0x1000, MEM_COMMIT, PAGE_READONLY), memory);
  ASSERT_NE(VirtualQuery(memory, &info, sizeof info), 0u);
  // The read-only protection differs from that of the pages committed above. With equal protection
  // VirtualQuery would join them into one region and report 0x4000.
  EXPECT_EQ(info.RegionSize, 0x1000u);
  EXPECT_EQ(VirtualFree(memory, 0, MEM_RELEASE), TRUE);
}

}  // namespace
