// Runs the header test and the signature search of the database file over
// arbitrary bytes written to a file, and compares both with a plain search of
// the bytes in memory. The input is:
//   0   4 bytes: a second signature to search for
//   4   u16: the start offset, modulo the file size + 1
//   6   the file's bytes
// Reading a whole regular file raises nothing, so any exception is a finding.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/storage/vlr_database_file.h"
#include "dbengine/storage/vlr_database_format.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/text.h"

namespace signature_search_fuzzer {

using TBytes = std::vector<uint8_t>;
using vlr::TVLRSignature;

constexpr size_t kFixedSize = 6;

// The header test written out apart from the engine's own.
bool ModelHeader(const TBytes& file, int64_t at) {
  if (at < 0 || at + vlr::kDBHeaderSize >= static_cast<int64_t>(file.size())) return false;
  if (std::memcmp(file.data() + at, vlr::VLRSignature().data(), 4) != 0) return false;
  double version;
  std::memcpy(&version, file.data() + at + 4, sizeof version);
  return version >= 5.0 && version <= 6.999999;
}

int64_t ModelSearch(const TBytes& file, const TVLRSignature& sgn, int64_t start) {
  const bool database = sgn == vlr::VLRSignature();
  if (database && ModelHeader(file, start)) return 0;
  for (int64_t p = start; p + 4 <= static_cast<int64_t>(file.size()); ++p) {
    if (std::memcmp(file.data() + p, sgn.data(), 4) == 0 && (!database || ModelHeader(file, p))) return p - start;
  }
  return -1;
}

// Writes the bytes to a file of their own and opens it; the name is gone
// before the search starts, so nothing stays behind.
void SearchFile(const TBytes& file, const TVLRSignature& other, int64_t start) {
  char folder[] = "/tmp/vlr_fuzz_search_XXXXXX";
  VLR_FUZZ_CHECK(::mkdtemp(folder) != nullptr);
  const std::string path = std::string(folder) + "/file";
  {
    TFileStream out(Utf8ToWide(path), fmCreate);
    if (!file.empty()) out.WriteBuffer(file.data(), static_cast<int32_t>(file.size()));
  }
  vlr::TVLRDatabaseFile db;
  vlr::TVLRAccessMode access = vlr::amReadOnly;
  vlr::TVLRShareMode share = vlr::smShared;
  db.OpenFile("", Utf8ToWide(path), access, share, false);
  ::unlink(path.c_str());
  ::rmdir(folder);

  VLR_FUZZ_CHECK(db.IsDBHeaderValid(start) == ModelHeader(file, start));
  VLR_FUZZ_CHECK(db.GetOffsetToSignature(vlr::VLRSignature(), start) == ModelSearch(file, vlr::VLRSignature(), start));
  VLR_FUZZ_CHECK(db.GetOffsetToSignature(other, start) == ModelSearch(file, other, start));
}

void FuzzOne(const uint8_t* data, size_t size) {
  if (size < kFixedSize) return;
  TVLRSignature other;
  std::memcpy(other.data(), data, 4);
  const TBytes file(data + kFixedSize, data + size);
  const int64_t start = (data[4] | data[5] << 8) % static_cast<int64_t>(file.size() + 1);
  SearchFile(file, other, start);
}

TBytes Input(const TVLRSignature& other, uint16_t start, const TBytes& file) {
  TBytes input(other.begin(), other.end());
  input.push_back(static_cast<uint8_t>(start));
  input.push_back(static_cast<uint8_t>(start >> 8));
  input.insert(input.end(), file.begin(), file.end());
  return input;
}

TBytes Program(size_t size) {
  TBytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 % 251);
  return bytes;
}

void PutHeader(TBytes& file, size_t at, double version) {
  vlr::TVLRDBHeader header = vlr::NewDBHeader();
  header.Version = version;
  const vlr::TVLRDBHeaderBytes bytes = vlr::EncodeDBHeader(header);
  std::memcpy(file.data() + at, bytes.data(), bytes.size());
}

// Headers at the start, across the first chunk border, after a header with a
// bad version, too close to the end; a page signature across a border.
std::vector<TFuzzSeed> Seeds() {
  const TVLRSignature page = {'V', 'L', 'S', 'P'};
  std::vector<TFuzzSeed> seeds;
  TBytes file = Program(1000);
  PutHeader(file, 0, 6.0);
  seeds.push_back({"at-start", Input(page, 0, file)});
  file = Program(9000);
  PutHeader(file, 4094, 5.0);
  std::memcpy(file.data() + 8190, page.data(), 4);
  seeds.push_back({"across-chunks", Input(page, 1, file)});
  file = Program(6000);
  PutHeader(file, 100, 7.0);
  PutHeader(file, 5000, 6.999999);
  seeds.push_back({"bad-version-first", Input(page, 50, file)});
  file = Program(700);
  PutHeader(file, 402, 6.0);
  seeds.push_back({"too-close-to-the-end", Input(vlr::VLRSignature(), 0, file)});
  return seeds;
}

}  // namespace signature_search_fuzzer

VLR_FUZZ_TARGET(signature_search, signature_search_fuzzer::FuzzOne, signature_search_fuzzer::Seeds)
