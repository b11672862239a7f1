/*
 * Builds font objects that hold their own copy of a description and answer automation property
 * reads from it. Type information and name lookup are not offered, so a caller has to know the
 * DISPIDs, and a font does not change after its construction.
 */
#include "platform/ole/ole_font.h"

namespace {

class TOleFont : public IFontDisp {
 public:
  explicit TOleFont(FONTDESC desc) : FDesc(std::move(desc)) {}
  const FONTDESC& Desc() const override { return FDesc; }

  HRESULT GetTypeInfoCount(UINT& count) override {
    count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, std::shared_ptr<IUnknown>& type_info) override {
    type_info.reset();
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(const TGUID&, const std::vector<WideString>&, LCID, std::vector<DISPID>&) override {
    return E_NOTIMPL;
  }
  HRESULT Invoke(DISPID id, const TGUID&, LCID, WORD flags, DISPPARAMS&, OleVariant* result, EXCEPINFO*,
                 UINT*) override {
    // Only the get bit is tested, so a call that combines method and get (0x1 | 0x2 = 0x3) passes,
    // while a plain put (0x4) is refused.
    if ((flags & DISPATCH_PROPERTYGET) == 0 || result == nullptr) return DISP_E_MEMBERNOTFOUND;
    switch (id) {
      case DISPID_FONT_NAME: *result = Variant(FDesc.lpstrName); return S_OK;
      case DISPID_FONT_SIZE: *result = Variant(FDesc.cySize); return S_OK;
      // Weights collapse to a Boolean at 700: 400 and 600 read as not bold, 700 and 900 as bold.
      case DISPID_FONT_BOLD: *result = Variant(FDesc.sWeight >= 700); return S_OK;
      case DISPID_FONT_ITALIC: *result = Variant(FDesc.fItalic != FALSE); return S_OK;
      case DISPID_FONT_UNDER: *result = Variant(FDesc.fUnderline != FALSE); return S_OK;
      case DISPID_FONT_STRIKE: *result = Variant(FDesc.fStrikethrough != FALSE); return S_OK;
      default: return DISP_E_MEMBERNOTFOUND;
    }
  }

 private:
  FONTDESC FDesc;
};

}  // namespace

HRESULT OleCreateFontIndirect(const FONTDESC& desc, const TGUID& iid, std::shared_ptr<IUnknown>& font) {
  // Cleared before the interface check, so a refused request leaves the caller with nullptr and
  // not with an earlier font.
  font.reset();
  if (iid != IID_IFontDisp && iid != IID_IDispatch && iid != IID_IUnknown) return E_NOINTERFACE;
  font = std::make_shared<TOleFont>(desc);
  return S_OK;
}
