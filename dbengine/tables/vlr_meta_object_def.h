// The base of every metadata definition (fields, indexes, constraints,
// sequences, views) and of their ordered, owning collections.
//
// A definition is found by the CRC of its upper-cased name (NameCRC); a
// look-up by name then compares the names themselves without case, so two
// names with one CRC never stand for each other.
//
// Not thread-safe: the table, cursor or manager that owns a definition or a
// collection serializes access.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "dbengine/foundation/vlr_sorted_string_ptr_array.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRMetaObjectDef {
 public:
  explicit TVLRMetaObjectDef(int32_t object_id) : FObjectID(object_id) {}
  virtual ~TVLRMetaObjectDef() = default;
  TVLRMetaObjectDef(const TVLRMetaObjectDef&) = delete;
  TVLRMetaObjectDef& operator=(const TVLRMetaObjectDef&) = delete;

  virtual const char* ClassName() const { return "TVLRMetaObjectDef"; }

  // Copies the name (and so the CRC) and the object id.
  virtual void Assign(const TVLRMetaObjectDef& source);
  // Name WS (10166), ObjectID Int32 (10169); sets NameCRC.
  virtual void LoadFromStream(TStream& stream);
  // Name WS (10164), ObjectID Int32 (10168).
  virtual void SaveToStream(TStream& stream) const;

  const WideString& Name() const { return FName; }
  void SetName(WideStringView value);
  int32_t ObjectID() const { return FObjectID; }
  void SetObjectID(int32_t value) { FObjectID = value; }
  uint32_t NameCRC() const { return FNameCRC; }

  // Whether the definition is named name (whose CRC is name_crc): equal
  // CRCs of the upper-cased names, then equal upper-cased names.
  bool HasName(uint32_t name_crc, WideStringView name) const;

 protected:
  WideString FName;
  int32_t FObjectID;
  uint32_t FNameCRC = 0;
};

// The name CRC of a definition name (of its upper-cased form).
uint32_t DefNameCRC(WideStringView name);

// An ordered list of owned definitions of one kind; positions are insertion
// order. Add and Insert take ownership; Delete, SetDef and Clear free.
class TVLRMetaObjectDefs {
 public:
  TVLRMetaObjectDefs() = default;
  virtual ~TVLRMetaObjectDefs();
  TVLRMetaObjectDefs(const TVLRMetaObjectDefs&) = delete;
  TVLRMetaObjectDefs& operator=(const TVLRMetaObjectDefs&) = delete;

  virtual const char* ClassName() const { return "TVLRMetaObjectDefs"; }

  virtual int32_t Count() const { return FDefsList.Count(); }
  // Creates a definition of the collection's kind, appends and returns it.
  // The base raises 30339.
  virtual TVLRMetaObjectDef* InternalAddCreated();
  // Clears, then reads the count (10159) into LoadedItemCount.
  virtual void LoadFromStream(TStream& stream);
  // Writes the count (10158).
  virtual void SaveToStream(TStream& stream) const;
  // Clears, then appends a copy of each of source's definitions; a name
  // already present raises 10424 (the definitions copied so far stay).
  virtual void Assign(const TVLRMetaObjectDefs& source);
  virtual void Add(std::unique_ptr<TVLRMetaObjectDef> def);
  // ERangeError outside 0 .. Count - 1.
  virtual void Delete(int32_t index);
  // ERangeError outside 0 .. Count.
  virtual void Insert(int32_t index, std::unique_ptr<TVLRMetaObjectDef> def);
  virtual void Move(int32_t cur_index, int32_t new_index);
  virtual void Clear();
  // Exchanges the definitions of two lists of one kind.
  void Swap(TVLRMetaObjectDefs& other) noexcept {
    FDefsList.Swap(other.FDefsList);
    std::swap(FLoadedItemCount, other.FLoadedItemCount);
  }

  // ERangeError outside 0 .. Count - 1.
  TVLRMetaObjectDef* GetDef(int32_t index) const { return FDefsList.Get(index).get(); }
  // Frees the definition at index and puts def there.
  void SetDef(int32_t index, std::unique_ptr<TVLRMetaObjectDef> def);

  // Positions are -1 and definitions null when absent.
  int32_t GetDefNumberByName(WideStringView name) const;
  // The same with the name's CRC (DefNameCRC) known already.
  int32_t GetDefNumberByName(WideStringView name, uint32_t name_crc) const;
  TVLRMetaObjectDef* GetDefByName(WideStringView name) const;
  int32_t GetDefNumberByCRC(uint32_t crc) const;
  int32_t GetDefNumberByObjectId(int32_t object_id) const;
  TVLRMetaObjectDef* GetDefByObjectId(int32_t object_id) const;

  int32_t LoadedItemCount() const { return FLoadedItemCount; }

 protected:
  // Appends a new, empty definition of kind Def and returns it.
  template <class Def>
  Def* AddNew() {
    auto def = std::make_unique<Def>();
    Def* created = def.get();
    Add(std::move(def));
    return created;
  }

  TVLRSortedStringPtrArray<std::unique_ptr<TVLRMetaObjectDef>> FDefsList;
  int32_t FLoadedItemCount = 0;
};

}  // namespace vlr
