// Decodes arbitrary texts as HEX and as MIME64 into memory-manager blocks, as
// TOBLOB and the SQL import do with texts from SQL. Each input byte is one
// character (codes 0 to 255; the decoders narrow them to ANSI). HEX may raise
// only ETextFormatError; MIME64 raises nothing. A block must hold exactly the
// decoded bytes, and those bytes must come back unchanged through the
// matching encoder and the decoder.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_text_formats.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/text.h"

namespace text_formats_fuzzer {

using TBytes = std::vector<uint8_t>;

// The block's bytes, freed; empty for null.
TBytes TakeBlock(void* block) {
  if (block == nullptr) return {};
  vlr::TVLRMemoryManager& manager = *vlr::MemoryManager();
  const int64_t size = manager.GetMemoryBufferSize(block);
  VLR_FUZZ_CHECK(size > 0);
  TBytes bytes(static_cast<const uint8_t*>(block), static_cast<const uint8_t*>(block) + size);
  manager.FreeAndNilMem(block);
  return bytes;
}

void FuzzOne(const uint8_t* data, size_t size) {
  static vlr::TMemoryManagerUsage usage;
  WideString text;
  for (size_t i = 0; i < size; ++i) text += static_cast<char16_t>(data[i]);

  try {
    const TBytes bytes = TakeBlock(vlr::DecodeHEXToBuffer(text));
    const AnsiString again = vlr::HEXEncode(bytes.data(), static_cast<int32_t>(bytes.size()));
    VLR_FUZZ_CHECK(TakeBlock(vlr::DecodeHEXToBuffer(AnsiToWide(again))) == bytes);
  } catch (const vlr::ETextFormatError&) {
  }

  const TBytes bytes = TakeBlock(vlr::DecodeMIME64ToBuffer(text));
  const WideString again = vlr::EncodeMIME64(bytes.data(), static_cast<int32_t>(bytes.size()));
  VLR_FUZZ_CHECK(TakeBlock(vlr::DecodeMIME64ToBuffer(again)) == bytes);
}

// Texts the encoders write, and the forms users type: a $ prefix, lower-case
// digits, MIME64 with blanks and a short last group.
std::vector<TFuzzSeed> Seeds() {
  static constexpr char kBytes[] = "BLOB \x00\x01\x7f\x80\xfe\xff value";
  const int32_t length = sizeof(kBytes) - 1;
  std::vector<TFuzzSeed> seeds;
  seeds.push_back({"hex", FuzzBytes(vlr::HEXEncode(kBytes, length))});
  seeds.push_back({"mime64", FuzzBytes(WideToAnsi(vlr::EncodeMIME64(kBytes, length)))});
  seeds.push_back({"hex-typed", FuzzBytes(std::string("$0a1B2c3D4e"))});
  seeds.push_back({"mime64-typed", FuzzBytes(std::string("QkxP Qi\r\nB2YW x"))});
  return seeds;
}

}  // namespace text_formats_fuzzer

VLR_FUZZ_TARGET(text_formats, text_formats_fuzzer::FuzzOne, text_formats_fuzzer::Seeds)
