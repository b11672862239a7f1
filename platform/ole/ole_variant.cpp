/*
 * Checks and performs the conversions between the kinds an automation call passes.
 * VariantChangeType picks a helper by the wanted kind; the helpers report failure by returning
 * false, and dest is assigned after they succeed.
 */
#include "platform/ole/ole_variant.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/ole/ole_interfaces.h"
#include "platform/rtl/format.h"
#include "platform/rtl/text.h"

OleVariant OleVariant::Object(std::shared_ptr<IUnknown> object, bool dispatch) {
  OleVariant v;
  // The kind is stored apart from the pointer, so even a null object reports VT_DISPATCH or
  // VT_UNKNOWN.
  v.FObjectType = dispatch ? VT_DISPATCH : VT_UNKNOWN;
  v.FObject = std::move(object);
  return v;
}

namespace {

bool IsIntegerKind(VARTYPE vt) {
  return vt == VT_I1 || vt == VT_UI1 || vt == VT_I2 || vt == VT_UI2 || vt == VT_I4 || vt == VT_UI4 || vt == VT_I8;
}

bool IsTextKind(VARTYPE vt) { return vt == VT_BSTR || vt == varUString; }

// A decimal integer text, optional sign, surrounding blanks allowed.
bool ParseInteger(const WideString& text, int64_t& value) {
  const std::string ansi = WideToAnsi(text);
  const char* begin = ansi.c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it, so an old error would make a good number
  // fail.
  errno = 0;
  const long long parsed = std::strtoll(begin, &end, 10);
  // Equal pointers mean that no digit was read, as with an empty text.
  if (end == begin || errno != 0) return false;
  while (*end == ' ') ++end;
  // Accepts " 42 " and refuses "42x" and "1.5".
  if (*end != '\0') return false;
  value = parsed;
  return true;
}

bool ToInt32(const Variant& v, int32_t& out) {
  int64_t value = 0;
  if (IsIntegerKind(v.VarType())) {
    value = v.AsInt64();
  } else if (v.VarType() == VT_BOOL) {
    value = v.AsBoolean() ? -1 : 0;
  } else if (v.VarType() == VT_R4 || v.VarType() == VT_R8) {
    const double d = std::round(v.AsDouble());
    // Written as a negated range test so that NaN, which fails both comparisons, is refused. It
    // comes before the cast, which is undefined for a double out of range. 2.5 becomes 3, -2.5
    // becomes -3.
    if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max())) return false;
    value = static_cast<int64_t>(d);
  } else if (IsTextKind(v.VarType())) {
    if (!ParseInteger(v.AsWide(), value)) return false;
  } else {
    return false;
  }
  // Refuses an unsigned 4294967295 instead of wrapping it to -1.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int32_t>(value);
  return true;
}

bool ToText(const Variant& v, WideString& out) {
  if (IsTextKind(v.VarType())) {
    out = v.AsWide();
  } else if (IsIntegerKind(v.VarType())) {
    out = Format(u"%d", {v.AsInt64()});
  } else if (v.VarType() == VT_BOOL) {
    out = v.AsBoolean() ? u"True" : u"False";
  } else if (v.VarType() == VT_R4 || v.VarType() == VT_R8) {
    out = Format(u"%g", {v.AsDouble()});
  } else {
    return false;
  }
  return true;
}

}  // namespace

HRESULT VariantChangeType(OleVariant& dest, const OleVariant& source, VARTYPE vt) {
  if (source.Object()) return DISP_E_TYPEMISMATCH;
  // Refers into source. The result is complete before dest is assigned, so dest and source may be
  // the same object.
  const Variant& v = source.Value();
  if (vt == VT_I4) {
    int32_t value = 0;
    if (!ToInt32(v, value)) return DISP_E_TYPEMISMATCH;
    dest = Variant(value);
    return S_OK;
  }
  if (vt == VT_BSTR) {
    WideString text;
    if (!ToText(v, text)) return DISP_E_TYPEMISMATCH;
    dest = Variant(std::move(text));
    return S_OK;
  }
  if (vt == VT_BOOL) {
    if (v.VarType() == VT_BOOL) {
      dest = v;
      return S_OK;
    }
    // Texts are refused here, so "True" made from a Boolean does not convert back.
    if (!IsIntegerKind(v.VarType())) return DISP_E_TYPEMISMATCH;
    dest = Variant(v.AsInt64() != 0);
    return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}
