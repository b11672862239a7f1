/*
 * Looks up members of the Flash control's interface layouts by position and by name. NameAt turns
 * a position into a name, so that gaps can be compared like members. The tests first pin the range
 * shared by layouts 3 to 8, then what differs from position 65 on along with the table sizes, and
 * last the parameter and result types that FindFlashMember returns.
 */
#include "platform/ole/shockwave_flash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An empty string means that no member has the position. Layouts 2 and 9 give it even at 39, a
// position that layouts 3 to 8 fill.
std::string NameAt(int32_t layout, uint32_t position) {
  for (const TFlashMember& m : ShockwaveFlashLayout(layout)) {
    if (m.Position == position) return m.Name;
  }
  return "";
}

// Positions 7 to 64, the same in every layout, in table order.
const char* const kCommonNames[] = {
    "get_ReadyState", "get_TotalFrames", "get_Playing", "put_Playing", "get_Quality", "put_Quality",
    "get_ScaleMode", "put_ScaleMode", "get_AlignMode", "put_AlignMode", "get_BackgroundColor",
    "put_BackgroundColor", "get_Loop", "put_Loop", "get_Movie", "put_Movie", "get_FrameNum", "put_FrameNum",
    "SetZoomRect", "Zoom", "Pan", "Play", "Stop", "Back", "Forward", "Rewind", "StopPlay", "GotoFrame",
    "CurrentFrame", "IsPlaying", "PercentLoaded", "FrameLoaded", "FlashVersion", "get_WMode", "put_WMode",
    "get_SAlign", "put_SAlign", "get_Menu", "put_Menu", "get_Base", "put_Base", "get_Scale", "put_Scale",
    "get_DeviceFont", "put_DeviceFont", "get_EmbedMovie", "put_EmbedMovie", "get_BGColor", "put_BGColor",
    "get_Quality2", "put_Quality2", "LoadMovie", "TGotoFrame", "TGotoLabel", "TCurrentFrame", "TCurrentLabel",
    "TPlay", "TStopPlay"};

TEST(ShockwaveFlashLayout, PositionsSevenToSixtyFourInEveryLayout) {
  for (int32_t layout = 3; layout <= 8; ++layout) {
    SCOPED_TRACE(layout);
    // Index 0 stands for position 7, so the 58 names end at 7 + 57 = 64.
    for (uint32_t i = 0; i < std::size(kCommonNames); ++i) EXPECT_EQ(NameAt(layout, 7 + i), kCommonNames[i]);
  }
}

TEST(ShockwaveFlashLayout, WhatEachGenerationHasFromSixtyFiveOn) {
  struct Case {
    int32_t layout;
    uint32_t position;
    const char* name;  // "" : none
  };
  // A position means nothing without its layout: 73 is get_SWRemote in layout 4, empty in 6 and
  // TGetPropertyAsNumber in 7.
  const Case cases[] = {
      {3, 65, ""},         {4, 65, "SetVariable"},       {6, 72, "TGetPropertyNum"},
      {4, 73, "get_SWRemote"}, {4, 74, "put_SWRemote"},  {4, 75, ""},
      {5, 75, "get_Stacking"}, {5, 76, "put_Stacking"},  {6, 73, ""},
      {7, 73, "TGetPropertyAsNumber"}, {7, 74, "get_SWRemote"}, {7, 75, "put_SWRemote"},
      {7, 76, "get_FlashVars"}, {7, 77, "put_FlashVars"}, {7, 78, "get_AllowScriptAccess"},
      {7, 79, "put_AllowScriptAccess"}, {7, 80, "get_MovieData"}, {8, 81, "put_MovieData"},
      {7, 93, ""},         {8, 93, "CallFunction"},       {8, 94, "SetReturnValue"},
      {8, 98, ""},         {2, 39, ""},                   {9, 39, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameAt(c.layout, c.position), c.name) << "layout " << c.layout << ", position " << c.position;
  }
  // Layout 3 is the common range alone: 64 - 7 + 1 = 58. Layout 8 has two members more than layout
  // 7, yet reaches position 94, so a size does not give the last position.
  EXPECT_EQ(ShockwaveFlashLayout(3).size(), 58u);
  EXPECT_EQ(ShockwaveFlashLayout(6).size(), 66u);
  EXPECT_EQ(ShockwaveFlashLayout(7).size(), 75u);
  EXPECT_EQ(ShockwaveFlashLayout(8).size(), 77u);
  // Asserted, not expected, because the next lines index the list. Its positions 98 and 99 are
  // kept apart from the layouts; layout 8 has nothing at 98.
  ASSERT_EQ(AllowFullscreenMembers().size(), 2u);
  EXPECT_EQ(AllowFullscreenMembers()[0].Position, 98u);
  EXPECT_EQ(AllowFullscreenMembers()[1].Position, 99u);
}

TEST(ShockwaveFlashLayout, SignaturesInTheEnginesTypes) {
  const TFlashMember* pan = FindFlashMember(4, "Pan");
  ASSERT_NE(pan, nullptr);
  EXPECT_EQ(pan->Parameters, (std::vector<TFlashType>{TFlashType::Int, TFlashType::Int, TFlashType::Int}));
  // A method that returns nothing has an empty Result, not a type of its own.
  EXPECT_FALSE(pan->Result.has_value());
  const TFlashMember* number = FindFlashMember(8, "TGetPropertyNum");
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->Parameters, (std::vector<TFlashType>{TFlashType::Text, TFlashType::Int}));
  EXPECT_EQ(number->Result, TFlashType::Double);
  EXPECT_EQ(FindFlashMember(8, "get_Playing")->Result, TFlashType::Bool);
  // The search stays within the layout asked for: layout 8 has CallFunction, layout 6 gives null.
  EXPECT_EQ(FindFlashMember(6, "CallFunction"), nullptr);
}

}  // namespace
