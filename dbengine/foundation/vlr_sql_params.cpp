/*
 * Keeps named, typed parameters in an ordered list that can be copied, searched by name, turned
 * into a variant and back, streamed and hashed. A parameter's name changes through ReplaceName,
 * which wipes the old text and recomputes the CRC; the look-ups rely on that CRC matching the
 * name. The list owns its parameters, so a pointer from Items or AddCreated is good until that
 * parameter is replaced or the list is cleared. Two process-wide counters record look-ups and
 * copies.
 */
#include "vlr_sql_params.h"

#include <atomic>
#include <utility>

#include "platform/rtl/exception.h"
#include "platform/rtl/locale.h"
#include "vlr_container_messages.h"
#include "vlr_crc.h"
#include "vlr_exception.h"
#include "vlr_little_endian_internal.h"
#include "vlr_messages.h"
#include "vlr_stream_routines.h"
#include "vlr_utils.h"
#include "vlr_wipe_routines.h"

namespace vlr {

namespace {

constexpr uint32_t kParamsHashSeed = 0xF37ADE3B;
// CombineHashValues takes the index as a byte.
constexpr int32_t kMaxHashedParams = 256;

}  // namespace

TVLRSQLParam::~TVLRSQLParam() { WipeWideString(FName, false); }

void TVLRSQLParam::ReplaceName(WideString value) {
  // The wipe has to come before the move, which may release the old buffer with its text still in
  // it.
  WipeWideString(FName, false);
  FName = std::move(value);
  FNameCRC = WideStringCRC32(FName, true);
}

// The view is copied into its own string before ReplaceName wipes FName, so a view of this
// parameter's current name can be passed.
void TVLRSQLParam::SetName(WideStringView value) { ReplaceName(WideString(value)); }

void TVLRSQLParam::LoadFromStream(TStream& stream) {
  // The old name goes before anything is read: if reading the new one fails, the parameter is left
  // unnamed but with its old value.
  ReplaceName(WideString());
  WideString name;
  LoadWideStringFromStream(name, stream, 11191);
  ReplaceName(std::move(name));
  TVLRVariant::LoadFromStream(stream);
}

void TVLRSQLParam::SaveToStream(TStream& stream) const {
  SaveWideStringToStream(FName, stream, 11193);
  TVLRVariant::SaveToStream(stream);
}

void TVLRSQLParam::Assign(const TVLRVariant* source, bool copy_data_flag, bool assign_name) {
  TVLRVariant::Assign(source, copy_data_flag, assign_name);
  // A source that is a plain TVLRVariant has no name: the cast gives null and the current name
  // stays. An identical name is skipped, which saves a wipe, a copy and a CRC.
  const auto* param = dynamic_cast<const TVLRSQLParam*>(source);
  if (assign_name && param != nullptr && param != this && param->FName != FName) ReplaceName(param->FName);
}

void TVLRSQLParam::AssignParam(const TVLRSQLParam& source) {
  TVLRVariant::Assign(&source, true, true);
  if (&source != this && source.FName != FName) ReplaceName(source.FName);
}

void TVLRSQLParams::CheckIndex(int32_t index, int32_t code) const {
  if (index < 0 || index >= Count()) RaiseVLR(code, SInvalidListIndex, {index, Count()});
}

TVLRSQLParam& TVLRSQLParams::Items(int32_t index) const {
  CheckIndex(index, 11611);
  return *FParamList[static_cast<size_t>(index)];
}

void TVLRSQLParams::SetItems(int32_t index, std::unique_ptr<TVLRSQLParam> value) {
  CheckIndex(index, 11610);
  if (value == nullptr) RaiseVLR(12092, SNilPointerOccured);
  FParamList[static_cast<size_t>(index)] = std::move(value);
}

void TVLRSQLParams::Clear() { FParamList.clear(); }

TVLRSQLParam* TVLRSQLParams::AddCreated() {
  FParamList.push_back(std::make_unique<TVLRSQLParam>());
  return FParamList.back().get();
}

namespace {
// Relaxed order is enough for both counters: they are plain totals, and no other data is published
// through them.
std::atomic<int64_t> gNameLookups{0};
std::atomic<int64_t> gCopies{0};
}  // namespace

void TVLRSQLParams::Assign(const TVLRSQLParams* source) {
  if (source == nullptr) RaiseVLR(12092, SNilPointerOccured);
  if (source == this) return;
  gCopies.fetch_add(1, std::memory_order_relaxed);
  // A list of the same length is overwritten in place: a statement run
  // again copies its parameters into those of its last run.
  if (Count() != source->Count()) {
    // This destroys the old parameters, so pointers to them end here. With equal counts the
    // objects stay and only their contents change.
    Clear();
    while (Count() < source->Count()) AddCreated();
  }
  for (size_t i = 0; i < FParamList.size(); ++i) FParamList[i]->AssignParam(*source->FParamList[i]);
}

int32_t TVLRSQLParams::FindByNameCRC(uint32_t name_crc) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (FParamList[static_cast<size_t>(i)]->NameCRC() == name_crc) return i;
  }
  return -1;
}

int64_t TVLRSQLParams::NameLookupCount() { return gNameLookups.load(std::memory_order_relaxed); }

int64_t TVLRSQLParams::CopyCount() { return gCopies.load(std::memory_order_relaxed); }

int32_t TVLRSQLParams::GetParamIndexByName(WideStringView name) const {
  gNameLookups.fetch_add(1, std::memory_order_relaxed);
  // A name written as the parameter's is found without upper-casing either,
  // unless an earlier parameter's name has the same CRC.
  for (int32_t i = 0; i < Count(); ++i) {
    const TVLRSQLParam& param = *FParamList[static_cast<size_t>(i)];
    if (param.Name() != name) continue;
    // Names that differ only in case share a CRC, and the first of them must win. With parameters
    // "abc" and "ABC", a look-up of "ABC" matches index 1 exactly, but index 0 has the same CRC,
    // so the scan below decides and returns 0.
    bool earlier = false;
    for (int32_t j = 0; j < i && !earlier; ++j) earlier = FParamList[static_cast<size_t>(j)]->NameCRC() == param.NameCRC();
    if (!earlier) return i;
    break;
  }
  // The name is upper-cased once here, hence the CRC is taken without asking for upper-casing
  // again. Parameter names are upper-cased only after their CRC matches, to rule out a collision.
  const WideString upper = LocaleUpperCaseWide(name);
  const uint32_t crc = WideStringCRC32(upper, false);
  for (int32_t i = 0; i < Count(); ++i) {
    const TVLRSQLParam& param = *FParamList[static_cast<size_t>(i)];
    if (param.NameCRC() == crc && LocaleUpperCaseWide(param.Name()) == upper) return i;
  }
  return -1;
}

TVLRSQLParam* TVLRSQLParams::GetParamByName(WideStringView name) const {
  const int32_t index = GetParamIndexByName(name);
  return index < 0 ? nullptr : FParamList[static_cast<size_t>(index)].get();
}

Variant TVLRSQLParams::GetAsVariant() const {
  if (Count() == 0) return Variant::Null();
  if (Count() == 1) return FParamList[0]->GetAsVariant();
  TSafeArray array(VT_VARIANT, {{static_cast<uint32_t>(Count()), 0}});
  for (int32_t i = 0; i < Count(); ++i) {
    array.PutElement(static_cast<uint32_t>(i), FParamList[static_cast<size_t>(i)]->GetAsVariant());
  }
  return Variant(std::move(array));
}

void TVLRSQLParams::SetAsVariant(const Variant& value) {
  if (value.VarType() == VT_NULL) {
    Clear();
    return;
  }
  if (!value.IsArray()) {
    if (Count() == 0) AddCreated();
    FParamList[0]->SetAsVariant(value);
    return;
  }
  // The first dimension varies fastest, so its elements come first in
  // the array's element order.
  const TSafeArray& array = value.Array();
  // Only the element count of the first dimension is used, not its lower bound: an array with
  // bounds 5 .. 7 has n = 3 and fills parameters 0 .. 2. A 2 by 3 array gives n = 2, so the loop
  // takes its first two elements and leaves the other four.
  const uint32_t n = array.Bound(0).Elements;
  if (n > static_cast<uint32_t>(INT32_MAX)) throw ERangeError(SRangeError);
  while (Count() < static_cast<int32_t>(n)) AddCreated();
  for (uint32_t i = 0; i < n; ++i) FParamList[i]->SetAsVariant(array.GetElement(i));
}

void TVLRSQLParams::SaveToStream(TStream& stream) const {
  uint8_t count[4];
  PutLE<int32_t>(count, Count());
  SaveBufferToStream(count, 4, stream, 11189);
  for (const auto& param : FParamList) param->SaveToStream(stream);
}

void TVLRSQLParams::LoadFromStream(TStream& stream) {
  uint8_t stored[4];
  LoadBufferFromStream(stored, 4, stream, 11188);
  const auto count = GetLE<int32_t>(stored);
  // The old parameters are gone once the count has been read. A zero or negative count leaves the
  // list empty; a failure further on leaves the parameters read so far, including the one being
  // filled.
  Clear();
  // No room is reserved for the count read: a parameter is appended only
  // when its own bytes arrive, so a forged count fails at the stream's end.
  for (int32_t i = 0; i < count; ++i) AddCreated()->LoadFromStream(stream);
}

uint32_t TVLRSQLParams::GetHashValue() const {
  if (Count() > kMaxHashedParams) throw ERangeError(SRangeError);
  uint32_t hash = kParamsHashSeed;
  for (int32_t i = 0; i < Count(); ++i) {
    // Names don't count: TVLRSQLParam adds no hash of its own, so only the values and their
    // positions enter. An empty list hashes to the seed.
    hash = CombineHashValues(hash, FParamList[static_cast<size_t>(i)]->GetBinaryHash(), static_cast<uint8_t>(i));
  }
  return hash;
}

}  // namespace vlr
