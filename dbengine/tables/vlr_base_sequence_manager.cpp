/*
 * Draws and advances sequence values and records each result in the calling session under the
 * sequence's name, from where GetLastVal reads it back for that session alone. Id lookups go
 * through FindSequence, and the error code passed to it tells which operation met the unknown id.
 * Both GetNextVal forms work on the shared definition first and on the session second, so a draw
 * that raises leaves the session's last value as it was.
 */
#include "dbengine/tables/vlr_base_sequence_manager.h"

#include <string>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/random.h"
#include "platform/rtl/text.h"

namespace vlr {

TVLRSequenceDef &
TVLRBaseSequenceManager::FindSequence(int32_t sequence_object_id,
                                      int32_t error_code) const {
  auto *def = static_cast<TVLRSequenceDef *>(
      FSequenceDefs.GetDefByObjectId(sequence_object_id));
  if (def == nullptr)
    RaiseVLR(error_code, SSequenceNotFound, {sequence_object_id});
  return *def;
}

int64_t TVLRBaseSequenceManager::GetNextVal(TVLRBaseSession *session,
                                            int32_t sequence_object_id) {
  TVLRSequenceDef &def = FindSequence(sequence_object_id, 30010);
  const int64_t value = def.GetNextVal();
  session->SetSequenceValue(def.Name(), value);
  return value;
}

int64_t TVLRBaseSequenceManager::GetNextVal(TVLRBaseSession *session,
                                            int32_t sequence_object_id,
                                            int64_t value) {
  // The definition moves only when value lies beyond its last value in the direction of the
  // increment. With increment 1 and last value 10, 15 moves it to 15 and 7 leaves it at 10; the
  // session records value either way.
  TVLRSequenceDef &def = FindSequence(sequence_object_id, 12296);
  // A descending sequence moves on to smaller values.
  if (def.Increment() > 0 ? value > def.LastValue() : value < def.LastValue())
    def.SetLastValue(value);
  session->SetSequenceValue(def.Name(), value);
  return value;
}

int64_t TVLRBaseSequenceManager::GetLastVal(const TVLRBaseSession *session,
                                            int32_t sequence_object_id) const {
  const TVLRSequenceDef &def = FindSequence(sequence_object_id, 30011);
  // The cast gives null both when the session has no object of that name and when the object is of
  // another kind, so both cases raise 30012.
  const auto *last = dynamic_cast<const TVLRSessionNamedObjectSequenceValue *>(
      session->GetNamedObject(def.Name()));
  if (last == nullptr)
    RaiseVLR(30012, SNoSequenceLastValue, {def.Name()});
  return last->Value();
}

TVLRSequenceDef &
TVLRBaseSequenceManager::GetSequenceDef(int32_t sequence_object_id) const {
  return FindSequence(sequence_object_id, 30013);
}

WideString TVLRBaseSequenceManager::GenerateSequenceName(
    bool is_autoinc, WideStringView column_name, WideStringView table_name) {
  const WideString base =
      WideString(is_autoinc ? u"$S_Autoinc$" : u"$S_Linked$") +
      WideString(table_name) + u"$" + WideString(column_name);
  WideString name = base;
  // Each retry appends to base, not to the name just tried, so repeated clashes do not make the
  // name grow.
  while (FSequenceDefs.GetDefByName(name) != nullptr)
    name = base + Utf8ToWide(std::to_string(Random(65535)));
  return name;
}

} // namespace vlr
