// The OLE interfaces through which a container hosts an ActiveX control in
// place, and the control talks back: the object, its client site, the
// in-place site, frame, object and active object, the control and control
// site, connection points, automation (IDispatch with DISPPARAMS), property
// browsing and notification, the simple-frame site.
//
// As everywhere in this COM layer (com_interfaces.h), interfaces are
// abstract C++ classes held by std::shared_ptr and asking for a further
// interface is a dynamic_cast (QueryInterfaceOf); interface pointers that
// the system passes as "out" parameters are std::shared_ptr references,
// cleared first. Texts are WideString where the system passes BSTR or
// LPOLESTR.
#pragma once

#include <memory>
#include <vector>

#include "platform/com/com_interfaces.h"
#include "platform/com/url_interfaces.h"
#include "platform/flash/window_system.h"
#include "platform/ole/ole_variant.h"

using DISPID = int32_t;
using OLE_COLOR = uint32_t;
using HOLEMENU = uintptr_t;

// Result codes of OLE and automation.
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
// TOleFont::Invoke answers this both for an unknown DISPID and for a call that is no property get,
// so a caller cannot tell the two apart by the code.
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
// Also the single refusal of VariantChangeType, whether the kind is wrong, the text is no number
// or the value is out of range.
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
// The failure's real cause is then in the caller's EXCEPINFO, which a caller that passed nullptr
// for it does not get.
inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);
inline constexpr HRESULT INPLACE_E_NOTOOLSPACE = static_cast<HRESULT>(0x800401A1u);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202u);
inline constexpr HRESULT OLE_E_NOT_INPLACEACTIVE = static_cast<HRESULT>(0x80040010u);

// Builds the identifiers of the classic OLE range, which differ in the leading fields and share
// the last eight bytes. MakeOleGuid(0x00000112, 0, 0) gives 00000112-0000-0000-C000-000000000046.
// As a constexpr function it lets the identifiers below be compile-time constants.
constexpr TGUID MakeOleGuid(uint32_t d1, uint16_t d2, uint16_t d3) {
  return TGUID{d1, d2, d3, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
}

inline constexpr TGUID GUID_NULL{};
inline constexpr TGUID IID_IDispatch = MakeOleGuid(0x00020400, 0, 0);
inline constexpr TGUID IID_IOleObject = MakeOleGuid(0x00000112, 0, 0);
inline constexpr TGUID IID_IOleInPlaceObject = MakeOleGuid(0x00000113, 0, 0);
inline constexpr TGUID IID_IOleWindow = MakeOleGuid(0x00000114, 0, 0);
inline constexpr TGUID IID_IOleInPlaceUIWindow = MakeOleGuid(0x00000115, 0, 0);
inline constexpr TGUID IID_IOleInPlaceFrame = MakeOleGuid(0x00000116, 0, 0);
inline constexpr TGUID IID_IOleInPlaceActiveObject = MakeOleGuid(0x00000117, 0, 0);
inline constexpr TGUID IID_IOleClientSite = MakeOleGuid(0x00000118, 0, 0);
inline constexpr TGUID IID_IOleInPlaceSite = MakeOleGuid(0x00000119, 0, 0);
// This and the later control interfaces lie outside the shared OLE range, so they are written out
// in full. Several differ in a single digit of the first field (B196B284, 286, 288, 289), which
// makes a copying slip easy to miss.
inline constexpr TGUID IID_IConnectionPointContainer{
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr TGUID IID_IConnectionPoint{0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr TGUID IID_IOleControl{0xB196B288, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr TGUID IID_IOleControlSite{0xB196B289, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr TGUID IID_ISimpleFrameSite{0x742B0E01, 0x14E6, 0x101B, {0x91, 0x4E, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};
inline constexpr TGUID IID_IPropertyNotifySink{
    0x9BFBBC02, 0xEFF1, 0x101A, {0x84, 0xED, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr TGUID IID_IPerPropertyBrowsing{
    0x376BD3AA, 0x3845, 0x101B, {0x84, 0xED, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
inline constexpr TGUID IID_IPersistStreamInit{
    0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
inline constexpr TGUID IID_IFontDisp{0xBEF6E003, 0xA874, 0x101A, {0x8B, 0xBA, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};

// Verbs, aspects, close options.
inline constexpr int32_t OLEIVERB_UIACTIVATE = -4;
// Predefined verbs are negative; zero and above belong to the object's own verbs. In-place
// activation alone leaves out the menus and tool space that UI activation brings.
inline constexpr int32_t OLEIVERB_INPLACEACTIVATE = -5;
inline constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
inline constexpr DWORD OLECLOSE_NOSAVE = 1;
// IOleControlSite::TransformCoords flags.
inline constexpr DWORD XFORMCOORDS_POSITION = 0x1;
// A call combines one of the two quantity flags with one of the two direction flags, for example
// size from HIMETRIC to container as 0x2 | 0x4 = 0x6. Sizes and positions are kept apart because a
// position also depends on the container's origin.
inline constexpr DWORD XFORMCOORDS_SIZE = 0x2;
inline constexpr DWORD XFORMCOORDS_HIMETRICTOCONTAINER = 0x4;
inline constexpr DWORD XFORMCOORDS_CONTAINERTOHIMETRIC = 0x8;
// IDispatch::Invoke flags.
inline constexpr WORD DISPATCH_METHOD = 0x1;
// These are bits and not alternatives: a caller may set method and get together when its syntax
// does not tell them apart, so an implementation tests them with & and not with ==.
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;

// Ambient properties a control asks its site for (DISPID_UNKNOWN: all of
// them changed).
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_AMBIENT_BACKCOLOR = -701;
inline constexpr DISPID DISPID_AMBIENT_DISPLAYNAME = -702;
inline constexpr DISPID DISPID_AMBIENT_FONT = -703;
inline constexpr DISPID DISPID_AMBIENT_FORECOLOR = -704;
inline constexpr DISPID DISPID_AMBIENT_LOCALEID = -705;
inline constexpr DISPID DISPID_AMBIENT_MESSAGEREFLECT = -706;
inline constexpr DISPID DISPID_AMBIENT_USERMODE = -709;
inline constexpr DISPID DISPID_AMBIENT_UIDEAD = -710;
inline constexpr DISPID DISPID_AMBIENT_SHOWGRABHANDLES = -711;
inline constexpr DISPID DISPID_AMBIENT_SHOWHATCHING = -712;
inline constexpr DISPID DISPID_AMBIENT_SUPPORTSMNEMONICS = -714;
inline constexpr DISPID DISPID_AMBIENT_AUTOCLIP = -715;

// As an object's extent this is in HIMETRIC units of 0.01 mm, not in pixels: 2540 units are one
// inch, so 96 pixels at 96 dpi.
struct SIZEL {
  int32_t cx = 0;
  int32_t cy = 0;
  // Compares both fields, and C++20 derives != from it.
  friend bool operator==(const SIZEL&, const SIZEL&) = default;
};
using POINTL = POINT;
// Container coordinates are floating point because a container may use units in which a pixel is a
// fraction.
struct POINTF {
  float x = 0;
  float y = 0;
};

// Counts of top-level items and not pixel widths. The container fills entries 0, 2 and 4, the
// object 1, 3 and 5. All six start at zero, which PopulateOle2Menu relies on because it adds to
// them.
struct OLEMENUGROUPWIDTHS {
  int32_t width[6] = {};
};

// Needed ahead of its definition because the frame's SetActiveObject takes a pointer to it.
class IOleInPlaceActiveObject;

// Here cb is preset to this build's own size, unlike the cb of CONTROLINFO, which starts at zero
// and is left to the caller.
struct OLEINPLACEFRAMEINFO {
  UINT cb = sizeof(OLEINPLACEFRAMEINFO);
  BOOL fMDIApp = FALSE;
  HWND hwndFrame = 0;
  HACCEL haccel = 0;
  UINT cAccelEntries = 0;
};

// A caller sets cb to kControlInfoSize before GetControlInfo. sizeof would match only with 4-byte
// handles: 4 + 4 + 2, two bytes of padding, and 4 make 16, while an 8-byte handle makes the
// structure larger.
struct CONTROLINFO {
  uint32_t cb = 0;  // the caller sets the structure's size
  HACCEL hAccel = 0;
  uint16_t cAccel = 0;
  DWORD dwFlags = 0;
};
// The structure's size as the system counts it (four fields of a 32-bit
// process), which a control checks before it fills it in.
inline constexpr uint32_t kControlInfoSize = 16;

// Arguments of an automation call, the last argument first (rgvarg[0]).
struct DISPPARAMS {
  // For the Flash event with command and args, rgvarg[0] is args and rgvarg[1] is command. A
  // handler that reads them in declaration order swaps the two.
  std::vector<OleVariant> rgvarg;
  // Names the leading entries of rgvarg, since named arguments come before the positional ones
  // there.
  std::vector<DISPID> rgdispidNamedArgs;
};

// Meaningful only after Invoke has answered DISP_E_EXCEPTION; with another result the fields need
// not have been filled in.
struct EXCEPINFO {
  WORD wCode = 0;
  WideString bstrSource;
  WideString bstrDescription;
  HRESULT scode = S_OK;
};

// IUnknown is a virtual base here and in the other interfaces, so an object that implements
// several of them has one IUnknown part. Without that, converting such an object to IUnknown would
// be ambiguous and QueryInterfaceOf could fail on it.
class IDispatch : public virtual IUnknown {
 public:
  virtual HRESULT GetTypeInfoCount(UINT& count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID locale, std::shared_ptr<IUnknown>& type_info) = 0;
  virtual HRESULT GetIDsOfNames(const TGUID& iid, const std::vector<WideString>& names, LCID locale,
                                std::vector<DISPID>& ids) = 0;
  // result and the two last arguments may be nullptr.
  virtual HRESULT Invoke(DISPID id, const TGUID& iid, LCID locale, WORD flags, DISPPARAMS& params,
                         OleVariant* result, EXCEPINFO* exception, UINT* argument_error) = 0;
};

// The interfaces refer to one another in their signatures. A shared_ptr to an incomplete type is
// enough for a declaration, so these lines free the definitions below from a strict order.
class IOleClientSite;
class IOleInPlaceFrame;
class IOleInPlaceUIWindow;
class IConnectionPoint;

class IOleWindow : public virtual IUnknown {
 public:
  virtual HRESULT GetWindow(HWND& window) = 0;
  virtual HRESULT ContextSensitiveHelp(BOOL enter_mode) = 0;

 protected:
  // An interface is never assigned: the interfaces that derive from this one
  // more than once would otherwise assign it twice.
  IOleWindow() = default;
  // Declaring the copy constructor suppresses the implicit default constructor, which is why that
  // one is spelled out as well.
  IOleWindow(const IOleWindow&) = default;
  // The deletion carries over to derived classes: a class with this base gets no implicit
  // assignment either.
  IOleWindow& operator=(const IOleWindow&) = delete;
};

class IOleObject : public virtual IUnknown {
 public:
  // The site is passed as an owning pointer. Where object and site hold each other, the container
  // has to pass nullptr when it lets the object go, or the two keep each other alive.
  virtual HRESULT SetClientSite(std::shared_ptr<IOleClientSite> site) = 0;
  virtual HRESULT GetClientSite(std::shared_ptr<IOleClientSite>& site) = 0;
  virtual HRESULT Close(DWORD save_option) = 0;
  // message may be nullptr; position is in the parent's client area.
  virtual HRESULT DoVerb(int32_t verb, const MSG* message, std::shared_ptr<IOleClientSite> site, int32_t index,
                         HWND parent, const RECT& position) = 0;
  // The size is in HIMETRIC units, whereas DoVerb takes its rectangle in pixels, so a container
  // converts between the two.
  virtual HRESULT SetExtent(DWORD aspect, const SIZEL& size) = 0;
  virtual HRESULT GetExtent(DWORD aspect, SIZEL& size) = 0;
  virtual HRESULT GetMiscStatus(DWORD aspect, DWORD& status) = 0;
};

// The object's way back to its container. A container's site class usually offers IOleInPlaceSite
// and IOleControlSite too, and the object reaches them from this pointer by a further interface
// query.
class IOleClientSite : public virtual IUnknown {
 public:
  virtual HRESULT SaveObject() = 0;
  virtual HRESULT GetMoniker(DWORD assign, DWORD which, std::shared_ptr<IUnknown>& moniker) = 0;
  virtual HRESULT GetContainer(std::shared_ptr<IUnknown>& container) = 0;
  virtual HRESULT ShowObject() = 0;
  virtual HRESULT OnShowWindow(BOOL show) = 0;
  virtual HRESULT RequestNewObjectLayout() = 0;
};

class IOleInPlaceUIWindow : public virtual IOleWindow {
 public:
  virtual HRESULT GetBorder(RECT& border) = 0;
  // The RECT holds four border widths and not corners: left 0, top 30, right 0, bottom 0 asks for
  // a strip 30 pixels high at the top. A frame without room answers INPLACE_E_NOTOOLSPACE.
  virtual HRESULT RequestBorderSpace(const RECT& widths) = 0;
  // A pointer and not a reference, because nullptr has its own meaning: the object wants no tool
  // space, and the container may keep its own tools. Four zero widths instead ask for no border
  // tools at all.
  virtual HRESULT SetBorderSpace(const RECT* widths) = 0;
  // A null object withdraws the active one, which an object does when it gives up its user
  // interface; otherwise the frame would go on sending it messages.
  virtual HRESULT SetActiveObject(std::shared_ptr<IOleInPlaceActiveObject> object, const WideString& name) = 0;
};

class IOleInPlaceFrame : public virtual IOleInPlaceUIWindow {
 public:
  // The menu calls have an order: the container inserts its groups here, the object adds its own
  // and their counts, then the descriptor is made from the complete widths and handed to SetMenu.
  // OleCreateMenuDescriptor copies the widths, so counts added after it are lost.
  virtual HRESULT InsertMenus(HMENU shared, OLEMENUGROUPWIDTHS& widths) = 0;
  virtual HRESULT SetMenu(HMENU shared, HOLEMENU descriptor, HWND active_object) = 0;
  // Comes after the shared menu has been taken off the frame, and lets the container remove its
  // own items before the object destroys the menu.
  virtual HRESULT RemoveMenus(HMENU shared) = 0;
  virtual HRESULT SetStatusText(const WideString& text) = 0;
  virtual HRESULT EnableModeless(BOOL enable) = 0;
  virtual HRESULT TranslateAccelerator(const MSG& message, WORD id) = 0;
};

class IOleInPlaceSite : public virtual IOleWindow {
 public:
  // S_FALSE means no, yet it is a success code that OleCheck lets through, so the answer has to be
  // compared with S_OK.
  virtual HRESULT CanInPlaceActivate() = 0;
  virtual HRESULT OnInPlaceActivate() = 0;
  virtual HRESULT OnUIActivate() = 0;
  // Fills five results at once. The document window stays null when it is the same as the frame
  // window, so an object has to test it before use.
  virtual HRESULT GetWindowContext(std::shared_ptr<IOleInPlaceFrame>& frame,
                                   std::shared_ptr<IOleInPlaceUIWindow>& document, RECT& position, RECT& clip,
                                   OLEINPLACEFRAMEINFO& frame_info) = 0;
  virtual HRESULT Scroll(SIZEL extent) = 0;
  virtual HRESULT OnUIDeactivate(BOOL undoable) = 0;
  virtual HRESULT OnInPlaceDeactivate() = 0;
  virtual HRESULT DiscardUndoState() = 0;
  virtual HRESULT DeactivateAndUndo() = 0;
  // Reports a wish to move or resize. The object's window changes when the site answers with
  // SetObjectRects, so the container keeps the final say on the rectangle.
  virtual HRESULT OnPosRectChange(const RECT& position) = 0;
};

class IOleInPlaceObject : public virtual IOleWindow {
 public:
  // Ends the whole in-place state and so includes UIDeactivate; UIDeactivate alone removes menus
  // and tools but leaves the object active in place.
  virtual HRESULT InPlaceDeactivate() = 0;
  virtual HRESULT UIDeactivate() = 0;
  virtual HRESULT SetObjectRects(const RECT& position, const RECT& clip) = 0;
  virtual HRESULT ReactivateAndUndo() = 0;
};

class IOleInPlaceActiveObject : public virtual IOleWindow {
 public:
  // S_OK means the message was used up and S_FALSE that it was not. Both are success codes, so a
  // message loop that tests for mere success would swallow unhandled keys.
  virtual HRESULT TranslateAccelerator(const MSG& message) = 0;
  virtual HRESULT OnFrameWindowActivate(BOOL activate) = 0;
  virtual HRESULT OnDocWindowActivate(BOOL activate) = 0;
  virtual HRESULT EnableModeless(BOOL enable) = 0;
};

class IOleControl : public virtual IUnknown {
 public:
  virtual HRESULT GetControlInfo(CONTROLINFO& info) = 0;
  virtual HRESULT OnMnemonic(const MSG& message) = 0;
  // A control reads the new value back from the site's ambient properties, as the call carries
  // only the DISPID. For DISPID_UNKNOWN it has to read again all those it uses.
  virtual HRESULT OnAmbientPropertyChange(DISPID id) = 0;
  // Calls nest, so each freeze needs its own thaw before events flow again.
  virtual HRESULT FreezeEvents(BOOL freeze) = 0;
};

class IOleControlSite : public virtual IUnknown {
 public:
  virtual HRESULT OnControlInfoChanged() = 0;
  virtual HRESULT LockInPlaceActive(BOOL lock) = 0;
  virtual HRESULT GetExtendedControl(std::shared_ptr<IDispatch>& control) = 0;
  // Both points are references because the direction flag decides which one is read and which one
  // is written.
  virtual HRESULT TransformCoords(POINTL& himetric, POINTF& container, DWORD flags) = 0;
  virtual HRESULT TranslateAccelerator(const MSG& message, DWORD modifiers) = 0;
  virtual HRESULT OnFocus(BOOL got_focus) = 0;
  virtual HRESULT ShowPropertyFrame() = 0;
};

class IConnectionPointContainer : public virtual IUnknown {
 public:
  virtual HRESULT FindConnectionPoint(const TGUID& iid, std::shared_ptr<IConnectionPoint>& point) = 0;
};

class IConnectionPoint : public virtual IUnknown {
 public:
  virtual HRESULT GetConnectionInterface(TGUID& iid) = 0;
  // The cookie identifies this one connection and is what Unadvise needs later. A sink that is
  // never unadvised can stay alive through the connection point's pointer.
  virtual HRESULT Advise(std::shared_ptr<IUnknown> sink, DWORD& cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
};

class IPerPropertyBrowsing : public virtual IUnknown {
 public:
  virtual HRESULT GetDisplayString(DISPID id, WideString& text) = 0;
};

class IPropertyNotifySink : public virtual IUnknown {
 public:
  virtual HRESULT OnChanged(DISPID id) = 0;
  // Asks before a change: S_OK allows it and S_FALSE forbids it, again two success codes.
  // OnChanged follows once the value has changed.
  virtual HRESULT OnRequestEdit(DISPID id) = 0;
};

class ISimpleFrameSite : public virtual IUnknown {
 public:
  // Runs before the control handles a message. The cookie it sets goes by value to the matching
  // PostMessageFilter, which ties the two calls together when messages nest.
  virtual HRESULT PreMessageFilter(HWND window, UINT message, WPARAM w_param, LPARAM l_param, LRESULT& result,
                                   DWORD& cookie) = 0;
  virtual HRESULT PostMessageFilter(HWND window, UINT message, WPARAM w_param, LPARAM l_param, LRESULT& result,
                                    DWORD cookie) = 0;
};

// Never obtained by the host; declared so that it can be held and released.
class IPersistStreamInit : public virtual IUnknown {};

// The object's interface I, or nullptr when it does not offer it.
template <class I, class From>
std::shared_ptr<I> QueryInterfaceOf(const std::shared_ptr<From>& object) {
  // The result shares ownership with the argument, so either pointer keeps the object alive. The
  // cast also works sideways between two interfaces of one object, and a null argument gives
  // nullptr.
  return std::dynamic_pointer_cast<I>(object);
}
