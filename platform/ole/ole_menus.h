// Menu merging of an object active in place: the container fills the
// shared menu with its own groups (0, 2 and 4 of the six OLE menu groups),
// the object adds its own, and the OLE menu descriptor installed on the
// frame window routes the shared menu's commands. Headless: descriptors
// and their installations are recorded.
#pragma once

#include <memory>
#include <vector>

#include "platform/ole/ole_interfaces.h"
#include "platform/ui/menus.h"

HOLEMENU OleCreateMenuDescriptor(HMENU shared, const OLEMENUGROUPWIDTHS* widths);
HRESULT OleDestroyMenuDescriptor(HOLEMENU descriptor);
// Installs the descriptor on the frame window (descriptor 0 removes it);
// E_INVALIDARG without a frame window.
HRESULT OleSetMenuDescriptor(HOLEMENU descriptor, HWND frame, HWND active_object,
                             std::shared_ptr<IOleInPlaceFrame> frame_interface,
                             std::shared_ptr<IOleInPlaceActiveObject> active_interface);

struct TOleMenuDescriptorCall {
  HOLEMENU Descriptor = 0;
  HWND Frame = 0;
  HWND ActiveObject = 0;
};
// The installations so far, in order (tests).
std::vector<TOleMenuDescriptorCall> OleMenuDescriptorCalls();
void ResetOleMenuDescriptorCalls();

// Appends the visible top-level items of the main menu whose group is one
// of groups to the shared menu, group by group, and counts them into
// widths.width[group].
void PopulateOle2Menu(const TMainMenu& menu, HMENU shared, std::initializer_list<uint8_t> groups,
                      OLEMENUGROUPWIDTHS& widths);
// The main menu shows the shared menu (0: its own items again).
void SetOle2MenuHandle(TMainMenu& menu, HMENU shared);
