// TVLRTable: what a data provider asks of a table (vlr_table.h): its name,
// key fields, default order and indexes, and the parameters that restrict
// it to a range of the current index.
#include <memory>
#include <vector>

#include "dbengine/components/vlr_table.h"
#include "platform/db/params.h"

namespace vlr {

namespace table_provider {

std::vector<WideString> SplitFieldNames(WideStringView names) {
  std::vector<WideString> list;
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(u';', start);
    if (end == WideStringView::npos) end = names.size();
    if (end > start) list.emplace_back(names.substr(start, end - start));
    start = end + 1;
  }
  return list;
}

}  // namespace table_provider

bool TVLRTable::HasFieldsOf(const TIndexDef& index_def) const {
  for (const WideString& name : table_provider::SplitFieldNames(index_def.Fields)) {
    if (FindField(name) == nullptr) return false;
  }
  return true;
}

void TVLRTable::PSSetCommandText(WideStringView command_text) {
  if (!command_text.empty()) SetTableName(command_text);
}

WideString TVLRTable::PSGetKeyFields() {
  WideString key_fields = TVLRDataSet::PSGetKeyFields();
  if (!key_fields.empty() || !Exists()) return key_fields;
  IndexDefs().Update();
  for (int32_t i = 0; i < IndexDefs().Count(); ++i) {
    const TIndexDef& index_def = IndexDefs()[i];
    if (!index_def.Options.Contains(ixUnique)) continue;
    if (FieldCount() == 0 || HasFieldsOf(index_def)) return index_def.Fields;
  }
  return WideString();
}

std::unique_ptr<TIndexDef> TVLRTable::PSGetDefaultOrder() {
  IndexDefs().Update();
  const TIndexDef* chosen = nullptr;
  try {
    const WideString index_name = GetIndexName();
    const WideString index_field_names = GetIndexFieldNames();
    if (!index_name.empty()) {
      chosen = &IndexDefs().Find(index_name);
    } else if (!index_field_names.empty()) {
      chosen = &IndexDefs().FindIndexForFields(index_field_names);
    }
    if (chosen != nullptr && !HasFieldsOf(*chosen)) chosen = nullptr;
  } catch (const std::exception&) {
    // An index that cannot be found orders nothing.
    chosen = nullptr;
  }
  for (TIndexOption kind : {ixPrimary, ixUnique}) {
    for (int32_t i = 0; chosen == nullptr && i < IndexDefs().Count(); ++i) {
      const TIndexDef& index_def = IndexDefs()[i];
      if (index_def.Options.Contains(kind) && HasFieldsOf(index_def)) chosen = &index_def;
    }
  }
  return chosen == nullptr ? nullptr : std::make_unique<TIndexDef>(*chosen);
}

std::unique_ptr<TIndexDefs> TVLRTable::PSGetIndexDefs(TIndexOptions index_types) {
  IndexDefs().Update();
  return SelectIndexDefs(IndexDefs(), index_types);
}

void TVLRTable::PSSetParams(const TParams& params) {
  if (params.Count() > 0) {
    Open();
    // A named parameter gives the field of its name, an unnamed one the
    // index field of its position.
    auto assign = [&] {
      for (int32_t i = 0; i < params.Count(); ++i) {
        TField& field = params[i].Name.empty() ? GetIndexField(i) : FieldByName(params[i].Name);
        field.SetAsVariant(params[i].Value());
      }
    };
    SetRangeStart();
    assign();
    SetRangeEnd();
    assign();
    ApplyRange();
  } else if (GetActive()) {
    CancelRange();
  }
  PSReset();
}

}  // namespace vlr
