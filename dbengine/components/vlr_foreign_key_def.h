// The components' foreign-key definitions: the referencing columns as a
// field list, the referenced table, the match type and the actions on a
// delete or update of a referenced row. A dataset keeps them beside its
// column definitions; the definition conversions
// (vlr_definition_conversions.h) turn them into the engine's foreign-key
// constraints and back.
//
// Not thread-safe: the owner uses a list from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/persistent.h"
#include "platform/rtl/types.h"

namespace vlr {

enum TVLRForeignKeyMatchType : uint8_t { fkmtDefault = 0, fkmtFull = 1, fkmtPartial = 2 };
enum TVLRForeignKeyAction : uint8_t {
  fkaDefault = 0,
  fkaCascade = 1,
  fkaSetNull = 2,
  fkaSetDefault = 3,
  fkaNoAction = 4,
};

class TVLRForeignKeyDef : public TPersistent {
 public:
  TVLRForeignKeyDef() = default;

  const char* ClassName() const override { return "TVLRForeignKeyDef"; }
  // Copies every setting of another foreign-key definition; any other
  // source is refused as TPersistent refuses it (EConvertError).
  void Assign(const TPersistent& source) override;

  WideString Name;
  TVLRForeignKeyMatchType MatchType = fkmtDefault;
  TVLRForeignKeyAction DeleteAction = fkaDefault;
  TVLRForeignKeyAction UpdateAction = fkaDefault;
  WideString ReferencedTableName;
  // The referencing columns, separated by ";" (or ",").
  WideString Columns;
};

// An ordered list of owned definitions.
class TVLRForeignKeyDefs : public TPersistent {
 public:
  TVLRForeignKeyDefs() = default;
  TVLRForeignKeyDefs(const TVLRForeignKeyDefs&) = delete;
  TVLRForeignKeyDefs& operator=(const TVLRForeignKeyDefs&) = delete;

  const char* ClassName() const override { return "TVLRForeignKeyDefs"; }

  int32_t Count() const { return static_cast<int32_t>(FDefsList.size()); }
  // Null outside 0 .. Count - 1.
  TVLRForeignKeyDef* Defs(int32_t index) const;
  // Frees the definition at index and puts def there; EListError "List
  // index out of bounds (%d)" outside the list.
  void SetDefs(int32_t index, std::unique_ptr<TVLRForeignKeyDef> def);

  // Appends a definition with the defaults.
  TVLRForeignKeyDef& AddForeignKeyDef();
  TVLRForeignKeyDef& Add(WideStringView name, WideStringView columns, WideStringView referenced_table_name,
                         TVLRForeignKeyMatchType match_type, TVLRForeignKeyAction delete_action,
                         TVLRForeignKeyAction update_action);
  // 11396 "Cannot find foreign key '%s'" when no definition has the name.
  void DeleteForeignKeyDef(WideStringView name);
  // 11397 "Invalid item number - ItemNo = %d, ItemCount = %d" outside the
  // list.
  void Delete(int32_t index);
  // Names compared after the locale's upper-casing; -1 / null when absent.
  int32_t IndexOf(WideStringView name) const;
  TVLRForeignKeyDef* Find(WideStringView name) const;
  void Clear() { FDefsList.clear(); }
  // Clears, then appends a copy of each of source's definitions in order;
  // a source of another class is refused as TPersistent refuses it.
  void Assign(const TPersistent& source) override;

 private:
  std::vector<std::unique_ptr<TVLRForeignKeyDef>> FDefsList;
};

}  // namespace vlr
