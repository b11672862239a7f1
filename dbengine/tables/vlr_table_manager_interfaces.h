// What the table objects and the field manager ask of a table's sequence,
// index and constraint managers. The layers that build those managers
// implement these interfaces; the table layer's tests use stand-ins.
//
// None of them locks anything: callers hold the table object's lock.
#pragma once

#include <cstdint>

#include "dbengine/tables/vlr_constraint_def.h"
#include "dbengine/tables/vlr_index_def.h"
#include "dbengine/tables/vlr_sequence_def.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRBaseSession;
class TVLRCursor;
class TVLRWideStringList;

// The sequences behind a table's auto-increment fields.
class IVLRSequenceManager {
 public:
  virtual ~IVLRSequenceManager() = default;

  // The sequence definitions (owned by the manager).
  virtual TVLRSequenceDefs& SequenceDefs() = 0;
  // The sequence's next value, which also becomes the session's last value
  // of it.
  virtual int64_t GetNextVal(TVLRBaseSession* session, int32_t sequence_object_id) = 0;
  // A value given for the sequence's field: the sequence moves to it when
  // it lies beyond the sequence's last value.
  virtual int64_t GetNextVal(TVLRBaseSession* session, int32_t sequence_object_id, int64_t value) = 0;
  // A name no sequence of the manager has, for the sequence of an
  // auto-increment (is_autoinc) or linked column of a table.
  virtual WideString GenerateSequenceName(bool is_autoinc, WideStringView column_name, WideStringView table_name) = 0;
};

// The index definitions of a table and its index objects.
class IVLRIndexManager {
 public:
  virtual ~IVLRIndexManager() = default;

  virtual TVLRIndexDefs& IndexDefs() = 0;
  // The definitions become a copy of index_defs.
  virtual void CreateIndexDefs(const TVLRIndexDefs& index_defs) = 0;
  // A new index over the table's rows; the manager keeps a copy of
  // index_def. Its object id.
  virtual int32_t CreateIndex(TVLRCursor& cursor, TVLRIndexDef& index_def) = 0;
  // The index's pages freed and its definition deleted.
  virtual void DropIndex(int32_t session_id, int32_t index_id) = 0;
  // The index's entries removed.
  virtual void EmptyIndex(int32_t session_id, int32_t index_id) = 0;
  virtual void EmptyAllIndexes(int32_t session_id) = 0;
  // Forgets what the session remembered in the indexes (its positions).
  virtual void ClearIndexCache(int32_t session_id) = 0;
  // The object id of the index over those columns, directions and case
  // rules; -1 when none.
  virtual int32_t FindIndex(const TVLRWideStringList* field_names, const TVLRWideStringList* asc_desc_list,
                            const TVLRWideStringList* case_sensitivity_list) const = 0;
};

// The constraint definitions of a table and their checks.
class IVLRConstraintManager {
 public:
  virtual ~IVLRConstraintManager() = default;

  virtual TVLRConstraintDefs& ConstraintDefs() = 0;
  // Each constraint column takes the object id of its field.
  virtual void LinkObjectIds() = 0;
  // Constraints without a name get one.
  virtual void FillConstraintAutoNames() = 0;
  // The primary-key or unique constraint that a new index stands for.
  virtual void AddConstraintFromIndex(const TVLRIndexDef& index_def) = 0;
  // Removes the constraint that the index index_id stood for.
  virtual void DeleteConstraintForIndexID(int32_t index_id) = 0;
};

}  // namespace vlr
