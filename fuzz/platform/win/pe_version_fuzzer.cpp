// Feeds arbitrary bytes to the PE version-resource reader. It raises
// nothing; any crash or sanitizer report is a finding.
#include <cstddef>
#include <cstdint>

#include "platform/win/pe_version_reader.h"
#include "platform/win/version_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TVersionInfo info;
  if (ReadPeVersionInfo(data, size, info)) {
    WideString value;
    VerQueryString(info, u"\\StringFileInfo\\040904E4\\CompanyName", value);
  }
  return 0;
}
