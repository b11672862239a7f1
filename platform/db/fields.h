// The list of a dataset's fields, in their order. It does not own them:
// default fields belong to their dataset as components, persistent ones to
// whoever made them; a field leaves the list when it is destroyed. The
// names of a list of more than a few fields are indexed with it
// (name_index.h), so that a look-up by name takes the same time in a list
// of thousands of fields.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/db/name_index.h"
#include "platform/rtl/types.h"

class TDataSet;
class TField;

namespace field_name_lookups {

// The look-ups by name of this thread (TFields::NameLookups).
inline constinit thread_local int64_t tCount = 0;

}  // namespace field_name_lookups

class TFields {
 public:
  explicit TFields(TDataSet* data_set) : FDataSet(data_set) {}
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FList.size()); }
  // REQUIRES: 0 <= index < Count(); otherwise EListError.
  TField* Fields(int32_t index) const;
  TField* operator[](int32_t index) const { return Fields(index); }
  int32_t IndexOf(const TField* field) const;
  // The field of that name, compared without regard to case; nullptr when
  // none.
  TField* FindField(WideStringView name) const;
  // As FindField; EDatabaseError "Field '%s' not found" naming the dataset.
  TField& FieldByName(WideStringView name) const;
  // The data field bound to definition field_no (1-based); nullptr.
  TField* FieldByNumber(int32_t field_no) const;

  // The look-ups of a field or a field definition by name this thread has
  // made (FindField, TFieldDefs::IndexOf): a test seam.
  static int64_t NameLookups();

 private:
  friend class TField;
  friend class TDataSet;
  // EDatabaseError "Duplicate field name '%s'" for a name already listed,
  // unless FNextNameChecked: the caller has just looked the name up.
  void Add(TField* field);
  void Remove(TField* field);
  // Before a listed field takes the name name: its entry moves to it.
  void Rename(TField* field, WideStringView name);
  // For fields that leave the list all together and come back as they
  // left (a dataset's default fields set aside): the index of their names
  // goes to names (emptied first; left empty when the list has none), and
  // the list is walked until TakeBackNames. REQUIRES for TakeBackNames: the
  // list holds those fields again, in their order, under their names; it
  // takes their index back from names (or builds one, as Add would, when
  // names is empty) and leaves names empty.
  void SetNamesAside(TNameIndex<TField*>& names);
  void TakeBackNames(TNameIndex<TField*>& names);
  // Empties the list without telling the fields.
  void Clear();

  // A list of a few fields is walked: indexing names costs more than a
  // walk of so few saves, and a dataset makes its fields at every open.
  static constexpr size_t kIndexedFrom = 16;

  TDataSet* FDataSet;
  std::vector<TField*> FList;
  // Built once the list reaches kIndexedFrom fields, kept until it is
  // cleared.
  TNameIndex<TField*> FNames;
  bool FIndexed = false;
  // Set by CreateFields for the one Add of the field it makes, whose name
  // it found unlisted just before.
  bool FNextNameChecked = false;
};
