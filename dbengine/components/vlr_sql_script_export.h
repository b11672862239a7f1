// The SQL script export: a table, a view or a whole database written as
// statements of the engine's own dialect that the SQL processor reads back
// (DROP and CREATE of tables and views, index statements, one INSERT per
// row, foreign keys as ALTER TABLE statements, the stored routines).
//
// Text form: lines end with CR LF, field and value lines begin with a tab.
// Joining a part to a text puts CR LF between them unless the text is empty;
// other parts are appended directly.
//
// Names: with brackets wanted, every name is written "[name]"; otherwise a
// name is written bare only when the lexer reads it back as that same plain
// word, no keyword and not beginning with "@", else bracketed. A "]" inside
// is doubled. Values are written as an INSERT needs them: NULL, quoted text
// with doubled quotes, numbers with "." whatever the locale (never touching
// process-wide settings), TODATE for dates and times, TOBLOB (MIME64) for
// BLOB and byte values.
//
// Not thread-safe beyond its cursor: the export walks the cursor's rows.
#pragma once

#include <cstdint>

#include "dbengine/foundation/vlr_field_types.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRCursor;
class TVLRVariant;

// The options in the order of the export operations' parameters.
struct TVLRSQLExportOptions {
  bool ExportStructure = false;
  bool AddDropTableCommand = false;
  bool ExportIndexes = false;
  bool AddDropIndexCommand = false;
  bool ExportData = false;
  bool ExportBLOBFields = false;
  bool UseBracketsForNames = false;
  bool ExportForeignKeys = false;
};

// Appends the cursor's table or view statements to sql and, for a table
// with ExportForeignKeys, its foreign-key statements to foreign_keys_sql.
// The data pass walks the table from its first row in a buffer of its own
// and gives the cursor back its position and record buffer, also on
// failure; the cursor's open BLOB streams are ended first.
// REQUIRES: a table cursor is open.
void ExportTableScript(TVLRCursor& cursor, const TVLRSQLExportOptions& options, WideString& sql,
                       WideString& foreign_keys_sql);

// The stored routines' texts in stored order, each ending with ";" so that
// the next statement does not run on inside it, joined by CR LF.
WideString ExportRoutinesScript(const class TVLRWideStringList& routine_texts);

// A name as the script writes it (see the file head).
WideString SQLScriptName(WideStringView name, bool use_brackets);
// The type name a field of the advanced type is created with ("" for none).
WideStringView SQLScriptTypeName(TVLRAdvancedFieldType type);
// A value as an INSERT writes it (not for BLOB fields, which are read
// through their streams).
WideString SQLScriptValueText(const TVLRVariant& value);
// A double in 15 significant digits when they read back to it, else in the
// shortest text that does; "." and no thousands separators.
WideString SQLScriptFloatText(double value);
// "TOBLOB ('<MIME64>',MIME64)", or NULL for no bytes.
WideString SQLScriptBLOBText(const void* bytes, int32_t size);

}  // namespace vlr
