// The temporary engine's message table: texts of the temporary database,
// its tables and their record manager. Texts keep their original spelling:
// they are what users and logs see.
#pragma once

namespace vlr {

inline constexpr char16_t SInvalidRecordSize[] = u"Invalid record size = %d";
inline constexpr char16_t SForeignKeysInTemporaryTable[] = u"Foreign keys are not supported in temporary tables";
// A temporary-table stream whose record block names numbers the table
// cannot use.
inline constexpr char16_t SInvalidTemporaryRecordBlock[] =
    u"Error - invalid record block in temporary table stream: %s = %d";

}  // namespace vlr
