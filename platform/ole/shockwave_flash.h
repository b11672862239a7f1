// The Flash engine's automation interface IShockwaveFlash, its event
// interface DShockwaveFlashEvents, and the method table of each engine
// generation.
//
// The method table differs between generations: the same position holds
// different members (73 is get_SWRemote in generations 4 and 5 but
// TGetPropertyAsNumber in 7 and 8), and a position one generation lacks
// does not exist in its table. A caller therefore calls by position
// (CallMember) and picks the position from the layout of the engine's
// generation (ShockwaveFlashLayout). Positions 0 to 2 are IUnknown's and 3
// to 6 IDispatch's. Arguments and results travel in the engine's automation
// types: 32-bit integers, VARIANT_BOOL (-1 true, 0 false), doubles and
// texts (BSTR); a get member and a method with a result give it through
// the result.
#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "platform/ole/ole_interfaces.h"

// {D27CDB6C-AE6D-11CF-96B8-444553540000}
// {D27CDB6E-AE6D-11CF-96B8-444553540000}: the engine's class.
inline constexpr TGUID CLSID_ShockwaveFlash{0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0, 0}};
inline constexpr TGUID IID_IShockwaveFlash{0xD27CDB6C, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0, 0}};
// {D27CDB6D-AE6D-11CF-96B8-444553540000}
inline constexpr TGUID DIID_DShockwaveFlashEvents{
    0xD27CDB6D, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0, 0}};

// The events' DISPIDs and their arguments (rgvarg order: last first).
inline constexpr DISPID DISPID_FLASH_READYSTATECHANGE = -609;  // (newState: I4)
inline constexpr DISPID DISPID_FLASH_PROGRESS = 1958;          // (percentDone: I4)
inline constexpr DISPID DISPID_FLASH_FSCOMMAND = 150;          // (command: BSTR, args: BSTR)
inline constexpr DISPID DISPID_FLASH_FLASHCALL = 197;          // (request: BSTR)

using VARIANT_BOOL = int16_t;

// One argument or result: a 32-bit integer, a VARIANT_BOOL, a double or a
// text.
using TFlashValue = std::variant<int32_t, VARIANT_BOOL, double, WideString>;

enum class TFlashType : uint8_t { Int, Bool, Double, Text };

struct TFlashMember {
  uint32_t Position = 0;
  const char* Name = "";  // "get_Movie", "put_Movie", "LoadMovie", ...
  std::vector<TFlashType> Parameters;
  std::optional<TFlashType> Result;
};

class IShockwaveFlash : public virtual IDispatch {
 public:
  // Calls the member at position of this object's table with the arguments
  // in order; its result, when it has one, goes to *result. A position the
  // table does not have, or arguments of other types, fail (E_FAIL)
  // without calling anything.
  virtual HRESULT CallMember(uint32_t position, const std::vector<TFlashValue>& arguments, TFlashValue* result) = 0;
};

// The method table of layout 3 to 8 (the members from position 7 on, by
// position); an empty table for any other value.
const std::vector<TFlashMember>& ShockwaveFlashLayout(int32_t layout);
// The members that engines from 9.0.28.0 on add at positions 98 and 99:
// get_AllowFullscreen and put_AllowFullscreen, as texts.
const std::vector<TFlashMember>& AllowFullscreenMembers();
// The member of that name in the layout; nullptr when it has none.
const TFlashMember* FindFlashMember(int32_t layout, const char* name);
// The type of a value.
TFlashType FlashTypeOf(const TFlashValue& value);
