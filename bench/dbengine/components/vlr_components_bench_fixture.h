// The components' benchmark fixture: tblData of 10,000 rows in an enciphered
// file (Rijndael-128 CBC under a password, 4096-byte pages), entry names
// of 18 to 22 characters in a folder, BLOBs of 1 to 8 KiB compressed with
// ZLIB (mode 6); a session with two cursors of the table, each with its
// record and key buffers, and the file's name and password for the other
// sides (the table component, SQLite). Made once per program.
#pragma once

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_variant.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"

namespace vlr::bench::components_bench {

using components_test::Bytes;
using components_test::kDataIndex;
using components_test::kDataTable;
using components_test::kFlags;
using components_test::kID;
using components_test::kVal;

inline constexpr int32_t kRows = 10000;
inline constexpr int32_t kLookups = 100000;
inline constexpr const char* kPassword = "bench password";

inline std::string EntryName(int32_t i) { return "content\\movie" + std::to_string(i) + ".swf"; }

// Half-compressible bytes: runs of a byte and noise.
inline Bytes Value(int32_t i) {
  Bytes value(1024 + static_cast<size_t>(i * 7919) % (7 * 1024 + 1));
  uint32_t x = static_cast<uint32_t>(i) * 2654435761u + 1;
  for (size_t b = 0; b < value.size(); ++b) {
    x = x * 1103515245u + 12345u;
    value[b] = (b / 16) % 2 == 0 ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>(i);
  }
  return value;
}

// A folder of its own under /tmp, removed with its content.
class TBenchFolder {
 public:
  TBenchFolder() {
    char folder[] = "/tmp/vlr_components_bench_XXXXXX";
    if (::mkdtemp(folder) == nullptr) throw std::runtime_error("no folder");
    FPath = folder;
  }
  ~TBenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  WideString WidePath(const std::string& name) const { return Utf8ToWide(FPath + "/" + name); }

 private:
  std::string FPath;
};

// The fixture: the engine, the file, a session and two cursors of tblData
// (one for the cursor side, one for the table object's side), each with its
// record and key buffers.
class TFixture {
 public:
  TFixture() {
    components_test::CreateContainerFile(FPath, kPassword);
    {
      auto writer = components_test::NewFileSession(FPath, kPassword);
      writer->SetConnected(true);
      components_test::TTableCursor data(*writer, kDataTable);
      writer->StartTransaction();
      for (int32_t i = 0; i < kRows; ++i) {
        if (data.InsertContent(EntryName(i), Value(i)) != 0) throw std::runtime_error("insert refused");
      }
      writer->Commit(true);
    }
    FSession = components_test::NewFileSession(FPath, kPassword);
    FSession->SetConnected(true);
    FCursor = std::make_unique<components_test::TTableCursor>(*FSession, kDataTable);
    FDirect = std::make_unique<components_test::TTableCursor>(*FSession, kDataTable);
    for (auto* side : {FCursor.get(), FDirect.get()}) {
      side->Cursor().SetIndexName(kDataIndex);
      FKeys.push_back(side->Cursor().AllocateKeyRecordBuffer());
    }
  }
  ~TFixture() {
    for (uint8_t*& key : FKeys) MemoryManager()->FreeAndNilMem(key);
  }

  // The key of entry i into the side's key buffer, made current.
  void SetKey(int32_t side, int32_t i) {
    TVLRLocalCursor& cursor = Side(side).Cursor();
    uint8_t* key = FKeys[static_cast<size_t>(side)];
    cursor.InternalInitKeyBuffer(key);
    TVLRVariant value;
    value.SetAsString(EntryName(i));
    cursor.SetFieldValue(value, kID, true, key);
    cursor.SetKeyBuffer(key);
    cursor.SetKeyFieldCount(1);
  }
  components_test::TTableCursor& Side(int32_t side) { return side == 0 ? *FCursor : *FDirect; }
  const WideString& Path() const { return FPath; }

 private:
  components_test::TEngineScope FEngine;
  TBenchFolder FFolder;
  WideString FPath = FFolder.WidePath("content.vdb");
  std::unique_ptr<TVLRLocalSession> FSession;
  std::unique_ptr<components_test::TTableCursor> FCursor;
  std::unique_ptr<components_test::TTableCursor> FDirect;
  std::vector<uint8_t*> FKeys;
};

inline TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

}  // namespace vlr::bench::components_bench
