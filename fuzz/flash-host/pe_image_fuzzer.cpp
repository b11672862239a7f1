// Maps arbitrary bytes as a DLL image with the engine's loader, its code
// calls only recorded. A load either fails with EDLLLoadError or gives an
// image whose exports, resources and version can be read and whose named
// imports can be re-pointed; unloading frees every library it loaded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "flash-host/flash_ocx_loader.h"
#include "flash-host/image_resources.h"
#include "fuzz/fuzz_target.h"
#include "platform/flash/image_code.h"
#include "platform/flash/system_modules.h"
#include "tests/flash-host/pe_image_builder.h"

namespace pe_image_fuzzer {

// Larger images are valid but only cost time: the loader's own limit is
// far above this.
constexpr uint32_t kMaxFuzzedImageSize = 16u << 20;

bool ClaimsHugeImage(const uint8_t* data, size_t size) {
  uint32_t lfanew = 0, size_of_image = 0;
  if (size < 0x40) return false;
  std::memcpy(&lfanew, data + 0x3C, 4);
  const uint64_t at = uint64_t{lfanew} + 24 + 56;
  if (at + 4 > size) return false;
  std::memcpy(&size_of_image, data + at, 4);
  return size_of_image > kMaxFuzzedImageSize;
}

void FuzzOne(const uint8_t* data, size_t size) {
  if (ClaimsHugeImage(data, size)) return;
  TRecordingCodeInvoker invoker;
  TImageCodeInvokerScope code(invoker);
  TMemoryStream stream;
  FuzzFill(stream, data, size);
  {
    TFlashOCXLoader loader;
    try {
      loader.Load(stream);
    } catch (const EDLLLoadError&) {
      VLR_FUZZ_CHECK(loader.Module() == 0 && loader.LoadedModules().empty());
      return;
    }
    const HMODULE base = loader.Module();
    VLR_FUZZ_CHECK(base != 0);
    const uintptr_t function = loader.GetProcAddress("DllGetClassObject");
    VLR_FUZZ_CHECK(function == 0 || (function >= base && function < base + loader.ImageSize()));
    GetImageVersion(base);
    const uint8_t* resource = nullptr;
    uint32_t resource_size = 0;
    for (uint16_t type : {RT_GROUP_CURSOR, RT_CURSOR, RT_MENU}) {
      if (FindImageResourceAnyLanguage(base, MakeIntResource(type), MakeIntResource(1), resource, resource_size)) {
        VLR_FUZZ_CHECK(resource >= reinterpret_cast<const uint8_t*>(base) &&
                       resource + resource_size <= reinterpret_cast<const uint8_t*>(base) + loader.ImageSize());
      }
    }
    for (const auto& import : loader.ImportedFunctions()->Items()) {
      VLR_FUZZ_CHECK(loader.HookFunc(import->DLLName(), import->ProcName(), 0x1234));
    }
  }
  VLR_FUZZ_CHECK(SystemModules().LoadCount("kernel32.dll") == 0);
}

// A built image with a relocation block, an import of kernel32.dll by name
// and by ordinal, an export table and a version resource.
std::vector<uint8_t> BuiltImage() {
  using pe_test::Put16;
  using pe_test::Put32;
  using pe_test::PutText;
  pe_test::TImage image = pe_test::OneSectionImage();
  image.EntryPoint = 0x1000;
  pe_test::Bytes& r = image.Sections[0].Raw;
  Put32(r, 0x100, 0x10001000);
  Put32(r, 0x800, 0x1000);  // relocations at 0x1800
  Put32(r, 0x804, 12);
  Put16(r, 0x808, 0x3100);
  image.SetDirectory(5, 0x1800, 12);
  Put32(r, 0x200 + 0, 0x1300);  // import descriptor at 0x1200, lookup table 0x1300
  Put32(r, 0x200 + 12, 0x1340);
  Put32(r, 0x200 + 16, 0x1320);  // address table 0x1320
  Put32(r, 0x300, 0x1360);
  Put32(r, 0x304, 0x80000002);
  PutText(r, 0x340, "kernel32.dll");
  PutText(r, 0x362, "VirtualAlloc");
  Put32(r, 0x320, 0x1360);
  Put32(r, 0x324, 0x80000002);
  image.SetDirectory(1, 0x1200, 40);
  Put32(r, 0x400 + 24, 1);  // export directory at 0x1400: one name
  Put32(r, 0x400 + 28, 0x1440);
  Put32(r, 0x400 + 32, 0x1450);
  Put32(r, 0x400 + 36, 0x1460);
  Put32(r, 0x440, 0x1000);
  Put32(r, 0x450, 0x1470);
  PutText(r, 0x470, "DllGetClassObject");
  image.SetDirectory(0, 0x1400, 40);
  return image.Build();
}

std::vector<TFuzzSeed> Seeds() {
  std::vector<TFuzzSeed> seeds = {{"built", BuiltImage()}};
#ifdef VLR_FLASH_FIXTURES
  // The linked test images, where the test build made them.
  seeds.push_back({"engine", pe_test::FileBytes(VLR_FLASH_FIXTURES "/engine.dll")});
  seeds.push_back({"german", pe_test::FileBytes(VLR_FLASH_FIXTURES "/german.dll")});
#endif
  return seeds;
}

}  // namespace pe_image_fuzzer

VLR_FUZZ_TARGET(pe_image, pe_image_fuzzer::FuzzOne, pe_image_fuzzer::Seeds)
