// AssignVariantToField: writes an engine value into a field of a dataset
// component, as INSERT and UPDATE do for each column they set.
#pragma once

class TField;

namespace vlr {

class TVLRVariant;

// 30359 for no value; a null value clears the field. Dates and times go as
// date-times, byte fields take the bytes, BLOB, memo, graphic and
// formatted-memo fields are written through a write stream of the field's
// dataset (text up to its end marker, a memo's text in the ANSI code page),
// large integers as 64 bits and anything else as a variant.
void AssignVariantToField(const TVLRVariant* value, TField& field);

}  // namespace vlr
