// The engine foundation's message table. Each raising place names its text
// here; translating the engine means translating these tables as a whole.
// Texts keep their original spelling: they are what users and logs see.
#pragma once

namespace vlr {

inline constexpr char16_t SSortingErrorTableInfo[] =
    u"Sorting error in TVLRTableInfoArray: i = %d, j = %d, min = %d, max = %d, ItemCount = %d";

// Reader/writer locks.
inline constexpr char16_t SCriticalSectionTimeout[] =
    u"Error - critical section timeout exceeded. Elapsed time, ms = %d. Maximum wait time, ms = %d.";

// Memory manager.
inline constexpr char16_t SCannotAllocateZeroBytes[] = u"Cannot alocate 0 bytes";
inline constexpr char16_t SMemoryLimitExceeded[] = u"Memory limit exceeded (Limit = %d bytes)";
inline constexpr char16_t SGetMemError[] = u"GetMem error: %s";
inline constexpr char16_t SInvalidMemoryPointer[] = u"Invalid pointer";
inline constexpr char16_t SMemoryOverrunDetected[] = u"Memory overrun detected";
inline constexpr char16_t SFreeAndNilMemError[] = u"FreeAndNillMem error: %s";
inline constexpr char16_t SReallocMemError[] = u"ReallocMem error: %s";

// Stream routines.
inline constexpr char16_t SCannotWriteToStream[] =
    u"Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d";
inline constexpr char16_t SCannotReadFromStream[] =
    u"Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d";
inline constexpr char16_t SCannotSetStreamPosition[] = u"Cannot set stream position to %d. Position = %d, Size = %d";

// Field types.
inline constexpr char16_t SUnknownFieldDataType[] = u"Unknown DataType: '%s'";

// Date formatter.
inline constexpr char16_t SAMPMWordExpected[] = u"AM/PM word expected, but '%s' found";

// Assign of the engine's copyable objects.
inline constexpr char16_t SNilPointerOccured[] = u"Nil pointer occured";
inline constexpr char16_t SInvalidAssignSource[] =
    u"Error in Assign method - invalid source class. Self.ClassName = %s, Source.ClassName = %s";

}  // namespace vlr
