// Message table of the B-tree indexes: keys, pages, tree operations and the
// index object. Texts keep their original spelling: users and logs see them.
#pragma once

namespace vlr {

// Keys.
inline constexpr char16_t SCannotFindIndexField[] = u"Cannot find index field '%s'";  // 20043
// 20044, 20045, 20077.
inline constexpr char16_t SIndexPointerIsNil[] = u"Pointer is nil";
// Takes two integers, the page size first and the entry size second. With the two swapped the text
// would still format, but mislead.
inline constexpr char16_t SIndexKeyTooLong[] =
    u"Index key is too long: a page of %d bytes holds fewer than two entries of %d bytes";  // 20080

// Pages.
inline constexpr char16_t SInternalIndexError[] = u"Internal index error";  // 20020, 20024
// Takes no arguments, so the page concerned is not named, unlike in the texts around it.
inline constexpr char16_t SIndexPageIsEmpty[] = u"Index error: page is empty";  // 20025
// Takes the page number, then a reason as text. The header check puts a field name and its value
// there, such as "EntryCount 300"; the node controller puts a fixed phrase, such as "deeper than
// 32 levels".
inline constexpr char16_t SIndexPageCorrupted[] = u"Index page is corrupted. PageNo=%d: %s";  // 20079

// Key paths and the integrity check.
inline constexpr char16_t SInvalidKeyPathItemNo[] =
    u"Error in index system: adding item to key path with invalid ItemNo = %d. PageNo = %d, EntryNo = %d, "
    u"EntryCount = %d";  // 11660
inline constexpr char16_t SInvalidIndexKeyPath[] = u"Invalid index key path";  // 20051, 20052
// 20028 .. 20031.
inline constexpr char16_t SIndexIntegrityViolated[] = u"Index integrity violated. PageNo=%d EntryNo=%d";
// EntryNo is -1 when a page is reached for the second time in the whole walk, and 0 when a node
// finds itself on its own path.
inline constexpr char16_t SIndexCircularLinks[] =
    u"Index integrity violated. Circular links. PageNo=%d EntryNo=%d";  // 20032
// 20033, 20034.
inline constexpr char16_t SIndexInvalidLeafLink[] = u"Index integrity violated. Invlaid leaf link. PageNo=%d EntryNo=%d";

// The index object.
inline constexpr char16_t SCannotFindKeyPath[] =
    u"Index error - cannot find the key path: SessionID = %d, RecordID.PageNo = %d, RecordID.PageItemNo = %d, "
    u"Items.Count = %d";  // 11630
// Takes no arguments: neither the key nor the record is named.
inline constexpr char16_t SCannotDeleteIndexEntry[] = u"Index error: cannot delete entry. Entry not found";  // 20027
inline constexpr char16_t SInvalidIndexGetRecordMode[] = u"Invalid get record mode for index: grmCurrent";  // 20053
// 20068, 20069.
inline constexpr char16_t SInvalidIndexPosition[] = u"Index error: invalid position";
// 20070, 20071.
inline constexpr char16_t SInvalidIndexPageNumber[] = u"Index error: invalid page number";
inline constexpr char16_t SCannotRetrieveFromEmptyIndex[] = u"Cannot retreive record from empty index";  // 20074
// Takes no arguments, while its counterpart for numbers below 1 reports the RecNo.
inline constexpr char16_t SRecNoGreaterThanRecordCount[] = u"Cannot set RecNo greater than RecordCount";  // 20075
inline constexpr char16_t SInvalidIndexParams[] = u"Index error: invalid params";  // 20078
// The index manager.
inline constexpr char16_t SIndexNotFound[] = u"Index not found";  // 20018
// Takes the rejected RecNo as its one argument.
inline constexpr char16_t SRecNoBelowOne[] = u"Cannot set RecNo below 1: RecNo = %d";  // 20081

}  // namespace vlr
