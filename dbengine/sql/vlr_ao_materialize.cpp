// TVLRAO: materialization into result tables. The rows an operator produces
// are copied into a table of the temporary database (or the named table of
// SELECT ... INTO): filtered, told apart for DISTINCT, cut by TOP, and put in
// ORDER BY order: sorted in memory when the order is over plain columns and
// nothing searches the result, else by an index on the result table.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <numeric>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dbengine/codecs/vlr_stream.h"
#include "dbengine/components/vlr_adv_field_def.h"
#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_local_cursor.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_ao.h"
#include "dbengine/sql/vlr_distinct_row_set.h"
#include "dbengine/sql/vlr_sort_runs.h"
#include "dbengine/sql/vlr_sql_messages.h"
#include "dbengine/tables/temporary/vlr_temporary_record_manager.h"
#include "dbengine/tables/temporary/vlr_temporary_table_data.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_field_data.h"
#include "dbengine/tables/vlr_field_def.h"
#include "platform/db/database_error.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

namespace vlr {

namespace vlr_ao_materialize {

// An auto-increment column of a result holds plain numbers of its type.
TVLRAdvancedFieldType PlainFieldType(TVLRAdvancedFieldType type) {
  if (!IsAutoIncAdvancedFieldType(type)) return type;
  const TVLRBaseFieldType base = AdvancedFieldTypeToBaseFieldType(type);
  for (const TSQLFieldType& row : SQLFieldTypes) {
    if (row.BaseFieldType == base && !IsAutoIncAdvancedFieldType(row.AdvancedFieldType)) return row.AdvancedFieldType;
  }
  return type;
}

WideString JoinNames(const std::vector<WideString>& names) {
  WideString joined;
  for (const WideString& name : names) {
    if (!joined.empty()) joined += u";";
    joined += name;
  }
  return joined;
}

// One row's key of a single numeric column, encoded so that comparing
// (Class, Bits) gives the order the stored values have (CompareFieldData):
// NULL first, then the numbers, NaN after every number, -0 equal to 0.
struct TNumberKey {
  uint8_t Class = 0;
  uint64_t Bits = 0;
  size_t Row = 0;
};

enum class TNumberKind : uint8_t { None, Integer, Float };

TNumberKind NumberKindOf(TVLRBaseFieldType type) {
  switch (type) {
    case bftSignedInt8: case bftSignedInt16: case bftSignedInt32: case bftSignedInt64:
    case bftUnsignedInt8: case bftUnsignedInt16: case bftUnsignedInt32: case bftDate: case bftTime:
      return TNumberKind::Integer;
    case bftSingle: case bftDouble: case bftCurrency:
      return TNumberKind::Float;
    default:
      return TNumberKind::None;
  }
}

template <class T>
T ReadValue(const TVLRVariant& value) {
  T v{};
  const int32_t n = std::min<int32_t>(static_cast<int32_t>(sizeof(T)), value.DataSize());
  if (n > 0) std::memcpy(&v, value.PData(), static_cast<size_t>(n));
  return v;
}

constexpr uint64_t kSignBit = uint64_t{1} << 63;
constexpr uint8_t kNullClass = 0, kNumberClass = 1, kNaNClass = 2;

// Two's complement with the sign bit flipped orders as unsigned.
uint64_t IntegerBits(int64_t v) { return static_cast<uint64_t>(v) ^ kSignBit; }

// A non-NaN double's bits, made to order as unsigned: negatives inverted,
// the sign bit set on the others.
uint64_t FloatBits(double v) {
  if (v == 0) v = 0;  // -0 and 0
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits & kSignBit) != 0 ? ~bits : bits | kSignBit;
}

void ReadNumberKey(const TVLRVariant& value, TNumberKey& key) {
  key.Class = kNullClass;
  key.Bits = 0;
  if (value.IsNull()) return;
  key.Class = kNumberClass;
  double number = 0;
  switch (value.DataType()) {
    case bftSignedInt8: key.Bits = IntegerBits(ReadValue<int8_t>(value)); return;
    case bftSignedInt16: key.Bits = IntegerBits(ReadValue<int16_t>(value)); return;
    case bftSignedInt32: case bftDate: case bftTime: key.Bits = IntegerBits(ReadValue<int32_t>(value)); return;
    case bftSignedInt64: key.Bits = IntegerBits(ReadValue<int64_t>(value)); return;
    case bftUnsignedInt8: key.Bits = IntegerBits(ReadValue<uint8_t>(value)); return;
    case bftUnsignedInt16: key.Bits = IntegerBits(ReadValue<uint16_t>(value)); return;
    case bftUnsignedInt32: key.Bits = IntegerBits(ReadValue<uint32_t>(value)); return;
    case bftSingle: number = ReadValue<float>(value); break;
    default: number = ReadValue<double>(value); break;
  }
  if (std::isnan(number)) {
    key.Class = kNaNClass;
    return;
  }
  key.Bits = FloatBits(number);
}

// A column of an in-memory sort: its place in a row and its rules.
struct TSortKey {
  size_t Column;
  bool Descending;
  bool CaseInsensitive;
};

// The numeric kind shared by the column's non-NULL values (None when they
// are of no such kind or of several types).
TNumberKind ColumnNumberKind(const std::deque<TVLRVariant>& values, size_t count, size_t rows, size_t column) {
  TVLRBaseFieldType type = bftUnknown;
  for (size_t row = 0; row < rows; ++row) {
    const TVLRVariant& value = values[row * count + column];
    if (value.IsNull()) continue;
    if (type == bftUnknown) type = value.DataType();
    if (value.DataType() != type) return TNumberKind::None;
  }
  return NumberKindOf(type);
}

// Whether a's number key sorts before b's on key (equal: false).
bool NumberBefore(const TNumberKey& a, const TNumberKey& b, const TSortKey& key) {
  if (a.Class != b.Class) return (a.Class < b.Class) != key.Descending;
  if (a.Bits != b.Bits) return (a.Bits < b.Bits) != key.Descending;
  return false;
}

// Whether the values of row a sort before those of row b (equal: false);
// value(row, k) gives row's value of keys[k].
template <class TValueOf>
bool ValuesBefore(const std::vector<TSortKey>& keys, size_t a, size_t b, TValueOf value) {
  for (size_t k = 0; k < keys.size(); ++k) {
    const TVLRCompareResult result = value(a, k).Compare(value(b, k), false, keys[k].CaseInsensitive, false);
    if (result == cmprEqual) continue;
    return (result == cmprLower) != keys[k].Descending;
  }
  return false;
}

std::atomic<int64_t> gNumberKeyComparisons{0};
std::atomic<int64_t> gValuesThroughVariant{0};
std::atomic<int64_t> gResultFirstMoves{0};

// The result dataset reads its rows anew from the first.
void ShowFirstRow(TVLRTable& table) {
  gResultFirstMoves.fetch_add(1, std::memory_order_relaxed);
  table.First();
}

// A base type whose record bytes a value takes and gives back unchanged:
// numbers, dates and times, logical and currency (not text, bytes or BLOBs).
constexpr bool IsPlainBaseType(TVLRBaseFieldType type) {
  return (type >= bftSignedInt8 && type <= bftDateTime) || type == bftLogical || type == bftCurrency;
}

// The terminator a text base type's field ends with, written as zeros
// behind the text whatever the value holds there (0 for the others).
constexpr int32_t TextTerminatorSize(TVLRBaseFieldType type) {
  return type == bftChar || type == bftVarchar ? 1 : type == bftWideChar || type == bftWideVarchar ? 2 : 0;
}

// Below this many rows a comparison sort costs less than the passes of a
// radix sort, whose counts alone are 9 x 256.
constexpr size_t kRadixSortFrom = 256;

// Digit position (0-7: the bytes of Bits from the lowest, 8: Class) of a
// number key, inverted for a descending order.
uint8_t NumberDigit(const TNumberKey& number, size_t position, bool descending) {
  const uint8_t digit = position < 8 ? static_cast<uint8_t>(number.Bits >> (8 * position)) : number.Class;
  return descending ? static_cast<uint8_t>(~digit) : digit;
}

// A stable sort by (Class, Bits), a pass per digit position from the
// lowest, skipping the positions where every key has the same digit (most
// of them for integers of a narrow range).
void RadixSortNumbers(std::vector<TNumberKey>& numbers, bool descending) {
  constexpr size_t kPositions = 9;
  std::array<std::array<size_t, 256>, kPositions> counts{};
  for (const TNumberKey& number : numbers) {
    for (size_t p = 0; p < kPositions; ++p) ++counts[p][NumberDigit(number, p, descending)];
  }
  std::vector<TNumberKey> sorted(numbers.size());
  for (size_t p = 0; p < kPositions; ++p) {
    std::array<size_t, 256>& count = counts[p];
    if (count[NumberDigit(numbers[0], p, descending)] == numbers.size()) continue;
    size_t offset = 0;
    for (size_t& c : count) offset += std::exchange(c, offset);
    for (const TNumberKey& number : numbers) sorted[count[NumberDigit(number, p, descending)]++] = number;
    numbers.swap(sorted);
  }
}

// The rows of the number keys in the order of key; equal keys go by
// arrival, the row number making the order total.
// REQUIRES: numbers in Row order.
std::vector<size_t> NumberOrder(std::vector<TNumberKey>& numbers, const TSortKey& key) {
  if (numbers.size() >= kRadixSortFrom) {
    RadixSortNumbers(numbers, key.Descending);
  } else {
    int64_t comparisons = 0;
    std::sort(numbers.begin(), numbers.end(), [&](const TNumberKey& a, const TNumberKey& b) {
      ++comparisons;
      if (NumberBefore(a, b, key)) return true;
      return !NumberBefore(b, a, key) && a.Row < b.Row;
    });
    gNumberKeyComparisons.fetch_add(comparisons, std::memory_order_relaxed);
  }
  std::vector<size_t> order(numbers.size());
  for (size_t i = 0; i < numbers.size(); ++i) order[i] = numbers[i].Row;
  return order;
}

// The row numbers (rows of count values each) in the order an index over
// keys gives: NULL first ascending, last descending; equal keys keep their
// arrival order.
std::vector<size_t> SortedRowOrder(const std::deque<TVLRVariant>& values, size_t count, size_t rows,
                                   const std::vector<TSortKey>& keys) {
  std::vector<size_t> order(rows);
  std::iota(order.begin(), order.end(), size_t{0});
  const TNumberKind kind =
      keys.size() == 1 ? ColumnNumberKind(values, count, rows, keys[0].Column) : TNumberKind::None;
  if (kind != TNumberKind::None) {
    // One numeric column, the common case: keys read once, compared natively.
    const TSortKey& key = keys[0];
    std::vector<TNumberKey> numbers;
    numbers.reserve(rows);
    for (size_t row = 0; row < rows; ++row) {
      TNumberKey& number = numbers.emplace_back();
      ReadNumberKey(values[row * count + key.Column], number);
      number.Row = row;
    }
    return NumberOrder(numbers, key);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return ValuesBefore(keys, a, b,
                        [&](size_t row, size_t k) -> const TVLRVariant& { return values[row * count + keys[k].Column]; });
  });
  return order;
}

// The result index's columns as keys over the output's columns.
std::vector<TSortKey> SortKeysOf(const std::vector<TVLRResultIndexColumn>& columns, const TVLRIntegerArray& output) {
  std::vector<TSortKey> keys;
  for (const TVLRResultIndexColumn& column : columns) {
    keys.push_back({static_cast<size_t>(output.IndexOf(column.LinkNo)), column.Descending, column.CaseInsensitive});
  }
  return keys;
}

// The memory a kept row takes while its run is sorted, beside its image:
// its number key and its place in the order for one numeric key, else its
// key values (with their share of the deque's blocks), its place in the
// order and in the stable sort's buffer.
size_t SortOverheadPerRow(size_t keys, bool number_key) {
  if (number_key) return sizeof(TNumberKey) + sizeof(size_t);
  return keys * (sizeof(TVLRVariant) + sizeof(void*)) + 2 * sizeof(size_t);
}

// The order of record images' keys, read through cursor, as SortedRowOrder
// gives it: the merge of runs each sorted by it.
class TImageKeyOrder : public IVLRSortRunOrder {
 public:
  TImageKeyOrder(TVLRCursor& cursor, const std::vector<TSortKey>& keys, size_t runs)
      : FCursor(cursor), FKeys(keys), FHeads(runs) {
    // One numeric column sorted on its number keys: the merge compares
    // those too, so that both agree on every value (NaN, -0).
    FNumbers = keys.size() == 1 &&
               NumberKindOf(cursor.FieldDefs().GetDef(static_cast<int32_t>(keys[0].Column))->BaseFieldType()) !=
                   TNumberKind::None;
    for (THead& head : FHeads) head.Values = std::make_unique<TVLRVariant[]>(keys.size());
  }

  void SetHead(size_t run, const uint8_t* image) override {
    THead& head = FHeads[run];
    uint8_t* const current = FCursor.CurrentRecordBuffer();
    FCursor.SetCurrentRecordBuffer(const_cast<uint8_t*>(image));
    try {
      for (size_t k = 0; k < FKeys.size(); ++k) {
        FCursor.GetFieldValue(head.Values[k], static_cast<int32_t>(FKeys[k].Column), true, false);
      }
    } catch (...) {
      FCursor.SetCurrentRecordBuffer(current);
      throw;
    }
    FCursor.SetCurrentRecordBuffer(current);
    if (FNumbers) ReadNumberKey(head.Values[0], head.Number);
  }

  bool HeadBefore(size_t a, size_t b) override {
    if (FNumbers) return NumberBefore(FHeads[a].Number, FHeads[b].Number, FKeys[0]);
    return ValuesBefore(FKeys, a, b, [this](size_t run, size_t k) -> const TVLRVariant& { return FHeads[run].Values[k]; });
  }

 private:
  struct THead {
    std::unique_ptr<TVLRVariant[]> Values;
    TNumberKey Number;
  };

  TVLRCursor& FCursor;
  const std::vector<TSortKey>& FKeys;
  bool FNumbers = false;
  std::vector<THead> FHeads;
};

}  // namespace vlr_ao_materialize

int64_t TVLRAO::NumberKeyComparisons() { return vlr_ao_materialize::gNumberKeyComparisons.load(); }

int64_t TVLRAO::ResultValuesThroughVariant() { return vlr_ao_materialize::gValuesThroughVariant.load(); }

int64_t TVLRAO::ResultFirstMoveCount() { return vlr_ao_materialize::gResultFirstMoves.load(); }

// Appends rows to a fresh result table. Where nothing observes the insert
// (a temporary table without BLOB columns or insert handlers), a row goes
// straight through the cursor as a record image of its own: the dataset's
// insert protocol (buffer window, states, data events) adds nothing there
// but time. Rows to be sorted first may be kept as such images (Keep) and
// posted in their order (PostSorted); kept rows past the sort's memory bound
// are sorted and written out as a run to a temporary file, and the runs are
// merged as they are posted. The bound holds everything the sort keeps: the
// images, their keys and order and the run file's write buffer while rows
// are kept; the merge's read buffers and the result table's rows in memory
// while runs are merged. A row the cursor refuses raises what the
// dataset's Post raises. Done() leaves the dataset on the first row, in step
// with its cursor.
class TVLRResultRowWriter {
 public:
  // image: the room of a row's record image, kept by the caller for its
  // next fill.
  TVLRResultRowWriter(TVLRTable& table, std::vector<uint8_t>& image)
      : FTable(table), FCursor(table.Handle()), FBuffer(image) {
    FDirect = FCursor != nullptr && FCursor->Temporary() && !table.IsBeforeInsertRecordAssigned() &&
              !table.IsAfterInsertRecordAssigned() && FCursor->FieldDefs().Count() == FCursor->VisibleFieldDefs().Count();
    for (int32_t i = 0; FDirect && i < FCursor->FieldDefs().Count(); ++i) {
      if (IsBLOBBaseFieldType(FCursor->FieldDefs().GetDef(i)->BaseFieldType())) FDirect = false;
    }
    if (FDirect) FStride = static_cast<size_t>(FCursor->RecordBufferSize());
  }
  ~TVLRResultRowWriter() {
    if (FThroughVariant > 0) {
      vlr_ao_materialize::gValuesThroughVariant.fetch_add(FThroughVariant, std::memory_order_relaxed);
    }
  }
  TVLRResultRowWriter(const TVLRResultRowWriter&) = delete;
  TVLRResultRowWriter& operator=(const TVLRResultRowWriter&) = delete;

  bool Direct() const { return FDirect; }

  // Output columns copied straight into the record images (see
  // TVLRStraightColumn), by output column number; the others go through
  // value_of. REQUIRES: columns outlives the writer.
  void SetStraightColumns(const std::vector<TVLRStraightColumn>& columns) { FStraight = &columns; }

  // value_of(i) gives column i's value of the row; it may be asked twice
  // and its value converted in place.
  template <class TValueOf>
  void Append(int32_t count, TValueOf value_of) {
    if (FDirect) {
      FBuffer.resize(FStride);
      FillImage(FBuffer.data(), count, value_of);
      Post(FBuffer.data());
      return;
    }
    FThroughVariant += count;
    FTable.Append();
    for (int32_t i = 0; i < count; ++i) FTable.SetFieldValue(value_of(i), i, true);
    FTable.Post();
  }

  // REQUIRES: Direct(). Kept rows are sorted on keys (columns of the
  // image) in at most memory_bound bytes.
  void SortBy(const std::vector<vlr_ao_materialize::TSortKey>& keys, int64_t memory_bound) {
    FSortKeys = keys;
    FSortMemory = std::max<int64_t>(memory_bound, 0);
    const auto bound = static_cast<size_t>(FSortMemory);
    FWriteBytes = std::min(kWriteBytes, bound / 16);
    FBlockRows = std::max<size_t>(1, std::min(kBlockBytes, bound / 16) / FStride);
    // The write buffer, the run file's block cache and a block not yet full.
    const size_t kept_bound = bound - std::min(bound, FWriteBytes + kFileCacheBytes + FBlockRows * FStride);
    const size_t row_bytes = FStride + vlr_ao_materialize::SortOverheadPerRow(keys.size(), NumberKeyed());
    FRunRows = std::max<size_t>(1, kept_bound / row_bytes);
  }

  // REQUIRES: SortBy. The row as a record image, posted by PostSorted.
  template <class TValueOf>
  void Keep(int32_t count, TValueOf value_of) {
    if (FKeptRows == FKeptBlocks.size() * FBlockRows) {
      FKeptBlocks.push_back(std::make_unique_for_overwrite<uint8_t[]>(FBlockRows * FStride));
    }
    FillImage(KeptImage(FKeptRows), count, value_of);
    if (++FKeptRows >= FRunRows) SpillKept();
  }

  // Every kept row posted in the order of the sort's keys; equal keys keep
  // their arrival order.
  void PostSorted() {
    if (FRuns == nullptr) {
      for (const size_t row : KeptOrder()) Post(KeptImage(row));
      ForgetKept();
      return;
    }
    SpillKept();
    ForgetKept();
    vlr_ao_materialize::TImageKeyOrder order(*FCursor, FSortKeys, FRuns->RunCount());
    // The merge's buffers, the block caches of the run file and the
    // result's record file and the rows the result keeps in memory share
    // the bound; the result's other rows go to its record file.
    const int64_t merge_memory = std::min(FSortMemory / 8, kMergeMemory);
    // A 64th is left to the allocator's rounding and the statement's own
    // objects.
    if (TVLRTemporaryRecordManager* rows = ResultRecordManager()) {
      rows->SetRowMemoryBound(FSortMemory - FSortMemory / 64 - merge_memory - 2 * static_cast<int64_t>(kFileCacheBytes));
    }
    FRuns->Merge(merge_memory, order, [this](uint8_t* image) { Post(image); });
    FRuns.reset();
  }

  // show_anew: the dataset moves to the first row even without rows
  // appended straight (its buffers hold rows the table no longer has).
  void Done(bool show_anew) {
    if (FAppendedDirect || show_anew) vlr_ao_materialize::ShowFirstRow(FTable);
    FAppendedDirect = false;
  }

 private:
  struct TRestoreCurrent {
    TVLRCursor& Cursor;
    uint8_t* Buffer;
    ~TRestoreCurrent() { Cursor.SetCurrentRecordBuffer(Buffer); }
  };

  size_t KeptRows() const { return FKeptRows; }

  uint8_t* KeptImage(size_t row) { return FKeptBlocks[row / FBlockRows].get() + (row % FBlockRows) * FStride; }

  // The row store of the result table, when it is a temporary table's.
  TVLRTemporaryRecordManager* ResultRecordManager() const {
    auto* cursor = dynamic_cast<TVLRLocalCursor*>(FCursor);
    auto* data = cursor == nullptr ? nullptr : dynamic_cast<TVLRTemporaryTableData*>(cursor->TableData());
    return data == nullptr ? nullptr : data->TemporaryRecordManager();
  }

  // The kept rows' numbers in sort order; their keys are read in place.
  std::vector<size_t> KeptOrder() {
    using namespace vlr_ao_materialize;
    const size_t kept = KeptRows();
    if (std::optional<std::vector<size_t>> order = KeptNumberOrder()) return *std::move(order);
    std::deque<TVLRVariant> key_values;
    {
      const TRestoreCurrent restore{*FCursor, FCursor->CurrentRecordBuffer()};
      for (size_t row = 0; row < kept; ++row) {
        FCursor->SetCurrentRecordBuffer(KeptImage(row));
        for (const TSortKey& key : FSortKeys) {
          FCursor->GetFieldValue(key_values.emplace_back(), static_cast<int32_t>(key.Column), true, false);
        }
      }
    }
    std::vector<TSortKey> key_columns = FSortKeys;
    for (size_t k = 0; k < key_columns.size(); ++k) key_columns[k].Column = k;
    return SortedRowOrder(key_values, key_columns.size(), kept, key_columns);
  }

  // Whether the sort has one key, of a numeric column.
  bool NumberKeyed() const {
    using namespace vlr_ao_materialize;
    return FSortKeys.size() == 1 &&
           NumberKindOf(FCursor->FieldDefs().GetDef(static_cast<int32_t>(FSortKeys[0].Column))->BaseFieldType()) !=
               TNumberKind::None;
  }

  // One numeric key column: the kept rows' order from their number keys,
  // read through one value; none when the values are not all of one type.
  std::optional<std::vector<size_t>> KeptNumberOrder() {
    using namespace vlr_ao_materialize;
    if (!NumberKeyed()) return std::nullopt;
    const auto column = static_cast<int32_t>(FSortKeys[0].Column);
    const size_t kept = KeptRows();
    std::vector<TNumberKey> numbers;
    numbers.reserve(kept);
    TVLRVariant value;
    TVLRBaseFieldType type = bftUnknown;
    const TRestoreCurrent restore{*FCursor, FCursor->CurrentRecordBuffer()};
    for (size_t row = 0; row < kept; ++row) {
      FCursor->SetCurrentRecordBuffer(KeptImage(row));
      FCursor->GetFieldValue(value, column, true, false);
      if (!value.IsNull()) {
        if (type == bftUnknown) type = value.DataType();
        if (value.DataType() != type) return std::nullopt;
      }
      TNumberKey& number = numbers.emplace_back();
      ReadNumberKey(value, number);
      number.Row = row;
    }
    if (type != bftUnknown && NumberKindOf(type) == TNumberKind::None) return std::nullopt;
    return NumberOrder(numbers, FSortKeys[0]);
  }

  // The kept rows, sorted, become the next run in the file.
  void SpillKept() {
    if (KeptRows() == 0) return;
    if (FRuns == nullptr) FRuns = std::make_unique<TVLRSortRuns>(FStride);
    FRuns->AddRun([this](size_t row) -> const uint8_t* { return KeptImage(row); }, KeptOrder(), FWriteBytes);
    FKeptRows = 0;
  }

  void ForgetKept() {
    FKeptBlocks.clear();
    FKeptRows = 0;
  }

  template <class TValueOf>
  void FillImage(uint8_t* image, int32_t count, TValueOf& value_of) {
    std::memset(image, 0, FStride);
    FCursor->InternalInitRecord(image, true);
    for (int32_t i = 0; i < count; ++i) {
      if (FStraight != nullptr && static_cast<size_t>(i) < FStraight->size() &&
          (*FStraight)[static_cast<size_t>(i)].Source != nullptr) {
        CopyStraight((*FStraight)[static_cast<size_t>(i)], i, image);
        continue;
      }
      ++FThroughVariant;
      FCursor->SetFieldValue(value_of(i), i, true, image);
    }
  }

  // As the source dataset's GetFieldValue and the cursor's SetFieldValue
  // would move the value: the same checks, the same bytes and NULL flag.
  static void CopyStraight(const TVLRStraightColumn& column, int32_t to, uint8_t* image) {
    const TRecordBuffer row = column.Source->ValueRecordBuffer();
    if (row == nullptr) {
      SetFieldNull(image, to, true);
      return;
    }
    TVLRCursor& source = *column.Source->Handle();
    source.SetCurrentRecordBuffer(row);
    source.CheckFieldRead(column.From);
    const bool is_null = IsFieldNull(row, column.From);
    SetFieldNull(image, to, is_null);
    if (is_null) return;
    uint8_t* const field = image + column.ToOffset;
    const auto text = static_cast<size_t>(column.Size - column.Terminator);
    std::memcpy(field, row + column.FromOffset, text);
    if (column.Terminator > 0) std::memset(field + text, 0, static_cast<size_t>(column.Terminator));
  }

  void Post(uint8_t* image) {
    TVLRCursor& cursor = *FCursor;
    const TRestoreCurrent restore{cursor, cursor.CurrentRecordBuffer()};
    cursor.SetCurrentRecordBuffer(image);
    FAppendedDirect = true;
    try {
      cursor.InternalPost(true);
    } catch (const std::exception& e) {
      DatabaseError(WideString(SErrorInsertingRecord) + ExceptionMessage(e), &FTable);
    }
    if (cursor.ErrorCode() == 0) return;
    DatabaseError(cursor.ErrorMessage().empty() ? Format(SCursorErrorCode, {cursor.ErrorCode()}) : cursor.ErrorMessage(),
                  &FTable);
  }

  TVLRTable& FTable;
  TVLRCursor* FCursor;
  bool FDirect = false;
  bool FAppendedDirect = false;
  // A record buffer's size: InternalPost writes the bookmark behind the image.
  size_t FStride = 0;
  std::vector<uint8_t>& FBuffer;
  // Kept rows, FStride bytes each, at most FRunRows of them, in blocks of
  // FBlockRows: growing never copies them.
  std::vector<std::unique_ptr<uint8_t[]>> FKeptBlocks;
  size_t FKeptRows = 0;
  size_t FBlockRows = 1;
  std::vector<vlr_ao_materialize::TSortKey> FSortKeys;
  static constexpr int64_t kMergeMemory = int64_t{8} * 1024 * 1024;
  static constexpr size_t kWriteBytes = size_t{1} << 20;
  static constexpr size_t kBlockBytes = size_t{256} << 10;
  static constexpr size_t kFileCacheBytes = kTemporaryBlockSize;
  int64_t FSortMemory = 0;
  size_t FWriteBytes = 0;
  size_t FRunRows = 1;
  // The runs written so far; null while every kept row is in memory.
  std::unique_ptr<TVLRSortRuns> FRuns;
  const std::vector<TVLRStraightColumn>* FStraight = nullptr;
  int64_t FThroughVariant = 0;
};

// ---- ORDER BY ----

int32_t TVLRAO::FindOrderByLink(const TVLRSortSpecification& item) {
  if (!item.ColumnName.empty()) {
    TVLRIntegerArray found(0, 16, 4096);
    if (FieldExists(item.ColumnName, item.TableName, !FIsAOGroupBy, &found, false) == 0 || found.ItemCount() == 0) {
      RaiseVLR(30195, SSqlOrderByColumnNotFound, {item.ColumnName});
    }
    return found.Items(0);
  }
  // Numbers count the output columns from 1; 0 names none of them.
  if (item.ColumnNumber < 1 || item.ColumnNumber > FResultFieldCount) {
    RaiseVLR(11666, SSqlInvalidOrderByFieldNumber, {item.ColumnNumber - 1, FResultFieldCount});
  }
  return FResultFieldsOrder.Items(item.ColumnNumber - 1);
}

void TVLRAO::SetOrderBy(const TVLRSortSpecifications& specifications, int32_t count, WideStringView index_name) {
  FActivateIndexAfterMaterialize = true;
  if (!index_name.empty()) {
    FResultIndexName = WideString(index_name);
    return;
  }
  FResultIndexWanted = true;
  FResultIndexColumns.clear();
  for (int32_t i = 0; i < count && i < static_cast<int32_t>(specifications.size()); ++i) {
    const TVLRSortSpecification& item = specifications[static_cast<size_t>(i)];
    const int32_t link_no = FindOrderByLink(item);
    AddOrderByField(link_no);
    TVLRResultIndexColumn column;
    column.LinkNo = link_no;
    column.Name = GetResultTableFieldName(link_no);
    column.Descending = item.Descending;
    column.CaseInsensitive = item.CaseInsensitive;
    FResultIndexColumns.push_back(std::move(column));
  }
}

void TVLRAO::OrderRowsByLinks(const TVLRIntegerArray& link_numbers) {
  FActivateIndexAfterMaterialize = true;
  FResultIndexWanted = true;
  FResultIndexColumns.clear();
  for (int32_t i = 0; i < link_numbers.ItemCount(); ++i) {
    const int32_t link_no = link_numbers.Items(i);
    MutableFieldLink(link_no).IsHidden = false;
    TVLRResultIndexColumn column;
    column.LinkNo = link_no;
    column.Name = GetResultTableFieldName(link_no);
    FResultIndexColumns.push_back(std::move(column));
  }
}

void TVLRAO::AddOrderByField(int32_t link_no) {
  TVLRFieldLink& link = MutableFieldLink(link_no);
  if (link.DisplayName.empty()) link.DisplayName = link.FieldName;
  if (FResultFieldsOrder.IsValueExists(link_no)) return;
  link.IsHidden = false;
  FResultFieldsOrder.Append(link_no);
}

WideString TVLRAO::GetResultTableFieldName(int32_t link_no) const {
  // The result table names its columns by their output names, aliases
  // included, so the index must too.
  const TVLRFieldLink& link = FieldLink(link_no);
  return link.DisplayName.empty() ? link.FieldName : link.DisplayName;
}

void TVLRAO::FreeResultIndexLists() {
  FResultIndexWanted = false;
  FResultIndexColumns.clear();
}

// ---- the fill ----

void TVLRAO::TakeVisibleLinksAsOutput() {
  for (int32_t i = 0; i < FieldCount(); ++i) {
    if (!FieldLink(i).IsHidden) FResultFieldsOrder.Append(i);
  }
  // An input of a join whose columns nobody reads still has rows to count.
  if (FResultFieldsOrder.ItemCount() == 0 && FieldCount() > 0) {
    MutableFieldLink(0).IsHidden = false;
    FResultFieldsOrder.Append(0);
  }
  FResultFieldCount = FResultFieldsOrder.ItemCount();
}

void TVLRAO::Materialize() {
  if (FIsMaterialized) return;
  try {
    PrepareMaterialization();
    CreateResultTable();
    FillResultTable();
    if (FParametrized && !FMaterializationDataSaved) SaveMaterializationData();
    CompleteMaterialization();
  } catch (...) {
    ReleaseMaterializationBuffers();
    throw;
  }
  ReleaseMaterializationBuffers();
}

bool TVLRAO::NeedsCopyToResultTable() const {
  // A named result is always filled through a temporary table: the named
  // table may be the one being read (SELECT * INTO t FROM t).
  return !FResultTableName.empty();
}

void TVLRAO::PrepareMaterialization() {
  if (FDistinctApplied) ChooseDistinctAlgorithm();
  if (FFieldValue == nullptr) FFieldValue = std::make_unique<TVLRVariant>();
  if (FResultFieldsOrder.ItemCount() == 0) TakeVisibleLinksAsOutput();
  FDistinctFieldValues.clear();
  if (FDistinctAlgorithm != adaNone) {
    for (int32_t i = 0; i < FResultFieldsOrder.ItemCount(); ++i) {
      FDistinctFieldValues.push_back(std::make_unique<TVLRVariant>());
    }
  }
  if (FDistinctAlgorithm == adaByRecordHash || FDistinctAlgorithm == adaBySourceIndex) {
    FDistinctRows = std::make_unique<TVLRDistinctRowSet>(FCaseInsensitive);
  }
  FCandidateNo = 0;
  FSortValues.clear();
  FSortInMemory = OrderInMemory();
  FTopApplied = IsTopSet();
  FTopInside = FTopApplied && !FResultIndexWanted;
  FApplyTopWillCopyToResultTable = NeedsCopyToResultTable();
}

std::unique_ptr<TVLRTable> TVLRAO::NewResultTable(bool named) const {
  auto table = std::make_unique<TVLRTable>();
  if (named) {
    table->SetInMemory(FResultInMemory);
    table->SetDatabaseName(FResultDatabaseName);
    table->SetTableName(FResultTableName);
  } else {
    table->SetInMemory(false);
    table->SetTemporary(true);
  }
  table->SetCaseInsensitive(FCaseInsensitive);
  return table;
}

void TVLRAO::CreateResultTable() {
  // A tree run again closed its last result already.
  if (FResultDataset != nullptr && FResultDataset->GetActive()) {
    FResultDataset->SetSQLFilter(nullptr);
    FResultDataset->Close();
  }
  const bool named = !FResultTableName.empty() && !FApplyTopWillCopyToResultTable;
  const bool indexed = FResultIndexWanted && !FResultIndexColumns.empty() && !FSortInMemory;
  // Only a plain temporary result of a tree that runs again is kept for
  // the next run: an index, a projection or a TOP copy would need undoing.
  FResultTableKeepable = FIsRootAO && FParametrized && FResultTableName.empty() && !indexed &&
                         !(FTopApplied && !FTopInside) &&
                         (FResultFieldCount == 0 || FResultFieldCount >= FResultFieldsOrder.ItemCount());
  if (FResultTableKeepable && KeptColumnsAskedAgain() && ReuseKeptResultTable(true)) return;
  // The list of the last table made or compared lends its room.
  std::vector<TVLRResultColumnDef>& columns = FResultColumnsAsked;
  columns.clear();
  columns.reserve(static_cast<size_t>(FResultFieldsOrder.ItemCount()));
  // The names taken so far, upper-cased as the definitions compare them,
  // once there are more than a few: a walk of the definitions per column
  // would take time quadratic in the columns.
  constexpr size_t kIndexedFrom = 16;
  std::unordered_set<WideString> taken;
  const auto is_taken = [&](const WideString& name) {
    if (columns.size() >= kIndexedFrom) return taken.count(UpperCaseWide(name)) > 0;
    return std::any_of(columns.begin(), columns.end(), [&](const TVLRResultColumnDef& column) {
      return SameNameWithoutCase(column.Name, name);
    });
  };
  for (int32_t i = 0; i < FResultFieldsOrder.ItemCount(); ++i) {
    const int32_t link_no = FResultFieldsOrder.Items(i);
    TVLRFieldLink& link = MutableFieldLink(link_no);
    const WideString base_name = link.DisplayName.empty() ? link.FieldName : link.DisplayName;
    WideString name = base_name;
    // A second column of one name is named after its table, a third and
    // later ones get a counter as well.
    for (int32_t clash = 0; is_taken(name); ++clash) {
      const WideString& table = link.TableAlias.empty() ? link.TableName : link.TableAlias;
      name = table + u"_" + base_name;
      if (clash > 0) (name += u'_') += IntToStr(clash);
    }
    if (name != base_name) {
      link.DisplayName = name;
      for (TVLRResultIndexColumn& column : FResultIndexColumns) {
        if (column.LinkNo == link_no) column.Name = name;
      }
    }
    if (columns.size() + 1 == kIndexedFrom) {
      for (const TVLRResultColumnDef& column : columns) taken.insert(UpperCaseWide(column.Name));
    }
    if (columns.size() + 1 >= kIndexedFrom) taken.insert(UpperCaseWide(name));
    columns.push_back({name, vlr_ao_materialize::PlainFieldType(link.FieldType), link.FieldSize,
                       link.BLOBCompressionAlgorithm, link.BLOBCompressionMode, link.BLOBBlockSize});
  }
  if (FResultTableKeepable && ReuseKeptResultTable(columns == FResultColumns)) return;
  if (FKeptResultDataset != nullptr) {
    FKeptResultDataset->SetSQLFilter(nullptr);
    FKeptResultDataset->Close();
    FKeptResultDataset.reset();
  }
  FResultDataset = NewResultTable(named);
  TVLRAdvFieldDefs& defs = FResultDataset->AdvFieldDefs();
  defs.Clear();
  for (const TVLRResultColumnDef& column : columns) {
    TVLRAdvFieldDef& def = defs.Add(column.Name, column.FieldType, column.FieldSize, false);
    def.BlobCompressionAlgorithm = static_cast<TCompressionAlgorithm>(column.BLOBCompressionAlgorithm);
    def.BlobCompressionMode = column.BLOBCompressionMode;
    if (column.BLOBBlockSize > 0) def.BlobBlockSize = column.BLOBBlockSize;
  }
  if (indexed) {
    std::vector<WideString> fields;
    std::vector<WideString> descending;
    std::vector<WideString> case_insensitive;
    for (const TVLRResultIndexColumn& column : FResultIndexColumns) {
      fields.push_back(column.Name);
      if (column.Descending) descending.push_back(column.Name);
      if (column.CaseInsensitive) case_insensitive.push_back(column.Name);
    }
    TIndexDefs& index_defs = FResultDataset->IndexDefs();
    index_defs.Clear();
    WideString index_name;
    do {
      index_name = u"TEMPORARY_TABLE_INDEX_" + AnsiToWide(GenerateUniqueName(""));
    } while (index_defs.IndexOf(index_name) >= 0);
    TIndexDef& index = index_defs.Add(index_name, vlr_ao_materialize::JoinNames(fields), {});
    index.DescFields = vlr_ao_materialize::JoinNames(descending);
    index.CaseInsFields = vlr_ao_materialize::JoinNames(case_insensitive);
  }
  FResultDataset->CreateTable();
  FResultDataset->Open();
  // A table that may be kept hands out its cursor with the same
  // definitions at the next run: the reader's dataset may keep its own.
  if (FResultTableKeepable && FResultDataset->Handle() != nullptr) FResultDataset->Handle()->StampAsHeldResult();
  FResultColumns.swap(columns);
}

bool TVLRAO::SetAsideResultTable() {
  FKeptResultDataset.reset();
  if (FResultDataset == nullptr || !FResultTableKeepable || !FResultDataset->GetActive()) return false;
  TVLRCursor* cursor = FResultDataset->Handle();
  // What a user of the result changed on its cursor beyond filters, ranges
  // and streams (a projection, an index) is not undone here: such a table
  // is made anew.
  if (cursor == nullptr || !cursor->Temporary() || dynamic_cast<TVLRLocalCursor*>(cursor) == nullptr ||
      cursor->ProjectionSet() || cursor->SettingProjection() || cursor->IsIndexApplied() ||
      cursor->VisibleFieldDefs().Count() != cursor->FieldDefs().Count()) {
    return false;
  }
  FKeptResultDataset = std::move(FResultDataset);
  return true;
}

bool TVLRAO::KeptColumnsAskedAgain() const {
  const int32_t count = FResultFieldsOrder.ItemCount();
  if (FKeptResultDataset == nullptr || FResultColumns.size() != static_cast<size_t>(count)) return false;
  // The kept names differ from one another as the naming of clashes left
  // them: outputs of those very names would be named so again.
  for (int32_t i = 0; i < count; ++i) {
    const TVLRFieldLink& link = FieldLink(FResultFieldsOrder.Items(i));
    const TVLRResultColumnDef& column = FResultColumns[static_cast<size_t>(i)];
    const WideString& name = link.DisplayName.empty() ? link.FieldName : link.DisplayName;
    if (name != column.Name || vlr_ao_materialize::PlainFieldType(link.FieldType) != column.FieldType ||
        link.FieldSize != column.FieldSize || link.BLOBCompressionAlgorithm != column.BLOBCompressionAlgorithm ||
        link.BLOBCompressionMode != column.BLOBCompressionMode || link.BLOBBlockSize != column.BLOBBlockSize) {
      return false;
    }
  }
  return true;
}

bool TVLRAO::ReuseKeptResultTable(bool same_columns) {
  std::unique_ptr<TVLRTable> table = std::move(FKeptResultDataset);
  if (table == nullptr) return false;
  if (!same_columns) {
    table->SetSQLFilter(nullptr);
    table->Close();
    return false;
  }
  auto& cursor = static_cast<TVLRLocalCursor&>(*table->Handle());
  // The cursor as a new one on a new table: no filter, range, stream, key
  // or edit buffer left by the last run's readers, the table's own buffer
  // geometry, writable for the fill, and no rows.
  table->SetSQLFilter(nullptr);
  cursor.DeactivateFilters();
  cursor.FilterRecord = nullptr;
  cursor.ResetRange();
  cursor.ClearBLOBStreams(false);
  cursor.SetKeyBuffer(nullptr);
  cursor.SetEditRecordBuffer(nullptr);
  cursor.Dataset = table.get();
  cursor.SetRecordBufferSize(cursor.CalculatedFieldsOffset());
  cursor.SetReadOnly(false);
  cursor.SetIsDesignMode(false);
  cursor.EmptyOpenTemporaryTable();
  // The dataset's buffers still hold the rows of the last run: the fill
  // has them go (see FillResultTable).
  FKeptRowsShown = true;
  FResultDataset = std::move(table);
  return true;
}

void TVLRAO::FillResultTable() {
  TVLRResultRowWriter writer(*FResultDataset, FResultRowImage);
  // A table kept from the last run: an append through the dataset needs
  // its buffers rid of the old rows first; a straight fill moves the
  // dataset to its first row at its end anyway.
  const bool old_rows_shown = std::exchange(FKeptRowsShown, false);
  if (old_rows_shown && !writer.Direct()) vlr_ao_materialize::ShowFirstRow(*FResultDataset);
  FRowWriter = &writer;
  struct TForgetWriter {
    TVLRResultRowWriter*& Writer;
    ~TForgetWriter() { Writer = nullptr; }
  } forget{FRowWriter};
  if (FSortInMemory && writer.Direct()) {
    writer.SortBy(vlr_ao_materialize::SortKeysOf(FResultIndexColumns, FResultFieldsOrder), SortMemoryBound());
  }
  // Under DISTINCT the row's values were read for the comparison: those
  // are written.
  if (writer.Direct() && FDistinctAlgorithm != adaByRecordHash && !FAllFieldsNull) {
    PlanStraightColumns();
    writer.SetStraightColumns(FStraightColumns);
  }
  int64_t appended = 0;
  First();
  while (!GetEof()) {
    if (FTopInside && FTopRowCount >= 0 && appended >= FTopRowCount) break;
    if (IsRecordAccepted() && AppendResultRecord()) {
      ++appended;
      if (FFirstRowDecides && !FTopApplied && !FApplyTopWillCopyToResultTable) break;
    }
    Next();
  }
  if (FSortInMemory) AppendSortedRows();
  writer.Done(old_rows_shown && writer.Direct());
}

bool TVLRAO::OrderInMemory() const {
  // An index a join or IN searches stays, as does a named one; a sub-query's
  // result is searched by key.
  if (!FResultIndexWanted || !FActivateIndexAfterMaterialize || FResultIndexColumns.empty() ||
      !FResultIndexName.empty() || FSubQuery) {
    return false;
  }
  // A plain column's value has its result column's type: it sorts as the
  // stored key would. A computed one may not.
  for (const TVLRResultIndexColumn& column : FResultIndexColumns) {
    if (column.LinkNo < 0 || column.LinkNo >= FieldCount()) return false;
    const TVLRFieldLink& link = FieldLink(column.LinkNo);
    if (link.Expr != nullptr || link.IsExpression || IsBLOBAdvancedFieldType(link.FieldType)) return false;
    if (FResultFieldsOrder.IndexOf(column.LinkNo) < 0) return false;
  }
  return true;
}

void TVLRAO::AppendSortedRows() {
  using namespace vlr_ao_materialize;
  if (FRowWriter->Direct()) {
    FRowWriter->PostSorted();
    return;
  }
  // Rows with BLOB values wait as values, all in memory.
  const size_t count = static_cast<size_t>(FResultFieldsOrder.ItemCount());
  const size_t rows = count == 0 ? 0 : FSortValues.size() / count;
  const std::vector<TSortKey> keys = SortKeysOf(FResultIndexColumns, FResultFieldsOrder);
  for (const size_t row : SortedRowOrder(FSortValues, count, rows, keys)) {
    FRowWriter->Append(static_cast<int32_t>(count),
                       [&](int32_t i) -> TVLRVariant& { return FSortValues[row * count + static_cast<size_t>(i)]; });
  }
  FSortValues.clear();
}

void TVLRAO::PlanStraightColumns() {
  const TVLRFieldDefs& written = FResultDataset->Handle()->FieldDefs();
  const int32_t count = std::min(FResultFieldsOrder.ItemCount(), written.Count());
  FStraightColumns.assign(static_cast<size_t>(count), TVLRStraightColumn{});
  for (int32_t i = 0; i < count; ++i) {
    // Only a link GetFieldValue reads from its dataset by the full field
    // number.
    const TVLRFieldLink& link = FieldLink(FResultFieldsOrder.Items(i));
    if (link.IsExpression || link.Dataset == nullptr || link.Dataset->Handle() == nullptr) continue;
    const TVLRFieldDefs& read = link.Dataset->Handle()->FieldDefs();
    if (link.FieldNo < 0 || link.FieldNo >= read.Count()) continue;
    const TVLRFieldDef& from = *read.GetDef(link.FieldNo);
    const TVLRFieldDef& to = *written.GetDef(i);
    const TVLRBaseFieldType type = from.BaseFieldType();
    // A text field too small for its terminator is written no text at all.
    const int32_t terminator = vlr_ao_materialize::TextTerminatorSize(type);
    if (type != to.BaseFieldType() || (!vlr_ao_materialize::IsPlainBaseType(type) && terminator == 0) ||
        IsBLOBAdvancedFieldType(from.AdvancedFieldType()) || from.MemoryDataSize() != to.MemoryDataSize() ||
        from.MemoryDataSize() < terminator) {
      continue;
    }
    FStraightColumns[static_cast<size_t>(i)] = {link.Dataset, link.FieldNo, from.MemoryOffset(), to.MemoryOffset(),
                                                from.MemoryDataSize(), terminator};
  }
}

// Column i of the row being appended: read for DISTINCT already, else now.
TVLRVariant* TVLRAO::ResultRowValue(int32_t i) {
  if (FDistinctAlgorithm == adaByRecordHash) return FDistinctFieldValues[static_cast<size_t>(i)].get();
  GetFieldValue(*FFieldValue, FResultFieldsOrder.Items(i), false, true);
  return FFieldValue.get();
}

bool TVLRAO::AppendResultRecord() {
  const int32_t count = FResultFieldsOrder.ItemCount();
  if (FDistinctAlgorithm == adaByRecordHash) {
    std::vector<const TVLRVariant*> values;
    for (int32_t i = 0; i < count; ++i) {
      TVLRVariant& value = *FDistinctFieldValues[static_cast<size_t>(i)];
      GetFieldValue(value, FResultFieldsOrder.Items(i), false, true);
      if (i < FResultFieldCount) values.push_back(&value);
    }
    // Only the visible columns decide: those added for ORDER BY do not.
    if (!FDistinctRows->Add(values)) return false;
  }
  if (FTopInside && FFirstRowNo >= 0) {
    ++FCandidateNo;
    if (FCandidateNo < FFirstRowNo) return false;
  }
  if (FSortInMemory && FRowWriter->Direct()) {
    FRowWriter->Keep(count, [this](int32_t i) -> TVLRVariant& { return *ResultRowValue(i); });
    return true;
  }
  if (FSortInMemory) {
    for (int32_t i = 0; i < count; ++i) FSortValues.emplace_back().Assign(ResultRowValue(i), true);
    return true;
  }
  FRowWriter->Append(count, [this](int32_t i) -> TVLRVariant& { return *ResultRowValue(i); });
  return true;
}

void TVLRAO::CompleteMaterialization() {
  if (FResultIndexWanted && FActivateIndexAfterMaterialize && !FResultIndexColumns.empty() && !FSortInMemory) {
    TIndexDefs& index_defs = FResultDataset->IndexDefs();
    index_defs.SetUpdated(false);
    index_defs.Update();
    if (index_defs.Count() != 1) RaiseVLR(11385, SSqlInvalidIndexCount, {index_defs.Count()});
    // A copy: choosing the index reads the definitions again.
    const WideString index_name = index_defs.Items(0).Name;
    FResultDataset->SetIndexName(index_name);
  }
  const int32_t output_count = FResultFieldsOrder.ItemCount();
  if (FResultFieldCount > 0 && FResultFieldCount < output_count) {
    TVLRWideStringList names(0, 100, 10);
    for (int32_t i = 0; i < FResultFieldCount; ++i) names.Add(GetResultFieldName(FResultFieldsOrder.Items(i)));
    FResultDataset->ApplyProjection(names, names);
  }
  if (FApplyTopWillCopyToResultTable) {
    if (!FTopApplied || FTopInside) {
      FFirstRowNo = 1;
      FTopRowCount = -1;
    }
    ReleaseSourcesBeforeCopy();
    CopyTopRows();
  } else if (FTopApplied && !FTopInside) {
    CopyTopRows();
  }
  FIsMaterialized = true;
  ReleaseChildren();
}

void TVLRAO::CopyTopRows() {
  std::unique_ptr<TVLRTable> target = NewResultTable(FApplyTopWillCopyToResultTable);
  TVLRCursor& source_cursor = *FResultDataset->Handle();
  const TVLRFieldDefs& visible = source_cursor.VisibleFieldDefs();
  TVLRAdvFieldDefs& defs = target->AdvFieldDefs();
  for (int32_t i = 0; i < visible.Count(); ++i) {
    const TVLRFieldDef& field = *visible.GetDef(i);
    TVLRAdvFieldDef& def = defs.Add(field.Name(), field.AdvancedFieldType(), field.FieldSize(), false);
    def.BlobCompressionAlgorithm = static_cast<TCompressionAlgorithm>(field.BLOBCompressionAlgorithm());
    def.BlobCompressionMode = field.BLOBCompressionMode();
    if (field.BLOBBlockSize() > 0) def.BlobBlockSize = field.BLOBBlockSize();
  }
  target->CreateTable();
  target->Open();
  int64_t row_no = 0;
  int64_t copied = 0;
  TVLRVariant value;
  for (FResultDataset->First(); !FResultDataset->Eof(); FResultDataset->Next()) {
    if (FTopRowCount >= 0 && copied >= FTopRowCount) break;
    if (++row_no < FFirstRowNo) continue;
    target->Append();
    for (int32_t i = 0; i < visible.Count(); ++i) {
      FResultDataset->GetFieldValue(value, i, false, false);
      target->SetFieldValue(value, i, true);
    }
    target->Post();
    ++copied;
  }
  FResultDataset->Close();
  FResultDataset = std::move(target);
  FResultDataset->First();
}

void TVLRAO::ReleaseSourcesBeforeCopy() {
  if (FLeftAO != nullptr) FLeftAO->ReleaseSourcesBeforeCopy();
  if (FRightAO != nullptr) FRightAO->ReleaseSourcesBeforeCopy();
}

void TVLRAO::ReleaseMaterializationBuffers() {
  FSortValues.clear();
  // A tree run again keeps the value object, its buffer freed.
  if (FParametrized && FFieldValue != nullptr) {
    FFieldValue->Clear(bftUnknown);
  } else {
    FFieldValue.reset();
  }
  FDistinctFieldValues.clear();
  FDistinctRows.reset();
  FStraightColumns.clear();
}

void TVLRAO::ReleaseChildren() {
  const bool repoint = !FIsRootAO || FSubQuery;
  FKeptExpressions.resize(FFieldLinks.size());
  int32_t repointed = 0;
  for (size_t i = 0; i < FFieldLinks.size(); ++i) {
    TVLRFieldLink& link = FFieldLinks[i];
    if (link.Expr != nullptr) {
      if (FParametrized) {
        FKeptExpressions[i] = std::move(link.Expr);
      } else {
        link.Expr.reset();
      }
    }
    if (repoint) {
      if (link.IsHidden) continue;
      const int32_t position = FResultFieldsOrder.IndexOf(static_cast<int32_t>(i));
      link.Dataset = FResultDataset.get();
      link.FieldNo = position >= 0 ? position : repointed;
      link.AO = nullptr;
      link.IsExpression = false;
      ++repointed;
    }
  }
  if (!FParametrized) {
    FLeftAO.reset();
    FRightAO.reset();
  }
}

}  // namespace vlr
