// Feeds arbitrary bytes to the PE version-resource reader. It raises
// nothing; anything else is a finding. The program has no writer of PE
// files, so the seeds come from the tests' image builder.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/win/pe_version_reader.h"
#include "platform/win/version_info.h"
#include "tests/platform/win/pe_builder.h"

namespace pe_version_fuzzer {

void FuzzOne(const uint8_t* data, size_t size) {
  TVersionInfo info;
  if (ReadPeVersionInfo(data, size, info)) {
    WideString value;
    VerQueryString(info, u"\\StringFileInfo\\040904E4\\CompanyName", value);
  }
}

std::vector<TFuzzSeed> Seeds() {
  return {
      {"two-tables", pe_builder::SampleImage()},
      {"no-strings", pe_builder::Image(pe_builder::VersionInfo(0x00010002, 3, 0x00010002, 0, {}))},
  };
}

}  // namespace pe_version_fuzzer

VLR_FUZZ_TARGET(pe_version, pe_version_fuzzer::FuzzOne, pe_version_fuzzer::Seeds)
