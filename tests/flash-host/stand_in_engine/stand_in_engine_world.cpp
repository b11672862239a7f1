/*
 * Builds and tears down the process-wide state that a Flash host test runs in, and makes copies of
 * the fixture engine image that carry a chosen version. The constructor clears what an earlier
 * test may have left before it maps an image and creates the form's window. The destructor starts
 * with the form and ends with the window system.
 */
#include "tests/flash-host/stand_in_engine/stand_in_engine_world.h"

#include "flash-host/flash_code_provider.h"
#include "platform/flash_engine/stand_in_imports.h"
#include "platform/ole/ole_menus.h"

namespace flash_test {

namespace {

constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;

}  // namespace

Bytes EngineImageWithVersion(uint32_t packed) {
  Bytes image = FixtureBytes("engine.dll");
  // Each version part widens from 8 to 16 bits: packed 0x09001C00 gives ms 0x00090000 and ls
  // 0x001C0000, which reads 9.0.28.0.
  const uint32_t ms = ((packed >> 24) << 16) | ((packed >> 16) & 0xFF);
  const uint32_t ls = (((packed >> 8) & 0xFF) << 16) | (packed & 0xFF);
  // The bound keeps the last field written, at + 20, inside the image.
  for (size_t at = 0; at + 24 <= image.size(); at += 4) {
    if (pe_test::Get32(image, at) != kFixedFileInfoSignature) continue;
    pe_test::Put32(image, at + 8, ms);  // file version
    pe_test::Put32(image, at + 12, ls);
    pe_test::Put32(image, at + 16, ms);  // product version
    pe_test::Put32(image, at + 20, ls);
    return image;
  }
  ADD_FAILURE() << "the engine image has no version resource";
  return image;
}

TStandInEngineWorld::TStandInEngineWorld(TStandInEngineOptions options, uint32_t image_version, bool with_image)
    : FEngine(std::move(options)), FInvoker(FEngine) {
  WindowSystem().Reset();
  ResetOleMenuDescriptorCalls();
  FreeFlashOCXCodeProvider();
  SetStandInImportLookup(MappedImageImport);
  FlashHost().ContentManager = std::make_unique<TContentManager>();
  if (with_image) {
    const Bytes image = image_version != 0 ? EngineImageWithVersion(image_version) : FixtureBytes("engine.dll");
    auto stream = StreamOf(image);
    ReplaceFlashOCXImage(stream.get());
  }
  FForm = std::make_unique<TWindowedForm>();
  FForm->Width = 640;
  FForm->Height = 480;
  FForm->GetHandle();
}

TStandInEngineWorld::~TStandInEngineWorld() {
  FForm.reset();
  FreeFlashOCXCodeProvider();
  SetStandInImportLookup(nullptr);
  FlashHost().ContentManager.reset();
  ResetOleMenuDescriptorCalls();
  WindowSystem().Reset();
}

}  // namespace flash_test
