// Test helpers of the Flash host: the linked fixture images, an independent
// reading of their files to check the mapping against, and the stand-in
// world a mapping needs (system modules, a recording code invoker, the
// host's tables).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "flash-host/flash_host_state.h"
#include "platform/flash/image_code.h"
#include "platform/flash/procedure_table.h"
#include "platform/flash/stand_in_modules.h"
#include "platform/flash/system_modules.h"
#include "platform/rtl/streams.h"
#include "tests/flash-host/pe_image_builder.h"
#include "tests/support/recording_log.h"

namespace flash_test {

using pe_test::Bytes;

inline std::string FixturePath(const char* name) { return std::string(VLR_FLASH_FIXTURES) + "/" + name; }

inline Bytes FixtureBytes(const char* name) { return pe_test::FileBytes(FixturePath(name).c_str()); }

inline std::unique_ptr<TMemoryStream> StreamOf(const Bytes& bytes) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

// What the file of a fixture says, read straight from its bytes with the
// section table (not through the loader).
struct TFileSection {
  uint32_t VirtualAddress, VirtualSize, SizeOfRawData, PointerToRawData;
};

struct TFileImport {
  std::string Library;
  std::string Name;      // "" for an import by ordinal
  uint16_t Ordinal = 0;
  uint32_t SlotRva = 0;  // its import address table entry
};

struct TFixtureFile {
  explicit TFixtureFile(Bytes file) : Bytes_(std::move(file)) {
    const uint32_t pe = pe_test::Get32(Bytes_, 0x3C);
    uint16_t sections, optional_size;
    std::memcpy(&sections, &Bytes_[pe + 6], 2);
    std::memcpy(&optional_size, &Bytes_[pe + 20], 2);
    ImageBase = pe_test::Get32(Bytes_, pe + 24 + 28);
    EntryPoint = pe_test::Get32(Bytes_, pe + 24 + 16);
    for (int i = 0; i < 16; ++i) {
      Directory[i][0] = pe_test::Get32(Bytes_, pe + 24 + 96 + 8 * i);
      Directory[i][1] = pe_test::Get32(Bytes_, pe + 24 + 96 + 8 * i + 4);
    }
    const size_t table = pe + 24 + optional_size;
    for (uint16_t i = 0; i < sections; ++i) {
      const size_t at = table + 40 * i;
      Sections.push_back({pe_test::Get32(Bytes_, at + 12), pe_test::Get32(Bytes_, at + 8),
                          pe_test::Get32(Bytes_, at + 16), pe_test::Get32(Bytes_, at + 20)});
    }
  }

  // The file offset of an RVA inside some section's raw data.
  size_t Offset(uint32_t rva) const {
    for (const TFileSection& s : Sections) {
      if (rva >= s.VirtualAddress && rva - s.VirtualAddress < s.SizeOfRawData) {
        return s.PointerToRawData + (rva - s.VirtualAddress);
      }
    }
    ADD_FAILURE() << "RVA " << rva << " has no raw data";
    return 0;
  }
  uint32_t U32(uint32_t rva) const { return pe_test::Get32(Bytes_, Offset(rva)); }
  std::string Text(uint32_t rva) const { return reinterpret_cast<const char*>(&Bytes_[Offset(rva)]); }

  // The RVAs that the HIGHLOW relocations (type 3) change.
  std::vector<uint32_t> RelocationSites() const {
    std::vector<uint32_t> sites;
    for (uint32_t block = Directory[5][0]; block < Directory[5][0] + Directory[5][1];) {
      const uint32_t page = U32(block), size = U32(block + 4);
      for (uint32_t e = block + 8; e < block + size; e += 2) {
        uint16_t entry;
        std::memcpy(&entry, &Bytes_[Offset(e)], 2);
        if ((entry >> 12) == 3) sites.push_back(page + (entry & 0xFFF));
      }
      block += size;
    }
    return sites;
  }

  std::vector<TFileImport> Imports() const {
    std::vector<TFileImport> imports;
    for (uint32_t d = Directory[1][0]; U32(d + 12) != 0; d += 20) {
      const std::string library = Text(U32(d + 12));
      for (uint32_t i = 0;; ++i) {
        const uint32_t thunk = U32(U32(d) + 4 * i);
        if (thunk == 0) break;
        TFileImport import{library, "", 0, U32(d + 16) + 4 * i};
        if (thunk & 0x80000000u) {
          import.Ordinal = static_cast<uint16_t>(thunk);
        } else {
          import.Name = Text(thunk + 2);
        }
        imports.push_back(import);
      }
    }
    return imports;
  }

  uint32_t ExportRva(const std::string& name) const {
    const uint32_t dir = Directory[0][0];
    for (uint32_t i = 0; i < U32(dir + 24); ++i) {
      if (Text(U32(U32(dir + 32) + 4 * i)) != name) continue;
      uint16_t ordinal;
      std::memcpy(&ordinal, &Bytes_[Offset(U32(dir + 36) + 2 * i)], 2);
      return U32(U32(dir + 28) + 4 * ordinal);
    }
    return 0;
  }

  Bytes Bytes_;
  uint32_t ImageBase = 0, EntryPoint = 0;
  uint32_t Directory[16][2] = {};
  std::vector<TFileSection> Sections;
};

inline int OrdinalSeven() { return 7; }

// The system modules a fixture imports from: the stand-in system modules
// (whose kernel32 has no GetTickCount) and "ordinals.dll" with ordinal 7.
class TFixtureModules {
 public:
  TFixtureModules() {
    AddStandInSystemModules(FScope.Modules());
    OrdinalSevenAddress = ProcedureAddress("OrdinalSeven", &OrdinalSeven);
    FScope.Modules().AddModule("ordinals.dll", {{"", 7, OrdinalSevenAddress}});
  }
  TSystemModules& Modules() { return FScope.Modules(); }
  FARPROC OrdinalSevenAddress = 0;

 private:
  TSystemModulesScope FScope;
};

// A recording invoker installed for the test's life.
class TRecordedCode {
 public:
  TRecordedCode() : FScope(Invoker) {}
  TRecordingCodeInvoker Invoker;

 private:
  TImageCodeInvokerScope FScope;
};

// The host's tables as start-up leaves them, emptied again afterwards.
class THostTables {
 public:
  THostTables() {
    TFlashHostState& host = FlashHost();
    host.WindowClassNames = std::make_unique<TMapString2String>();
    host.WaveOutMap = std::make_unique<TMapCardinal2Cardinal>();
    host.SavedCursors = std::make_unique<TSavedCursors>();
    host.SoundEnabled = true;
    host.Volume = 100;
  }
  ~THostTables() {
    TFlashHostState& host = FlashHost();
    host.WindowClassNames.reset();
    host.WaveOutMap.reset();
    host.SavedCursors.reset();
    host.SoundEnabled = true;
    host.Volume = 100;
  }
};

// The address of a procedure's function when it has type F.
template <class F>
bool Names(FARPROC address, F* function) {
  return ProcedureTarget<F>(address) == function;
}

}  // namespace flash_test
