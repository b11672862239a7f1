/*
 * Forwards writes and size changes to the engine stream, setting FModified first, so even a failed
 * call leaves it marked.
 */
#include "tests/dbengine/tables/support/vlr_test_blob_stream.h"

namespace vlr::test_support {

int32_t TTestLocalBLOBStream::Write(const void* buffer, int32_t count) {
  FModified = true;
  return FEngineStream->Value->Write(buffer, count);
}

void TTestLocalBLOBStream::SetSize(int64_t new_size) {
  FModified = true;
  FEngineStream->Value->SetSize(new_size);
}

}  // namespace vlr::test_support
