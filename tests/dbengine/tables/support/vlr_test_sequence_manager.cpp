/*
 * Hands out sequence values from in-memory definitions and keeps, per session and sequence, the
 * last value drawn. The lookup by object id throws on an unknown id, so the value calls never go
 * on with a missing definition. Only the form of GetNextVal that draws a value writes the
 * per-session map; the form that takes a value moves the definition alone, so GetLastVal and
 * SessionLastValue know nothing of it.
 */
#include "tests/dbengine/tables/support/vlr_test_sequence_manager.h"

#include <stdexcept>
#include <string>

#include "platform/rtl/text.h"

namespace vlr::test_support {

TVLRSequenceDef& TTestSequenceManager::Sequence(int32_t object_id) const {
  auto* def = static_cast<TVLRSequenceDef*>(FSequenceDefs.GetDefByObjectId(object_id));
  if (def == nullptr) throw std::logic_error("no such sequence");
  return *def;
}

int64_t TTestSequenceManager::GetNextVal(TVLRBaseSession* session, int32_t sequence_object_id) {
  const int64_t value = Sequence(sequence_object_id).GetNextVal();
  FSessionLastValues[{session, sequence_object_id}] = value;
  return value;
}

// The sequence only moves up: with a last value of 10, a value of 15 moves it to 15, while 7
// leaves it at 10. The caller gets its own value back either way.
int64_t TTestSequenceManager::GetNextVal(TVLRBaseSession*, int32_t sequence_object_id, int64_t value) {
  TVLRSequenceDef& def = Sequence(sequence_object_id);
  if (value > def.LastValue()) def.SetLastValue(value);
  return value;
}

WideString TTestSequenceManager::GenerateSequenceName(bool is_autoinc, WideStringView column_name,
                                                     WideStringView table_name) {
  const WideString base = WideString(is_autoinc ? u"$S_Autoinc$" : u"$S_Linked$") + WideString(table_name) + u"$" +
                          WideString(column_name);
  WideString name = base;
  // The number is added to the base and not to the previous try, so a taken name gives base1, then
  // base2.
  for (int32_t n = 1; FSequenceDefs.GetDefByName(name) != nullptr; ++n) name = base + Utf8ToWide(std::to_string(n));
  return name;
}

int64_t TTestSequenceManager::GetLastVal(const TVLRBaseSession* session, int32_t sequence_object_id) const {
  const auto found = FSessionLastValues.find({session, sequence_object_id});
  if (found == FSessionLastValues.end()) throw std::logic_error("the session drew nothing from the sequence");
  return found->second;
}

TVLRSequenceDef& TTestSequenceManager::GetSequenceDef(int32_t sequence_object_id) const {
  return Sequence(sequence_object_id);
}

TVLRSequenceDef& TTestSequenceManager::Add(int32_t object_id, int64_t last_value) {
  TVLRSequenceDef* def = FSequenceDefs.AddCreated();
  def->SetObjectID(object_id);
  def->SetName(u"seq" + Utf8ToWide(std::to_string(object_id)));
  def->SetDataType(bftSignedInt64);
  // The bounds span the whole int64 range, so any last_value lies within them.
  def->SetMinValue(INT64_MIN);
  def->SetMaxValue(INT64_MAX);
  def->SetLastValue(last_value);
  def->SetCycled(false);
  return *def;
}

int64_t TTestSequenceManager::SessionLastValue(const TVLRBaseSession* session, int32_t object_id) const {
  const auto found = FSessionLastValues.find({session, object_id});
  return found == FSessionLastValues.end() ? -1 : found->second;
}

}  // namespace vlr::test_support
