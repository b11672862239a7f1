// Copying every record of one dataset into another: INSERT ... SELECT, the
// table import and export and the restructure of a table go through it.
#pragma once

#include <cstdint>

#include "dbengine/components/vlr_component_types.h"
#include "platform/rtl/types.h"

class TDataSet;
class TField;

namespace vlr {

class TVLRDatabase;
class TVLRWideStringList;

// Copies the source's records from the first on into destination, one
// Insert and Post each, and puts the source back on the record it stood on.
// Columns pair by name (by_name), else by position, or by the destination
// names that field_names gives for the positions it covers. A field or
// record that fails is written to errors (one line each) and the copy goes
// on; a refused record is cancelled. Only a source that cannot move ends
// the copy early. The progress event of the source (progress_on_source) or
// of the destination table reports 0, every whole percent reached and 100;
// an abort ends the copy with "Operation aborted". Import, restructure and
// repair into an engine table keep the auto-increment values copied and
// set each such column's last value to the largest (negative increment:
// the smallest) of them. A copy (tbopCopy: INSERT ... SELECT) into an
// engine table whose values all go over in a buffer form neither dataset
// converts, with no events to run, writes each row straight into the
// destination's cursor instead of through its dataset's insert and post;
// the rows written and the errors are the same.
//
// With batch_database (the destination's database, which nothing else reads
// until the copy is whole: a database being rebuilt) the rows go in
// transactions of kCopyBatchRows rows (fewer once their BLOB values reach
// kCopyBatchBlobBytes), each written once at its commit instead of every
// row on its own; the rows posted stay committed also when the copy ends
// early. Unless the copy is a repair, a disk table's indexes that refuse no
// row (neither primary nor unique) are then built once from its rows after
// the last commit (TVLRDiskTableData::DeferIndexMaintenance).
// A fixed-length text field reads without its trailing blanks: into a text or
// memo field the source's text goes as stored, so that a copy changes no
// value's reading (a text of blanks would otherwise become empty, which is
// NULL). False, with nothing written, for other fields or a NULL source.
bool AssignStoredText(TField& destination, const TField& source);

void CopyDataSetRecords(TDataSet& source, TDataSet& destination, bool progress_on_source,
                        TVLRTableOperation operation, bool by_name, const TVLRWideStringList* field_names,
                        WideString& errors, TVLRDatabase* batch_database = nullptr);
// The values copies written straight have taken through a field buffer so
// far: those of text and BLOB columns and of columns of unlike sizes (the
// others go over as the source row holds them).
int64_t StraightCopyBufferedValues();
inline constexpr int32_t kCopyBatchRows = 1000;
inline constexpr int64_t kCopyBatchBlobBytes = int64_t{16} << 20;

}  // namespace vlr
