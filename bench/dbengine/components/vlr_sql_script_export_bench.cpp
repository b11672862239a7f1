// The SQL script export of a table beside a walk of the same rows through
// the same cursor that formats each value into one text (the numbers with
// to_chars, the date's parts, the text, the BLOB as MIME64), in pairs
// (paired_bench.h). The table is in memory: an integer, a 100-character
// text, a double, a date-time and a 1 KiB BLOB per row, at 10,000 and
// 100,000 rows (the time should grow linearly). Target: ratio <= 2.
//
//   ./build/release/bench/dbengine/components/dbengine_components_bench --benchmark_filter=Export
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/dbengine/codecs/paired_bench.h"
#include "bench/dbengine/components/vlr_components_bench_fixture.h"
#include "dbengine/components/vlr_local_cursor.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/foundation/vlr_date_time.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_variant.h"
#include "platform/rtl/datetime.h"
#include "tests/dbengine/components/support/vlr_container_database.h"

namespace vlr::bench {
namespace {

constexpr int32_t kBlobField = 4;

// A memory database "EXPORTBENCH" with table Rows of the given size.
class TExportTable {
 public:
  explicit TExportTable(int32_t rows) {
    FSession = components_test::NewMemorySession("EXPORTBENCH");
    FSession->SetConnected(true);
    TVLRFieldDefs fields;
    const std::pair<const char16_t*, TVLRAdvancedFieldType> columns[] = {
        {u"N", aftInteger}, {u"Name", aftString}, {u"X", aftDouble}, {u"At", aftDateTime}, {u"Data", aftBlob}};
    for (const auto& [name, type] : columns) {
      TVLRFieldDef& field = *fields.AddCreated();
      field.SetName(name);
      field.SetFieldDefDataType(type, type == aftString ? 100 : 0);
    }
    FSession->CreateCursor(u"Rows", false)->CreateTable(&fields, nullptr, nullptr);
    FTable = std::make_unique<components_test::TTableCursor>(*FSession, u"Rows");
    TVLRLocalCursor& cursor = FTable->Cursor();
    components_test::Bytes blob(1024);
    for (int32_t i = 0; i < rows; ++i) {
      std::memset(FTable->Buffer(), 0, static_cast<size_t>(cursor.RecordBufferSize()));
      cursor.InternalInitRecord(FTable->Buffer(), true);
      // A value of its own per field: setting a field converts the value
      // to the field's type in place.
      TVLRVariant number, name, x, at;
      number.SetAsInteger(i);
      cursor.SetFieldValue(number, 0, false, nullptr);
      name.SetAsString(std::string(100, static_cast<char>('a' + i % 26)));
      cursor.SetFieldValue(name, 1, false, nullptr);
      x.SetAsDouble(i / 7.0);
      cursor.SetFieldValue(x, 2, false, nullptr);
      at.SetAsTDateTime(40000 + i / 86.4);
      cursor.SetFieldValue(at, 3, false, nullptr);
      for (size_t b = 0; b < blob.size(); ++b) blob[b] = static_cast<uint8_t>(i * 31 + b);
      TVLRStream* stream = cursor.InternalCreateBlobStream(true, kBlobField, bomWrite);
      stream->WriteBuffer(blob.data(), static_cast<int32_t>(blob.size()));
      cursor.InternalCloseBLOB(kBlobField);
      cursor.InternalInsert();
      cursor.InternalPost(true);
      if (cursor.ErrorCode() != 0) throw std::runtime_error("insert failed");
    }
  }
  ~TExportTable() {
    FTable.reset();
    FSession->CreateCursor(u"Rows", false)->DeleteTable(false);
  }

  TVLRLocalCursor& Cursor() { return FTable->Cursor(); }

 private:
  std::unique_ptr<TVLRLocalSession> FSession;
  std::unique_ptr<components_test::TTableCursor> FTable;
};

void AppendNumber(WideString& text, double value) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
  for (const char* c = digits; c != end; ++c) text += static_cast<char16_t>(*c);
}

// Every value of every row into one text, as plainly as the values allow.
size_t WalkAndFormat(TVLRLocalCursor& cursor) {
  WideString text;
  TVLRVariant value;
  std::vector<uint8_t> blob;
  cursor.InternalFirst();
  while (cursor.GetRecordBuffer(grmNext) == grrOK) {
    cursor.GetFieldValue(value, 0, true, false);
    AppendNumber(text, value.GetAsInteger());
    cursor.GetFieldValue(value, 1, true, false);
    text += value.GetAsWideString();
    cursor.GetFieldValue(value, 2, true, false);
    AppendNumber(text, value.GetAsDouble());
    cursor.GetFieldValue(value, 3, true, false);
    const TVLRDateTime stamp = value.GetAsVLRDateTime();
    int year = 0, month = 0, day = 0;
    DecodeDate(VLRDateToDateTime(stamp.Date), year, month, day);
    for (int part : {month, day, year, stamp.Time}) AppendNumber(text, part);
    TVLRStream* stream = cursor.InternalCreateBlobStream(false, kBlobField, bomRead);
    blob.resize(static_cast<size_t>(stream->GetSize()));
    stream->SetPosition(0);
    stream->ReadBuffer(blob.data(), static_cast<int32_t>(blob.size()));
    cursor.InternalCloseBLOB(kBlobField);
    text += EncodeMIME64(blob.data(), static_cast<int32_t>(blob.size()));
  }
  return text.size();
}

void BM_ExportTableToSQL(benchmark::State& state) {
  // The program's one engine scope is the fixture's.
  components_bench::Fixture();
  const auto rows = static_cast<int32_t>(state.range(0));
  TExportTable table(rows);
  TVLRLocalCursor& cursor = table.Cursor();
  size_t exported = 0;
  size_t walked = 0;
  RunPair(
      state, static_cast<int64_t>(rows) * 1200,
      [&] { exported = cursor.ExportTableToSQL(false, false, false, false, true, true, false, false).size(); },
      [&] { walked = WalkAndFormat(cursor); });
  // Both walked every row: the script holds at least what the walk wrote.
  if (exported < walked) state.SkipWithError("the script is shorter than the values");
}
BENCHMARK(BM_ExportTableToSQL)->Arg(10000)->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vlr::bench
