// Parameters of a statement: TParam (name, type, direction, value) and the
// list TParams, which can also collect the parameters an SQL text names.
//
// ParseSQL finds the parameter marks the engine's SQL reads: ":" and a name,
// blanks allowed between them, the name running to a blank or one of
// > < = ( ) , / * : | ; . + - and the quote and bracket characters; or ":"
// and a name in single or double quotes (a doubled quote stands for one).
// No marks inside quoted text (single, double or back quotes), square
// brackets, "--" and "//" line comments or "/* */" block comments. "::" is
// no mark: it stands for a colon and is written back as one; ":=" and a
// colon that no name follows stay as they are. Each mark becomes "?" in the
// returned text.
// Not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/db/field.h"
#include "platform/db/field_type.h"
#include "platform/rtl/types.h"
#include "platform/rtl/variant.h"

enum TParamType : uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam {
 public:
  TParam() = default;
  TParam(WideStringView name, TFieldType data_type, TParamType param_type)
      : Name(name), DataType(data_type), ParamType(param_type) {}
  TParam(const TParam&) = default;
  TParam& operator=(const TParam&) = default;

  // A whole copy of source, name included.
  void Assign(const TParam& source) { *this = source; }
  // Takes the field's type and value and its name when this has none;
  // Bound afterwards.
  void AssignField(const TField& field);
  // Takes the type and value of source, keeping name and direction.
  void AssignValue(const TParam& source);
  void Clear();
  bool IsNull() const { return FValue.VarType() == VT_NULL || FValue.VarType() == VT_EMPTY; }

  // Each setter takes the type its name says and sets Bound.
  WideString AsString() const;
  void SetAsString(WideStringView value);  // ftString
  WideString AsWideString() const { return AsString(); }
  void SetAsWideString(WideStringView value);  // ftWideString
  int32_t AsInteger() const;
  void SetAsInteger(int32_t value);  // ftInteger
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t value);  // ftLargeint
  double AsFloat() const;
  void SetAsFloat(double value);  // ftFloat
  Currency AsCurrency() const;
  void SetAsCurrency(Currency value);  // ftCurrency
  bool AsBoolean() const;
  void SetAsBoolean(bool value);  // ftBoolean
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime value);  // ftDateTime
  void SetAsDate(TDateTime value);      // ftDate
  void SetAsTime(TDateTime value);      // ftTime
  // BLOB and memo values: the bytes (a memo's ANSI text).
  TBytes AsBytes() const;
  void SetAsBlob(const TBytes& value);       // ftBlob
  void SetAsMemo(WideStringView value);      // ftMemo
  const Variant& Value() const { return FValue; }
  // Keeps the type unless it is ftUnknown, which then follows the value.
  void SetValue(const Variant& value);

  WideString Name;
  TFieldType DataType = ftUnknown;
  TParamType ParamType = ptUnknown;
  int32_t Size = 0;
  // A value was given (by a setter); a master's value is taken only by
  // parameters that are not bound.
  bool Bound = false;

 private:
  void Set(TFieldType data_type, Variant value);

  Variant FValue;
};

class TParams {
 public:
  TParams() = default;
  TParams(const TParams& source) { Assign(source); }
  TParams& operator=(const TParams& source) {
    Assign(source);
    return *this;
  }

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // REQUIRES: 0 <= index < Count(); otherwise EListError.
  TParam& Items(int32_t index) const;
  TParam& operator[](int32_t index) const { return Items(index); }
  TParam& CreateParam(TFieldType data_type, WideStringView name, TParamType param_type);
  void AddParam(const TParam& param) { FItems.push_back(std::make_unique<TParam>(param)); }
  void Delete(int32_t index);
  void Clear() { FItems.clear(); }
  // A copy of every parameter of source, in order.
  void Assign(const TParams& source);
  // Every parameter of this list takes the value of source's parameter of
  // the same name, where there is one.
  void AssignValues(const TParams& source);
  bool IsEqual(const TParams& other) const;
  // Names compared without regard to case.
  TParam* FindParam(WideStringView name) const;
  // EDatabaseError "Parameter '%s' not found".
  TParam& ParamByName(WideStringView name) const;

  // Returns sql with each parameter mark replaced by "?" (see the file
  // head). With do_create the list first holds one parameter (ftUnknown,
  // ptUnknown) per name marked, in the order the names first appear;
  // without it the list is left alone. EDatabaseError for ":" followed by
  // an empty quoted name.
  WideString ParseSQL(WideStringView sql, bool do_create);

 private:
  std::vector<std::unique_ptr<TParam>> FItems;
};
