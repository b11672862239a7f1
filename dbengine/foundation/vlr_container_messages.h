// Message texts of the engine foundation's containers: the growable arrays,
// the pointer list, scan conditions, the hash array, the name array, the
// wide-string list and the bit map. Part of the foundation's message table.
// Texts keep their original spelling: they are what users and logs see.
#pragma once

namespace vlr {

// TVLRList.
inline constexpr char16_t SInvalidListIndex[] = u"Invalid index %d, count = %d";
inline constexpr char16_t SInvalidListCapacity[] = u"Invalid capacity = %d";

// TVLRRecordIDArray.
inline constexpr char16_t SSortingErrorRecordIDArray[] =
    u"Sorting error in TVLRRecordIDArray: Hi = %d, Lo = %d, iHi = %d, iLo = %d, ItemCount = %d";

// Scan conditions.
inline constexpr char16_t SInvalidScanCondition[] = u"Invalid scan condition - indexID = %d, count = %d";
inline constexpr char16_t SInvalidScanConditionItemNo[] = u"Invalid item number - ItemNo = %d, ItemCount = %d";
inline constexpr char16_t SPointerIsNil[] = u"Pointer is nil";

// TVLRHashArray.
inline constexpr char16_t SInvalidHashKeySize[] =
    u"Error setting Key, invalid KeySize = %d. KeySize should be >= 0 and < %d";
inline constexpr char16_t SInvalidHashCount[] = u"Invalid count = %d, max count = %d";
inline constexpr char16_t SInvalidHashDataSize[] = u"Invalid data size = %d";

// TVLRObjectNameArray: a stored form whose counts do not fit its size.
inline constexpr char16_t SInvalidObjectNameArray[] =
    u"Invalid object name array in stream: TotalSize = %d, Count = %d";

// TVLRWideStringList.
inline constexpr char16_t SInvalidWideStringListSource[] =
    u"Error - invalid source object. Source = %s, Source.ClassName = %s";
inline constexpr char16_t SSortingErrorWideStringList[] =
    u"Sorting error in TVLRWideStringList: i = %d, j = %d, min = %d, max = %d, ItemCount = %d";

// TVLRBitsArray.
inline constexpr char16_t SInvalidBitNo[] = u"Invalid bit no = %d, number of bits = %d";
inline constexpr char16_t SInvalidBitCount[] = u"Invalid number of bits = %d";

}  // namespace vlr
