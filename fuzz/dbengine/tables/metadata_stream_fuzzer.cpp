// Feeds arbitrary bytes to the metadata readers. Input: byte 0 picks the
// version the field definitions are read with (odd: 2.0, before the varchar
// compression items; even: 6.0); the rest is read once as a table's
// metadata (field, index and constraint definitions in a row) and once as a
// view-definition stream. The readers may raise only EVLRException.
// Whatever they read (also the part of a stream read before a failure)
// saves, and reading that save back and saving again gives the same bytes.
// Loaded fields are laid out, and a record built from their defaults is
// read back field by field.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/tables/vlr_constraint_def.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_field_def.h"
#include "dbengine/tables/vlr_index_def.h"
#include "dbengine/tables/vlr_view_def.h"
#include "fuzz/fuzz_target.h"

namespace metadata_stream_fuzzer {

using vlr::EVLRException;

// Records larger than this are not built.
constexpr int32_t kMaxRecord = 1 << 20;

struct TMetadata {
  vlr::TVLRFieldDefs Fields;
  vlr::TVLRIndexDefs Indexes;
  vlr::TVLRConstraintDefs Constraints;

  explicit TMetadata(double version) { Fields.SetEngineVersion(version); }
  // Reads as far as the stream allows.
  void Load(TStream& stream) {
    try {
      Fields.LoadFromStream(stream);
      Indexes.LoadFromStream(stream);
      Constraints.LoadFromStream(stream);
    } catch (const EVLRException&) {
    }
  }
  std::vector<uint8_t> Save() const {
    TMemoryStream stream;
    Fields.SaveToStream(stream);
    Indexes.SaveToStream(stream);
    Constraints.SaveToStream(stream);
    return FuzzBytes(stream);
  }
};

template <class Defs>
std::vector<uint8_t> SaveOf(const Defs& defs) {
  TMemoryStream stream;
  defs.SaveToStream(stream);
  return FuzzBytes(stream);
}

// Builds a record from the fields' defaults and reads every field back.
void ExerciseRecord(vlr::TVLRFieldDefs& fields) {
  try {
    fields.RecalcFieldOffsets();
    if (fields.GetMemoryRecordBufferSize() > kMaxRecord) return;
  } catch (const EVLRException&) {
    return;
  }
  const auto size = static_cast<size_t>(fields.GetMemoryRecordBufferSize());
  std::vector<uint8_t> record(size + 1, 0x5A);
  std::vector<uint8_t> out(size + 1);
  fields.ApplyDefaultValuesToRecordBuffer(record.data());
  for (int32_t i = 0; i < fields.Count(); ++i) {
    vlr::GetFieldDataFromRecordBuffer(i, fields, out.data(), record.data());
  }
}

void FuzzOne(const uint8_t* data, size_t size) {
  static vlr::TMemoryManagerUsage memory;
  if (size == 0) return;
  const double version = (data[0] & 1) != 0 ? 2.0 : vlr::kVLREngineVersion;
  TMemoryStream input;
  FuzzFill(input, data + 1, size - 1);

  TMetadata metadata(version);
  metadata.Load(input);
  const std::vector<uint8_t> first = metadata.Save();
  TMetadata again(version);
  TMemoryStream saved;
  FuzzFill(saved, first.data(), first.size());
  again.Load(saved);
  VLR_FUZZ_CHECK(saved.GetPosition() == saved.GetSize());
  VLR_FUZZ_CHECK(again.Save() == first);
  ExerciseRecord(metadata.Fields);

  input.SetPosition(0);
  vlr::TVLRViewDefs views;
  try {
    views.LoadFromStream(input);
  } catch (const EVLRException&) {
  }
  const std::vector<uint8_t> first_views = SaveOf(views);
  TMemoryStream saved_views;
  FuzzFill(saved_views, first_views.data(), first_views.size());
  vlr::TVLRViewDefs views_again;
  views_again.LoadFromStream(saved_views);
  VLR_FUZZ_CHECK(SaveOf(views_again) == first_views);
}

std::vector<TFuzzSeed> Seeds() {
  static vlr::TMemoryManagerUsage memory;
  TMetadata table(vlr::kVLREngineVersion);
  vlr::TVLRFieldDef* id = table.Fields.AddCreated();
  id->SetName(u"ID");
  id->SetFieldDefDataType(vlr::aftAutoInc, 0);
  vlr::TVLRFieldDef* name = table.Fields.AddCreated();
  name->SetName(u"Name");
  name->SetFieldDefDataType(vlr::aftString, 20);
  name->DefaultValue().SetAsString("none");
  vlr::TVLRFieldDef* data = table.Fields.AddCreated();
  data->SetName(u"Data");
  data->SetFieldDefDataType(vlr::aftBlob, 0);
  data->SetBLOBCompressionAlgorithm(vlr::acaZLIB);
  vlr::TVLRIndexDef* index = table.Indexes.AddCreated();
  index->SetName(u"idx");
  index->SetColumnCount(1);
  index->GetIndexColumn(0).SetFieldName(u"Name");
  table.Constraints.AddPK()->Columns = {{u"ID", 1}};
  table.Constraints.AddNotNull()->SetNames(u"Name");
  table.Constraints.AddCheck()->MinValue().SetAsInteger(0);
  table.Constraints.AddFK()->Columns = {{u"Name", 2}};
  table.Constraints.AddFKAction()->SetReferencedTableName(u"Child");
  std::vector<uint8_t> metadata_seed{0};
  const std::vector<uint8_t> saved = table.Save();
  metadata_seed.insert(metadata_seed.end(), saved.begin(), saved.end());

  vlr::TVLRViewDefs views;
  auto view = std::make_unique<vlr::TVLRViewDef>();
  view->SetName(u"v");
  view->SetSelectStatement(u"SELECT Name FROM T");
  view->AddChild(u"T");
  view->ColumnNames().Add(u"n");
  views.Add(std::move(view));
  std::vector<uint8_t> view_seed{1};
  const std::vector<uint8_t> saved_views = SaveOf(views);
  view_seed.insert(view_seed.end(), saved_views.begin(), saved_views.end());
  return {{"table", metadata_seed}, {"views", view_seed}};
}

}  // namespace metadata_stream_fuzzer

VLR_FUZZ_TARGET(metadata_stream, metadata_stream_fuzzer::FuzzOne, metadata_stream_fuzzer::Seeds)
