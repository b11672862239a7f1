// The memory engine's message table (memory tables, their stream form and
// the memory database); the texts it shares with other layers come from
// theirs. Texts keep their original spelling: they are what users and logs
// see.
#pragma once

namespace vlr {

// The memory-table stream.
// A loaded table whose record count is not the number of live slots its
// saved state gives.
inline constexpr char16_t SMemoryTableRecordCount[] =
    u"Invalid record count = %d in table '%s'. The saved slots hold %d records";
// A saved table without a name.
inline constexpr char16_t SInvalidTableName[] = u"Invalid table name = '%s'";
// A compressed body that cannot be read back.
inline constexpr char16_t SMemoryTableBody[] =
    u"Cannot decompress table '%s' - CompressedSize = %d, UncompressedSize = %d";
// A BLOB value whose place or size lies outside the table's body.
inline constexpr char16_t SMemoryTableBLOBPosition[] =
    u"Invalid BLOB value in table '%s' - Position = %d, Size = %d, body size = %d";

// Memory tables.
inline constexpr char16_t STableNotExclusive[] = u"Error - table '%s' is not opened in exclusive mode";
inline constexpr char16_t SCannotEmptyTableWithDeleteActions[] =
    u"Cannot empty table '%s' - foreign key(s) with delete action referencing this table exists";
inline constexpr char16_t SCannotRenameTableNameTaken[] =
    u"Cannot rename table '%s' to '%s' - table with such name already exists";

// The memory database's views.
inline constexpr char16_t SMemoryViewTableAlreadyExists[] = u"Table '%s' already exists";
inline constexpr char16_t SViewOrTableNotFound[] =
    u"Error - cannot drop view '%s': no table or view of that name exists";

}  // namespace vlr
