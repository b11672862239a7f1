// The data-access framework's own message texts (its error texts are its
// own; the engine's components raise theirs). Formatted with Format.
#pragma once

inline constexpr char16_t SDataSetOpen[] = u"Cannot perform this operation on an open dataset";
inline constexpr char16_t SDataSetClosed[] = u"Cannot perform this operation on a closed dataset";
inline constexpr char16_t SDataSetEmpty[] = u"Cannot perform this operation on an empty dataset";
inline constexpr char16_t SDataSetReadOnly[] = u"Cannot modify a read-only dataset";
inline constexpr char16_t SNotEditing[] = u"Dataset not in edit or insert mode";
inline constexpr char16_t SRecordNotFound[] = u"Record not found";
inline constexpr char16_t SBookmarkNotFound[] = u"Bookmark not found";
inline constexpr char16_t SFieldNotFound[] = u"Field '%s' not found";
// Raised by TField::SetFieldName, which lets an empty name pass without this test.
inline constexpr char16_t SDuplicateFieldName[] = u"Duplicate field name '%s'";
inline constexpr char16_t SFieldRequired[] = u"Field '%s' must have a value";
inline constexpr char16_t SFieldReadOnly[] = u"Field '%s' cannot be modified";
// Takes three strings in this order: field name, expected type, actual type.
inline constexpr char16_t SFieldTypeMismatch[] = u"Type mismatch for field '%s', expecting: %s actual: %s";
// The field name comes first, then the type word that the accessor hands to TField::AccessError,
// such as Integer.
inline constexpr char16_t SFieldAccessError[] = u"Cannot access field '%s' as type %s";
// Takes the value, the field name, the low and the high limit, in the order TField::RangeError
// passes them. For 300 in a field Qty limited to 0 and 255 it reads: 300 is not a valid value for
// field 'Qty'. The allowed range is 0 to 255.
inline constexpr char16_t SFieldRangeError[] = u"%s is not a valid value for field '%s'. The allowed range is %s to %s";
// The value comes before the field name, the reverse of the type messages above; swapped arguments
// would still format without an error.
inline constexpr char16_t SInvalidFieldValue[] = u"'%s' is not a valid value for field '%s'";
inline constexpr char16_t SUnknownFieldType[] = u"Field '%s' is of an unknown type";
inline constexpr char16_t SNoDataSet[] = u"Field '%s' has no dataset";
inline constexpr char16_t SLookupInfoError[] = u"Lookup information for field '%s' is incomplete";
// Has no placeholder, so TDataSource::SetDataSet passes it to DatabaseError without Format.
inline constexpr char16_t SCircularDataLink[] = u"Circular datalinks are not allowed";
inline constexpr char16_t SIndexNotFound[] = u"Index '%s' not found";
inline constexpr char16_t SNoIndexForFields[] = u"No index for fields '%s'";
inline constexpr char16_t SParameterNotFound[] = u"Parameter '%s' not found";
// The placeholder is %d, so the position must be passed as an integer, not as text.
inline constexpr char16_t SInvalidParamName[] = u"Parameter name missing after ':' at position %d";
inline constexpr char16_t SProviderSQLNotSupported[] = u"SQL not supported: %s";
inline constexpr char16_t SProviderExecuteNotSupported[] = u"Execute not supported";
