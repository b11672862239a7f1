/*
 * Builds the method tables of the engine generations and looks members up in them. CommonMembers
 * gives the shared start, Layout adds what each generation has beyond it, and ShockwaveFlashLayout
 * keeps the finished tables for the life of the program. A caller finds a member by name and takes
 * its Position for CallMember, checking argument kinds with FlashTypeOf.
 */
#include "platform/ole/shockwave_flash.h"

#include <cstring>

namespace {

using T = TFlashType;

// Positions 7 to 72: every layout has 7 to 64, layouts from 4 on add 65 to
// 72.
std::vector<TFlashMember> CommonMembers(bool with_65_to_72) {
  // The third field lists the parameters and the fourth the result, where {} means that there is
  // none. Each property takes two positions, with put directly after get.
  std::vector<TFlashMember> m = {
      {7, "get_ReadyState", {}, T::Int},
      {8, "get_TotalFrames", {}, T::Int},
      {9, "get_Playing", {}, T::Bool},
      {10, "put_Playing", {T::Bool}, {}},
      {11, "get_Quality", {}, T::Int},
      {12, "put_Quality", {T::Int}, {}},
      {13, "get_ScaleMode", {}, T::Int},
      {14, "put_ScaleMode", {T::Int}, {}},
      {15, "get_AlignMode", {}, T::Int},
      {16, "put_AlignMode", {T::Int}, {}},
      {17, "get_BackgroundColor", {}, T::Int},
      {18, "put_BackgroundColor", {T::Int}, {}},
      {19, "get_Loop", {}, T::Bool},
      {20, "put_Loop", {T::Bool}, {}},
      {21, "get_Movie", {}, T::Text},
      {22, "put_Movie", {T::Text}, {}},
      {23, "get_FrameNum", {}, T::Int},
      {24, "put_FrameNum", {T::Int}, {}},
      {25, "SetZoomRect", {T::Int, T::Int, T::Int, T::Int}, {}},
      {26, "Zoom", {T::Int}, {}},
      {27, "Pan", {T::Int, T::Int, T::Int}, {}},
      {28, "Play", {}, {}},
      {29, "Stop", {}, {}},
      {30, "Back", {}, {}},
      {31, "Forward", {}, {}},
      {32, "Rewind", {}, {}},
      {33, "StopPlay", {}, {}},
      {34, "GotoFrame", {T::Int}, {}},
      {35, "CurrentFrame", {}, T::Int},
      {36, "IsPlaying", {}, T::Bool},
      {37, "PercentLoaded", {}, T::Int},
      {38, "FrameLoaded", {T::Int}, T::Bool},
      {39, "FlashVersion", {}, T::Int},
      {40, "get_WMode", {}, T::Text},
      {41, "put_WMode", {T::Text}, {}},
      {42, "get_SAlign", {}, T::Text},
      {43, "put_SAlign", {T::Text}, {}},
      {44, "get_Menu", {}, T::Bool},
      {45, "put_Menu", {T::Bool}, {}},
      {46, "get_Base", {}, T::Text},
      {47, "put_Base", {T::Text}, {}},
      {48, "get_Scale", {}, T::Text},
      {49, "put_Scale", {T::Text}, {}},
      {50, "get_DeviceFont", {}, T::Bool},
      {51, "put_DeviceFont", {T::Bool}, {}},
      {52, "get_EmbedMovie", {}, T::Bool},
      {53, "put_EmbedMovie", {T::Bool}, {}},
      {54, "get_BGColor", {}, T::Text},
      {55, "put_BGColor", {T::Text}, {}},
      {56, "get_Quality2", {}, T::Text},
      {57, "put_Quality2", {T::Text}, {}},
      {58, "LoadMovie", {T::Int, T::Text}, {}},
      {59, "TGotoFrame", {T::Text, T::Int}, {}},
      {60, "TGotoLabel", {T::Text, T::Text}, {}},
      {61, "TCurrentFrame", {T::Text}, T::Int},
      {62, "TCurrentLabel", {T::Text}, T::Text},
      {63, "TPlay", {T::Text}, {}},
      {64, "TStopPlay", {T::Text}, {}},
  };
  if (with_65_to_72) {
    // A separate block because layout 3 ends at position 64; with it the shared part grows from 58
    // to 66 members.
    const std::vector<TFlashMember> more = {
        {65, "SetVariable", {T::Text, T::Text}, {}},
        {66, "GetVariable", {T::Text}, T::Text},
        {67, "TSetProperty", {T::Text, T::Int, T::Text}, {}},
        {68, "TGetProperty", {T::Text, T::Int}, T::Text},
        {69, "TCallFrame", {T::Text, T::Int}, {}},
        {70, "TCallLabel", {T::Text, T::Text}, {}},
        {71, "TSetPropertyNum", {T::Text, T::Int, T::Double}, {}},
        {72, "TGetPropertyNum", {T::Text, T::Int}, T::Double},
    };
    m.insert(m.end(), more.begin(), more.end());
  }
  return m;
}

// Layout 6 gets the shared members alone and ends at 72, so it lacks get_SWRemote although 4 and 5
// have it. A newer layout is therefore not a superset of an older one.
std::vector<TFlashMember> Layout(int32_t layout) {
  if (layout < 3 || layout > 8) return {};
  std::vector<TFlashMember> m = CommonMembers(layout >= 4);
  auto add = [&m](std::vector<TFlashMember> more) { m.insert(m.end(), more.begin(), more.end()); };
  if (layout == 4 || layout == 5) add({{73, "get_SWRemote", {}, T::Text}, {74, "put_SWRemote", {T::Text}, {}}});
  if (layout == 5) add({{75, "get_Stacking", {}, T::Text}, {76, "put_Stacking", {T::Text}, {}}});
  // Position 73 is taken by TGetPropertyAsNumber here, which moves get_SWRemote to 74. In layouts
  // 4 and 5 position 74 is put_SWRemote, so a position taken from the wrong layout reaches a
  // different member.
  if (layout >= 7) {
    add({{73, "TGetPropertyAsNumber", {T::Text, T::Int}, T::Double},
         {74, "get_SWRemote", {}, T::Text},
         {75, "put_SWRemote", {T::Text}, {}},
         {76, "get_FlashVars", {}, T::Text},
         {77, "put_FlashVars", {T::Text}, {}},
         {78, "get_AllowScriptAccess", {}, T::Text},
         {79, "put_AllowScriptAccess", {T::Text}, {}},
         {80, "get_MovieData", {}, T::Text},
         {81, "put_MovieData", {T::Text}, {}}});
  }
  // Positions jump from 81 to 93, so an index into the table is not the position minus 7; read
  // Position instead.
  if (layout == 8) add({{93, "CallFunction", {T::Text}, T::Text}, {94, "SetReturnValue", {T::Text}, {}}});
  return m;
}

}  // namespace

const std::vector<TFlashMember>& ShockwaveFlashLayout(int32_t layout) {
  // Built once, on the first call, and not changed afterwards, so references to the tables and
  // pointers to their members stay valid. Layout 3 is at index 0 and layout 8 at index 5.
  static const std::vector<TFlashMember> layouts[] = {Layout(3), Layout(4), Layout(5), Layout(6), Layout(7),
                                                      Layout(8)};
  // Gives the out-of-range case something to refer to, since the function returns a reference.
  static const std::vector<TFlashMember> none;
  return layout >= 3 && layout <= 8 ? layouts[layout - 3] : none;
}

const std::vector<TFlashMember>& AllowFullscreenMembers() {
  // Kept out of the layouts, so FindFlashMember does not find these two; a caller has to search
  // this list itself.
  static const std::vector<TFlashMember> members = {{98, "get_AllowFullscreen", {}, T::Text},
                                                    {99, "put_AllowFullscreen", {T::Text}, {}}};
  return members;
}

// The name has to match exactly, case included, and must not be null. "get_SWRemote" gives
// position 73 in layout 5, 74 in layout 7 and nullptr in layout 6.
const TFlashMember* FindFlashMember(int32_t layout, const char* name) {
  for (const TFlashMember& member : ShockwaveFlashLayout(layout)) {
    if (std::strcmp(member.Name, name) == 0) return &member;
  }
  return nullptr;
}

// Relies on TFlashType listing its kinds in the order of the alternatives in TFlashValue: a double
// has index 2, which is Double. Reordering one without the other would mislabel values without a
// compile error.
TFlashType FlashTypeOf(const TFlashValue& value) { return static_cast<TFlashType>(value.index()); }
