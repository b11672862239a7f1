/*
 * Keeps an owned, ordered list of name/value pairs and substitutes them into texts. Look-ups by
 * name share Find, a linear scan that stops at the first match, so GetVal, ExistsVar and SetVar
 * agree on which duplicate counts. Replacement walks the same list and hands each item's result to
 * the next, so with A = "$B" before B = "x", "$A" ends as "x"; in the reverse order it ends as
 * "$B".
 */
#include "named_vars.h"

#include "platform/rtl/exception.h"
#include "platform/rtl/sysutils.h"
#include "support/text_helpers.h"

void TNamedVar::SetVar(WideStringView name, WideStringView value) {
  VarName = WideString(name);
  Value = WideString(value);
}

void TNamedVar::Assign(const TNamedVar& other) {
  VarName = other.VarName;
  Value = other.Value;
}

// The list holds pointers, so the returned address survives later growth; it ends with Clear or
// with an Assign to this collection.
TNamedVar* TNamedVars::Add() {
  FItems.push_back(std::make_unique<TNamedVar>());
  return FItems.back().get();
}

TNamedVar* TNamedVars::GetItem(int32_t index) const {
  CheckListIndex(index, Count());
  return FItems[static_cast<size_t>(index)].get();
}

void TNamedVars::SetItem(int32_t index, const TNamedVar& item) { GetItem(index)->Assign(item); }

const TNamedVar* TNamedVars::Find(WideStringView name) const {
  for (const auto& item : FItems) {
    if (SameText(item->VarName, name)) return item.get();
  }
  return nullptr;
}

WideString TNamedVars::GetVal(WideStringView name) const { return GetVal(name, u""); }

WideString TNamedVars::GetVal(WideStringView name, WideStringView fallback) const {
  const TNamedVar* item = Find(name);
  return item ? item->Value : WideString(fallback);
}

WideString TNamedVars::GetVarForValue(WideStringView value) const {
  for (const auto& item : FItems) {
    if (SameText(item->Value, value)) return item->VarName;
  }
  return u"";
}

void TNamedVars::SetVar(WideStringView name, WideStringView value) {
  if (TNamedVar* item = const_cast<TNamedVar*>(Find(name))) {
    item->SetVar(name, value);
  } else {
    Add()->SetVar(name, value);
  }
}

bool TNamedVars::ExistsVar(WideStringView name) const { return Find(name) != nullptr; }

bool TNamedVars::ReplaceInStringlist(TStringList& list) const {
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (list[i].find(u'$') == WideString::npos) continue;
    WideString line = list[i];
    for (const auto& item : FItems) line = ReplaceAll(line, u"$" + item->VarName, item->Value);
    list.SetStrings(i, line);
  }
  return true;
}

WideString TNamedVars::ReplaceAllInString(WideStringView source, WideStringView marker) const {
  WideString text(source);
  // With an empty marker every bare occurrence of a name would be replaced, so the text goes back
  // unchanged.
  if (marker.empty() || source.find(marker) == WideStringView::npos) return text;
  for (const auto& item : FItems) text = ReplaceAll(text, WideString(marker) + item->VarName, item->Value);
  return text;
}

void TNamedVars::Assign(const TNamedVars& other) {
  // Clearing comes first below, so assigning a collection to itself would lose its items without
  // this return.
  if (&other == this) return;
  FItems.clear();
  for (const auto& item : other.FItems) Add()->Assign(*item);
}
