// Feeds arbitrary bytes to the temporary-table stream's reader: the whole
// input is loaded into a new table of a temporary database. The reader may
// raise only EVLRException. The rows' memory blocks come from a memory
// manager with a small limit, so large counts go to the record file. A
// table that loads is read in full: every row in storage order and every
// BLOB value that is not NULL (a damaged value may fail alone, with
// EVLRException). It then saves, and the save loads into another table that
// reads back the same rows and BLOB values.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/codecs/vlr_compressed_blob_stream.h"
#include "dbengine/codecs/vlr_memory_stream.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/storage/vlr_temporary_page_manager.h"
#include "dbengine/tables/temporary/vlr_temporary_database_data.h"
#include "dbengine/tables/temporary/vlr_temporary_record_manager.h"
#include "dbengine/tables/temporary/vlr_temporary_table_data.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_field_def.h"
#include "dbengine/tables/vlr_index_def.h"
#include "fuzz/fuzz_target.h"

namespace temporary_table_stream_fuzzer {

using vlr::EVLRException;
using vlr::TVLRTemporaryTableData;

// Bytes of memory blocks the rows may take; the rest go to the record file.
constexpr int64_t kRowMemory = 1 << 20;
// Bytes read of one BLOB value: a damaged entry may claim any size.
constexpr int32_t kMaxValueRead = 1 << 20;

// What a table holds: each row's image, then for each BLOB field of the row
// its value or the code its read failed with.
struct TContent {
  std::vector<std::vector<uint8_t>> Rows;
  std::vector<std::string> Values;
  bool operator==(const TContent&) const = default;
};

std::string ReadValue(TVLRTemporaryTableData& table, const uint8_t* row, int32_t field_no) {
  try {
    auto engine_stream = table.OpenBLOBValue(row, field_no, false);
    std::string bytes(static_cast<size_t>(std::min<int64_t>(engine_stream->Value->GetSize(), kMaxValueRead)), '\0');
    const int32_t read = engine_stream->Value->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    bytes.resize(static_cast<size_t>(std::max(read, 0)));
    return "value:" + bytes;
  } catch (const EVLRException& e) {
    return "error:" + std::to_string(e.NativeError());
  }
}

TContent ReadContent(TVLRTemporaryTableData& table) {
  TContent content;
  const int32_t size = table.TemporaryRecordManager()->RecordBufferSize();
  if (table.InternalGetRecordCount() == 0) return content;
  std::vector<uint8_t> row(static_cast<size_t>(size));
  vlr::TVLRNavigationInfo info;
  info.FirstPosition = true;
  info.RecordBuffer = row.data();
  for (info.GetRecordMode = vlr::grmNext;; ) {
    table.GetRecordBuffer(info);
    if (info.GetRecordResult != vlr::grrOK) break;
    content.Rows.push_back(row);
    const vlr::TVLRFieldDefs& fields = table.FieldManager()->FieldDefs();
    for (int32_t i = 0; i < fields.Count(); ++i) {
      if (vlr::IsBLOBBaseFieldType(fields.GetDef(i)->BaseFieldType())) content.Values.push_back(ReadValue(table, row.data(), i));
    }
  }
  VLR_FUZZ_CHECK(info.GetRecordResult == vlr::grrEOF);
  VLR_FUZZ_CHECK(static_cast<int64_t>(content.Rows.size()) == table.InternalGetRecordCount());
  return content;
}

// A new table of database loaded from stream; null when the reader refused.
TVLRTemporaryTableData* Load(vlr::TVLRTemporaryDatabaseData& database, vlr::TVLRMemoryManager& memory,
                             TStream& stream) {
  auto table = std::make_unique<TVLRTemporaryTableData>(&database, vlr::kTemporaryRecordsPerPage,
                                                        vlr::kTemporaryAllocRecordsBy);
  table->SetRecordMemoryManager(&memory);
  table->SetTableName(database.NewTableName());
  TVLRTemporaryTableData* result = table.get();
  database.AddTableData(std::move(table));
  try {
    result->LoadTableFromStream(nullptr, stream);
  } catch (const EVLRException&) {
    return nullptr;
  }
  return result;
}

void FuzzOne(const uint8_t* data, size_t size) {
  static vlr::TMemoryManagerUsage usage;
  vlr::TVLRMemoryManager memory(kRowMemory);
  vlr::TVLRTemporaryDatabaseData database;
  TMemoryStream input;
  FuzzFill(input, data, size);
  TVLRTemporaryTableData* table = Load(database, memory, input);
  if (table == nullptr) return;
  const TContent content = ReadContent(*table);

  TMemoryStream saved;
  table->SaveTableToStream(saved, vlr::acaNone, 0, 0, true);
  saved.SetPosition(0);
  TVLRTemporaryTableData* again = Load(database, memory, saved);
  VLR_FUZZ_CHECK(again != nullptr);
  VLR_FUZZ_CHECK(saved.GetPosition() == saved.Size());
  VLR_FUZZ_CHECK(ReadContent(*again) == content);
}

// ---- seeds: streams spelt out from their parts ----

// One BLOB entry of the value, stored as the field's algorithm stores it.
void AppendEntry(std::vector<uint8_t>& blob_file, const std::string& value, vlr::TVLRCompressionAlgorithm algorithm) {
  vlr::TVLRMemoryStream chain;
  vlr::TVLRBLOBDescriptor descriptor;
  descriptor.BlockSize = 16;
  descriptor.CompressionAlgorithm = algorithm;
  descriptor.CompressionMode = algorithm == vlr::acaNone ? 0 : 1;
  vlr::TVLRCompressedBLOBStream stream(chain, descriptor, true, false);
  stream.Write(value.data(), static_cast<int32_t>(value.size()));
  uint8_t header[vlr::kTemporaryBLOBEntryHeaderSize];
  vlr::PutLE<int32_t>(header, static_cast<int32_t>(stream.BLOBDescriptor().NumBlocks));
  vlr::PutLE<int64_t>(header + 4, stream.BLOBDescriptor().UncompressedSize);
  vlr::PutLE<int64_t>(header + 12, chain.GetSize());
  blob_file.insert(blob_file.end(), header, header + sizeof(header));
  const auto* bytes = static_cast<const uint8_t*>(chain.Buffer());
  blob_file.insert(blob_file.end(), bytes, bytes + chain.GetSize());
}

std::vector<uint8_t> TableStream(int32_t rows, bool with_index, vlr::TVLRCompressionAlgorithm algorithm) {
  vlr::TVLRFieldDefs fields;
  fields.AddCreated()->SetName(u"ID");
  fields.GetDef(0)->SetFieldDefDataType(vlr::aftInteger, 0);
  fields.AddCreated()->SetName(u"DATA");
  fields.GetDef(1)->SetFieldDefDataType(vlr::aftBlob, 0);
  fields.GetDef(1)->SetBLOBBlockSize(16);
  fields.GetDef(1)->SetBLOBCompressionAlgorithm(algorithm);
  fields.RecalcFieldOffsets();
  vlr::TVLRIndexDefs indexes;
  if (with_index) {
    auto index = std::make_unique<vlr::TVLRIndexDef>();
    index->SetName(u"BY_ID");
    index->SetUnique(true);
    index->SetColumnCount(1);
    index->GetIndexColumn(0).SetFieldName(u"ID");
    indexes.Add(std::move(index));
  }
  const int32_t record_size = fields.GetDef(1)->MemoryOffset() + fields.GetDef(1)->MemoryDataSize();
  vlr::TVLRTemporaryRecordManager records(record_size, vlr::kTemporaryRecordsPerPage, 4);
  std::vector<uint8_t> blob_file;
  for (int32_t n = 0; n < rows; ++n) {
    std::vector<uint8_t> row(static_cast<size_t>(record_size), 0);
    vlr::SetFieldNull(row.data(), 0, false);
    vlr::PutLE<int32_t>(row.data() + fields.GetDef(0)->MemoryOffset(), n);
    vlr::SetFieldNull(row.data(), 1, n % 2 == 0);
    if (n % 2 != 0) {
      vlr::PutLE<int64_t>(row.data() + fields.GetDef(1)->MemoryOffset(), static_cast<int64_t>(blob_file.size()));
      AppendEntry(blob_file, std::string(static_cast<size_t>(n * 7), static_cast<char>('a' + n)), algorithm);
    }
    vlr::TVLRRecordID record_id;
    records.AddRecord(row.data(), record_id, 0);
  }
  TMemoryStream stream;
  fields.SetEngineVersion(vlr::kVLREngineVersion);
  fields.SaveToStream(stream);
  indexes.SaveToStream(stream);
  vlr::TVLRTemporaryPageManager pages;
  pages.SaveToStream(stream);
  records.SaveToStream(stream);
  uint8_t size[8];
  vlr::PutLE<int64_t>(size, static_cast<int64_t>(blob_file.size()));
  stream.WriteBuffer(size, 8);
  if (!blob_file.empty()) stream.WriteBuffer(blob_file.data(), static_cast<int32_t>(blob_file.size()));
  return FuzzBytes(stream);
}

std::vector<TFuzzSeed> Seeds() {
  static vlr::TMemoryManagerUsage usage;
  return {
      {"empty", TableStream(0, false, vlr::acaNone)},
      {"rows-raw-blobs", TableStream(9, false, vlr::acaNone)},
      {"rows-zlib-blobs-index", TableStream(9, true, vlr::acaZLIB)},
  };
}

}  // namespace temporary_table_stream_fuzzer

VLR_FUZZ_TARGET(temporary_table_stream, temporary_table_stream_fuzzer::FuzzOne, temporary_table_stream_fuzzer::Seeds)
