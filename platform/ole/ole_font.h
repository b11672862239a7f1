// The OLE font object a container hands a control as its ambient font
// (OleCreateFontIndirect): a dispatch object describing one font. Its
// properties are read through IDispatch (DISPID_FONT_NAME, _SIZE, _BOLD,
// _ITALIC, _UNDER, _STRIKE) or, in this stand-in, straight from Desc().
#pragma once

#include <memory>

#include "platform/ole/ole_interfaces.h"
#include "platform/rtl/currency.h"

inline constexpr DISPID DISPID_FONT_NAME = 0;
inline constexpr DISPID DISPID_FONT_SIZE = 2;
inline constexpr DISPID DISPID_FONT_BOLD = 3;
inline constexpr DISPID DISPID_FONT_ITALIC = 4;
inline constexpr DISPID DISPID_FONT_UNDER = 5;
inline constexpr DISPID DISPID_FONT_STRIKE = 6;

struct FONTDESC {
  WideString lpstrName;
  Currency cySize;  // points
  int16_t sWeight = 400;
  int16_t sCharset = 1;
  BOOL fItalic = FALSE;
  BOOL fUnderline = FALSE;
  BOOL fStrikethrough = FALSE;
};

class IFontDisp : public virtual IDispatch {
 public:
  virtual const FONTDESC& Desc() const = 0;
};

// A new font object for the description; E_POINTER without an out pointer.
HRESULT OleCreateFontIndirect(const FONTDESC& desc, const TGUID& iid, std::shared_ptr<IUnknown>& font);
