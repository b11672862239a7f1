/*
 * Keeps named definitions, each with an object ID and a CRC of its name, in one ordered list that
 * takes them over as unique_ptr. Name lookups scan that list and compare CRCs first, so text is
 * compared only for a likely match. The CRC is not streamed: loading goes through SetName, which
 * computes it again. Searches return the lowest matching index, or -1, which the pointer-returning
 * variants turn into null.
 */
#include "dbengine/tables/vlr_meta_object_def.h"

#include <utility>
#include <vector>

#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/tables/vlr_metadata_format.h"
#include "dbengine/tables/vlr_tables_messages.h"

namespace vlr {

// HasName rejects on a CRC mismatch before it looks at the text, so this value must be equal for
// names that differ only in case.
uint32_t DefNameCRC(WideStringView name) { return WideStringCRC32(name, true); }

void TVLRMetaObjectDef::SetName(WideStringView value) {
  FName = WideString(value);
  FNameCRC = DefNameCRC(FName);
}

bool TVLRMetaObjectDef::HasName(uint32_t name_crc, WideStringView name) const {
  if (FNameCRC != name_crc) return false;
  // The same text needs no case mapping, which is the costly part.
  return FName == name || UpperCaseWide(FName) == UpperCaseWide(name);
}

void TVLRMetaObjectDef::Assign(const TVLRMetaObjectDef& source) {
  // The source's CRC is its name's: a copy needs no second hash.
  FName = source.FName;
  FNameCRC = source.FNameCRC;
  FObjectID = source.FObjectID;
}

// Reads in the order SaveToStream writes: name, then object ID.
void TVLRMetaObjectDef::LoadFromStream(TStream& stream) {
  SetName(LoadTextItem(stream, kCodesDefName));
  FObjectID = LoadItem<int32_t>(stream, kCodesDefObjectID);
}

void TVLRMetaObjectDef::SaveToStream(TStream& stream) const {
  SaveTextItem(stream, FName, kCodesDefName);
  SaveItem(stream, FObjectID, kCodesDefObjectID);
}

TVLRMetaObjectDefs::~TVLRMetaObjectDefs() = default;

// Assign does not add the returned object to the list itself, so an override must create it,
// append it and return a pointer that stays valid while further copies are added.
TVLRMetaObjectDef* TVLRMetaObjectDefs::InternalAddCreated() {
  RaiseVLR(30339, SMethodNotOverrided, {u"InternalAddCreated", ClassName()});
}

void TVLRMetaObjectDefs::LoadFromStream(TStream& stream) {
  Clear();
  // Only the count is read here; the list is still empty afterwards.
  FLoadedItemCount = LoadItem<int32_t>(stream, kCodesCollectionCount);
}

void TVLRMetaObjectDefs::SaveToStream(TStream& stream) const { SaveItem(stream, Count(), kCodesCollectionCount); }

void TVLRMetaObjectDefs::Assign(const TVLRMetaObjectDefs& source) {
  // Clear would otherwise destroy the definitions about to be copied.
  if (&source == this) return;
  Clear();
  // The copies so far by their names' CRCs, in one open-addressed block of
  // at least twice their number: a walk of them per definition would take
  // time quadratic in the definitions, a node per copy a block each.
  const size_t count = static_cast<size_t>(source.Count());
  // A power of two lets the mask replace a modulo: 10 definitions need 20, giving 32 slots. At
  // most half are filled, so every probe reaches a null slot.
  size_t slot_count = 16;
  while (slot_count < 2 * count) slot_count *= 2;
  std::vector<const TVLRMetaObjectDef*> copied(slot_count, nullptr);
  const size_t mask = slot_count - 1;
  for (int32_t i = 0; i < source.Count(); ++i) {
    const TVLRMetaObjectDef* def = source.GetDef(i);
    size_t slot = def->NameCRC() & mask;
    // Differing names may share a slot; the probe then moves on, wrapping from the last slot to 0.
    // A duplicate raises 10424 and leaves the earlier copies in the list.
    for (; copied[slot] != nullptr; slot = (slot + 1) & mask) {
      if (copied[slot]->HasName(def->NameCRC(), def->Name())) RaiseVLR(10424, SDuplicateFieldName, {def->Name()});
    }
    TVLRMetaObjectDef* copy = InternalAddCreated();
    copy->Assign(*def);
    copied[slot] = copy;
  }
}

void TVLRMetaObjectDefs::Add(std::unique_ptr<TVLRMetaObjectDef> def) { FDefsList.Add(std::move(def)); }

void TVLRMetaObjectDefs::Delete(int32_t index) { FDefsList.Delete(index); }

void TVLRMetaObjectDefs::Insert(int32_t index, std::unique_ptr<TVLRMetaObjectDef> def) {
  FDefsList.Insert(index, std::move(def));
}

void TVLRMetaObjectDefs::Move(int32_t cur_index, int32_t new_index) { FDefsList.Move(cur_index, new_index); }

void TVLRMetaObjectDefs::Clear() {
  while (Count() > 0) Delete(Count() - 1);
  FDefsList.Clear();
}

void TVLRMetaObjectDefs::SetDef(int32_t index, std::unique_ptr<TVLRMetaObjectDef> def) {
  FDefsList.Put(index, std::move(def));
}

int32_t TVLRMetaObjectDefs::GetDefNumberByName(WideStringView name) const {
  return GetDefNumberByName(name, DefNameCRC(name));
}

// name_crc must be DefNameCRC(name), or an existing name is missed.
int32_t TVLRMetaObjectDefs::GetDefNumberByName(WideStringView name, uint32_t name_crc) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (GetDef(i)->HasName(name_crc, name)) return i;
  }
  return -1;
}

TVLRMetaObjectDef* TVLRMetaObjectDefs::GetDefByName(WideStringView name) const {
  const int32_t index = GetDefNumberByName(name);
  return index < 0 ? nullptr : GetDef(index);
}

// Differing names can share a CRC, so a hit does not prove the name.
int32_t TVLRMetaObjectDefs::GetDefNumberByCRC(uint32_t crc) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (GetDef(i)->NameCRC() == crc) return i;
  }
  return -1;
}

int32_t TVLRMetaObjectDefs::GetDefNumberByObjectId(int32_t object_id) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (GetDef(i)->ObjectID() == object_id) return i;
  }
  return -1;
}

TVLRMetaObjectDef* TVLRMetaObjectDefs::GetDefByObjectId(int32_t object_id) const {
  const int32_t index = GetDefNumberByObjectId(object_id);
  return index < 0 ? nullptr : GetDef(index);
}

}  // namespace vlr
