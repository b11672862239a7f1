/*
 * Holds a dataset's index definitions and picks the one that serves a given list of fields.
 * GetIndexForFields splits both field lists into names and grades each candidate with MatchFields,
 * preferring an exact match to an index that merely begins with the fields. Update has the dataset
 * fill the list once, until Updated is reset. SelectIndexDefs copies a filtered list for a caller
 * to own.
 */
#include "platform/db/index_defs.h"

#include "platform/db/data_set.h"
#include "platform/db/database_error.h"
#include "platform/db/db_consts.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"

namespace {

// Field lists compare name by name, without regard to case or blanks.
std::vector<WideString> SplitFieldNames(WideStringView fields) {
  std::vector<WideString> names;
  size_t start = 0;
  // With "A; B ;" the last pass starts at 6, the text's length, and finds an empty name, which is
  // dropped like any blank one. The result is "A" and "B".
  while (start <= fields.size()) {
    size_t end = fields.find(u';', start);
    if (end == WideStringView::npos) end = fields.size();
    const WideString name = Trim(fields.substr(start, end - start));
    if (!name.empty()) names.push_back(name);
    start = end + 1;
  }
  return names;
}

// 2: the same fields; 1: index begins with them; 0: neither.
int MatchFields(const std::vector<WideString>& wanted, const std::vector<WideString>& indexed) {
  // An empty request matches no index, rather than being the beginning of every one.
  if (wanted.empty() || wanted.size() > indexed.size()) return 0;
  for (size_t i = 0; i < wanted.size(); ++i) {
    // Order counts: "A;B" gives 1 against "A;B;C" but 0 against "B;A".
    if (!AnsiSameText(wanted[i], indexed[i])) return 0;
  }
  return wanted.size() == indexed.size() ? 2 : 1;
}

}  // namespace

TIndexDef& TIndexDefs::Items(int32_t index) const {
  CheckListIndex(index, Count());
  return *FItems[static_cast<size_t>(index)];
}

TIndexDef& TIndexDefs::AddIndexDef() {
  FItems.push_back(std::make_unique<TIndexDef>());
  return *FItems.back();
}

TIndexDef& TIndexDefs::Add(WideStringView name, WideStringView fields, TIndexOptions options) {
  TIndexDef& def = AddIndexDef();
  def.Name = WideString(name);
  def.Fields = WideString(fields);
  def.Options = options;
  return def;
}

void TIndexDefs::Clear() { FItems.clear(); }

void TIndexDefs::Delete(int32_t index) {
  CheckListIndex(index, Count());
  // Destroys the definition, so references to it end here; later ones move down one position but
  // keep their addresses.
  FItems.erase(FItems.begin() + index);
}

void TIndexDefs::Assign(const TIndexDefs& source) {
  if (&source == this) return;
  FItems.clear();
  for (const auto& item : source.FItems) FItems.push_back(std::make_unique<TIndexDef>(*item));
}

int32_t TIndexDefs::IndexOf(WideStringView name) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (AnsiSameText(FItems[i]->Name, name)) return static_cast<int32_t>(i);
  }
  return -1;
}

TIndexDef& TIndexDefs::Find(WideStringView name) const {
  const int32_t index = IndexOf(name);
  if (index < 0) DatabaseError(Format(SIndexNotFound, {name}), FDataSet);
  return *FItems[static_cast<size_t>(index)];
}

TIndexDef* TIndexDefs::GetIndexForFields(WideStringView fields, bool case_insensitive) const {
  const std::vector<WideString> wanted = SplitFieldNames(fields);
  TIndexDef* leading = nullptr;
  for (const auto& item : FItems) {
    if (item->Options.Contains(ixExpression)) continue;
    // Works one way only: a request without case_insensitive accepts indexes with the option as
    // well.
    if (case_insensitive && !item->Options.Contains(ixCaseInsensitive)) continue;
    const int match = MatchFields(wanted, SplitFieldNames(item->Fields));
    if (match == 2) return item.get();
    // Keeps the first partial match while the search goes on. For "A" among "A;B", "A;C" and "A"
    // the third is returned; without it, "A;B".
    if (match == 1 && leading == nullptr) leading = item.get();
  }
  return leading;
}

TIndexDef& TIndexDefs::FindIndexForFields(WideStringView fields) const {
  TIndexDef* def = GetIndexForFields(fields, false);
  if (def == nullptr) DatabaseError(Format(SNoIndexForFields, {fields}), FDataSet);
  return *def;
}

void TIndexDefs::Update() {
  if (FUpdated || FDataSet == nullptr) return;
  FDataSet->UpdateIndexDefs();
  // Set last, so that a failed read is tried again at the next Update.
  FUpdated = true;
}

std::unique_ptr<TIndexDefs> SelectIndexDefs(const TIndexDefs& source, TIndexOptions types) {
  auto selected = std::make_unique<TIndexDefs>(nullptr);
  for (int32_t i = 0; i < source.Count(); ++i) {
    const TIndexDef& def = source[i];
    // The product is the options both sets share. Empty types needs its own test, as it shares
    // nothing with any definition. With ixUnique asked for, a primary unique index is copied and a
    // merely descending one is not.
    if (types == TIndexOptions() || !(def.Options * types == TIndexOptions())) selected->AddIndexDef() = def;
  }
  return selected;
}
