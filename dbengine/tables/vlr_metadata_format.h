// The stream form of the metadata definitions: the engine versions that
// change it, the write / read error code of every item, and the routines
// that move one little-endian item through a stream.
//
// WS below is a wide string (Int32 byte count, then UTF-16LE), "variant" the
// stream form of TVLRVariant, "name array" that of TVLRObjectNameArray.
//
//   every definition   Name WS, ObjectID Int32
//   field              BaseFieldType UInt8, AdvancedFieldType UInt8,
//                      FieldSize Int32,
//                      [BLOBCompressionAlgorithm UInt8, BLOBCompressionMode
//                       UInt8, BLOBBlockSize Int32: BLOB base types, and
//                       varchar base types from version 2.099 on],
//                      [SequenceDefObjectId Int32, Increment, InitialValue,
//                       MinValue, MaxValue Int64, Cycled UInt8: auto-increment
//                       advanced types] or [DefaultValue variant: the others]
//   index column       FieldName WS, Descending UInt8, CaseInsensitive UInt8
//   index              IndexType, Unique, Primary UInt8, ColumnCount Int32,
//                      RootPageNo Int32, ColumnCount columns
//   sequence           DataType UInt8, MinValue, MaxValue, LastValue,
//                      Increment Int64, Cycled UInt8
//   view               SelectStatement WS, Comment WS, WithCheckOption
//                      (0xFF / 0), ChildrenNames name array, ColumnNames
//                      name array
//   NOT NULL           ColumnObjectID Int32, ColumnName WS
//   CHECK              ColumnObjectID Int32, ColumnName WS, MinValue variant,
//                      MaxValue variant
//   UNIQUE, PK         IndexObjectID Int32, IndexName WS, ColumnCount Int32,
//                      per column ColumnObjectID Int32, ColumnName WS
//   FK, FK action      ReferencedTableName WS, ReferencedTableObjectID Int32,
//                      ReferencedFKName WS, ReferencedFKObjectID Int32,
//                      DeleteAction, UpdateAction, MatchType UInt8,
//                      ColumnCount Int32, per column ColumnObjectID Int32,
//                      ColumnName WS
//   collections        Count Int32 first; the index collection counts only
//                      its non-temporary definitions; each constraint is
//                      preceded by its ConstraintType UInt8
// One-byte flags stored as UInt8 keep the byte they were read with.
#pragma once

#include <cstdint>

#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_stream_routines.h"
#include "platform/rtl/streams.h"

namespace vlr {

// The codes a short write and a short read of one item raise.
struct TVLRItemCodes {
  int32_t Write;
  int32_t Read;
};

inline constexpr TVLRItemCodes kCodesDefName{10164, 10166};
inline constexpr TVLRItemCodes kCodesDefObjectID{10168, 10169};

inline constexpr TVLRItemCodes kCodesFieldBaseType{10170, 10187};
inline constexpr TVLRItemCodes kCodesFieldAdvancedType{10171, 10188};
inline constexpr TVLRItemCodes kCodesFieldSize{10172, 10189};
inline constexpr TVLRItemCodes kCodesFieldBLOBAlgorithm{10175, 10192};
inline constexpr TVLRItemCodes kCodesFieldBLOBMode{10176, 10193};
inline constexpr TVLRItemCodes kCodesFieldBLOBBlockSize{10177, 10194};
inline constexpr TVLRItemCodes kCodesFieldSequenceID{10178, 10195};
inline constexpr TVLRItemCodes kCodesFieldAutoincIncrement{10685, 10690};
inline constexpr TVLRItemCodes kCodesFieldAutoincInitialValue{10686, 10691};
inline constexpr TVLRItemCodes kCodesFieldAutoincMinValue{10687, 10692};
inline constexpr TVLRItemCodes kCodesFieldAutoincMaxValue{10688, 10693};
inline constexpr TVLRItemCodes kCodesFieldAutoincCycled{10689, 10694};

inline constexpr TVLRItemCodes kCodesIndexColumnName{10354, 10358};
inline constexpr TVLRItemCodes kCodesIndexColumnDescending{10356, 10360};
inline constexpr TVLRItemCodes kCodesIndexColumnCaseInsensitive{10357, 10361};
inline constexpr TVLRItemCodes kCodesIndexType{10344, 10349};
inline constexpr TVLRItemCodes kCodesIndexUnique{10345, 10350};
inline constexpr TVLRItemCodes kCodesIndexPrimary{10346, 10351};
inline constexpr TVLRItemCodes kCodesIndexColumnCount{10347, 10352};
inline constexpr TVLRItemCodes kCodesIndexRootPageNo{10348, 10353};

inline constexpr TVLRItemCodes kCodesSequenceDataType{10206, 10212};
inline constexpr TVLRItemCodes kCodesSequenceMinValue{10207, 10213};
inline constexpr TVLRItemCodes kCodesSequenceMaxValue{10208, 10214};
inline constexpr TVLRItemCodes kCodesSequenceLastValue{10209, 10215};
inline constexpr TVLRItemCodes kCodesSequenceIncrement{10210, 10216};
inline constexpr TVLRItemCodes kCodesSequenceCycled{10211, 10217};

inline constexpr TVLRItemCodes kCodesViewSelect{12558, 12555};
inline constexpr TVLRItemCodes kCodesViewComment{12559, 12576};
inline constexpr TVLRItemCodes kCodesViewCheckOption{12575, 12556};

inline constexpr TVLRItemCodes kCodesNotNullColumnID{10242, 10251};
inline constexpr TVLRItemCodes kCodesNotNullColumnName{10247, 10256};
inline constexpr TVLRItemCodes kCodesCheckColumnID{10229, 10232};
inline constexpr TVLRItemCodes kCodesCheckColumnName{10225, 10237};
inline constexpr TVLRItemCodes kCodesUniqueIndexID{30318, 30317};
inline constexpr TVLRItemCodes kCodesUniqueIndexName{30400, 30396};
inline constexpr TVLRItemCodes kCodesUniqueColumnCount{30394, 30309};
inline constexpr TVLRItemCodes kCodesUniqueColumnID{30395, 30310};
inline constexpr TVLRItemCodes kCodesUniqueColumnName{30397, 30311};
inline constexpr TVLRItemCodes kCodesFKTableName{11408, 11398};
inline constexpr TVLRItemCodes kCodesFKTableID{11410, 11400};
inline constexpr TVLRItemCodes kCodesFKName{11436, 11439};
inline constexpr TVLRItemCodes kCodesFKID{11438, 11441};
inline constexpr TVLRItemCodes kCodesFKDeleteAction{11412, 11402};
inline constexpr TVLRItemCodes kCodesFKUpdateAction{11413, 11403};
inline constexpr TVLRItemCodes kCodesFKMatchType{11411, 11401};
inline constexpr TVLRItemCodes kCodesFKColumnCount{11414, 11404};
inline constexpr TVLRItemCodes kCodesFKColumnID{11415, 11405};
inline constexpr TVLRItemCodes kCodesFKColumnName{11416, 11406};

inline constexpr TVLRItemCodes kCodesCollectionCount{10158, 10159};
inline constexpr int32_t kIndexCollectionCountWriteCode = 10343;
inline constexpr TVLRItemCodes kCodesConstraintType{10219, 10220};

// One integer (or one-byte enumeration) item, little-endian.
template <class T>
void SaveItem(TStream& stream, T value, const TVLRItemCodes& codes) {
  uint8_t bytes[sizeof(T)];
  PutLE(bytes, value);
  SaveBufferToStream(bytes, sizeof(T), stream, codes.Write);
}

template <class T>
T LoadItem(TStream& stream, const TVLRItemCodes& codes) {
  uint8_t bytes[sizeof(T)];
  LoadBufferFromStream(bytes, sizeof(T), stream, codes.Read);
  return GetLE<T>(bytes);
}

inline void SaveTextItem(TStream& stream, WideStringView text, const TVLRItemCodes& codes) {
  SaveWideStringToStream(text, stream, codes.Write);
}

inline WideString LoadTextItem(TStream& stream, const TVLRItemCodes& codes) {
  WideString text;
  LoadWideStringFromStream(text, stream, codes.Read);
  return text;
}

}  // namespace vlr
