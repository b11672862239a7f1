#include <gtest/gtest.h>

#include <functional>

#include "flash-host/flash_host_control.h"
#include "platform/ole/ole_errors.h"
#include "tests/flash-host/stand_in_engine/stand_in_engine_world.h"

namespace {

using flash_test::TFlashCall;
using flash_test::TStandInEngineOptions;
using flash_test::TStandInEngineWorld;

// The position of the engine's version query, left out of the comparisons below because it
// accompanies other operations and would clutter the expected lists.
constexpr uint32_t kFlashVersionPosition = 39;

// The positions called, without the version queries every operation makes.
std::vector<uint32_t> PositionsCalled(TStandInEngineWorld& world) {
  std::vector<uint32_t> positions;
  for (uint32_t p : world.Engine().CalledPositions()) {
    if (p != kFlashVersionPosition) positions.push_back(p);
  }
  return positions;
}

std::unique_ptr<TFlashHostControl> Control(TStandInEngineWorld& world) {
  auto control = std::make_unique<TFlashHostControl>();
  control->SetParent(&world.Form());
  // Must follow SetParent, since attaching the control can already cause engine calls. The
  // caller's world has to outlive the returned control.
  world.Engine().ClearRecords();
  return control;
}

TStandInEngineOptions Generation(int32_t generation) {
  TStandInEngineOptions options;
  options.Generation = generation;
  // The answer is distinct from the empty text that CallFunction gives where the engine lacks it,
  // so the two outcomes cannot be confused.
  options.Answers["CallFunction"] = WideString(u"<string>answer</string>");
  return options;
}

// What reaches the engine of each generation; a call at a position the
// generation lacks would be a violation of its method table.
TEST(FlashOperations, WhatReachesTheEngineByGeneration) {
  using Action = std::function<void(TFlashHostControl&)>;
  // An empty positions list means that the operation must not reach the engine at all.
  struct Case {
    const char* name;
    int32_t generation;
    Action action;
    std::vector<uint32_t> positions;
  };
  // The same member can sit at different positions or be missing in between: SWRemote is at 74 for
  // generation 4, not called at 6, and at 75 for 7. Stacking is at 76 for 5 and cached at both 6
  // and 7. A position is therefore valid only together with its generation.
  const Case cases[] = {
      {"FlashVars cached at 6", 6, [](TFlashHostControl& c) { c.PutFlashVars(u"a=1"); }, {}},
      {"AllowScriptAccess cached at 6", 6, [](TFlashHostControl& c) { c.PutAllowScriptAccess(u"always"); }, {}},
      {"SWRemote cached at 6", 6, [](TFlashHostControl& c) { c.PutSWRemote(u"x"); }, {}},
      {"Stacking cached at 6", 6, [](TFlashHostControl& c) { c.PutStacking(u"below"); }, {}},
      {"SWRemote at 4", 4, [](TFlashHostControl& c) { c.PutSWRemote(u"x"); }, {74}},
      {"SWRemote at 7", 7, [](TFlashHostControl& c) { c.PutSWRemote(u"x"); }, {75}},
      {"Stacking at 5", 5, [](TFlashHostControl& c) { c.PutStacking(u"below"); }, {76}},
      {"Stacking cached at 7", 7, [](TFlashHostControl& c) { c.PutStacking(u"below"); }, {}},
      {"FlashVars at 7", 7, [](TFlashHostControl& c) { c.PutFlashVars(u"a=1"); }, {77}},
      {"MovieData read at 8", 8, [](TFlashHostControl& c) { c.GetMovieData(); }, {80}},
      {"SetVariable not at 3", 3, [](TFlashHostControl& c) { c.SetVariable(u"a", u"1"); }, {}},
      {"SetVariable at 4", 4, [](TFlashHostControl& c) { c.SetVariable(u"a", u"1"); }, {65}},
      {"TGetPropertyAsNumber not at 6", 6, [](TFlashHostControl& c) { c.TGetPropertyAsNumber(u"/", 2); }, {}},
      {"TGetPropertyAsNumber at 7", 7, [](TFlashHostControl& c) { c.TGetPropertyAsNumber(u"/", 2); }, {73}},
      {"CallFunction not at 7", 7, [](TFlashHostControl& c) { EXPECT_EQ(c.CallFunction(u"<invoke/>"), u""); }, {}},
      {"CallFunction at 8", 8,
       [](TFlashHostControl& c) { EXPECT_EQ(c.CallFunction(u"<invoke/>"), u"<string>answer</string>"); }, {93}},
      {"CallFunction at 10 (layout of 8)", 10,
       [](TFlashHostControl& c) { EXPECT_EQ(c.CallFunction(u"<invoke/>"), u"<string>answer</string>"); }, {93}},
      {"SetReturnValue at 10", 10, [](TFlashHostControl& c) { c.SetReturnValue(u"<true/>"); }, {94}},
      {"methods at 3", 3,
       [](TFlashHostControl& c) {
         // Twelve calls in the order of their positions: SetZoomRect is 25, GotoFrame is 34, then
         // LoadMovie is 58 and TStopPlay 64.
         c.SetZoomRect(1, 2, 3, 4);
         c.Zoom(50);
         c.Pan(1, 2, 0);
         c.Play();
         c.Stop();
         c.Back();
         c.Forward();
         c.Rewind();
         c.StopPlay();
         c.GotoFrame(5);
         c.LoadMovie(1, u"m.swf");
         c.TStopPlay(u"/");
       },
       {25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 58, 64}},
      {"nothing below 3", 2,
       [](TFlashHostControl& c) {
         // Below generation 3 the control answers by itself: playing and frame loaded are true,
         // the percentage is 0, and the movie is the cached text.
         c.Play();
         c.PutMovie(u"m.swf");
         EXPECT_TRUE(c.IsPlaying());
         EXPECT_TRUE(c.FrameLoaded(1));
         EXPECT_EQ(c.PercentLoaded(), 0);
         EXPECT_EQ(c.GetMovie(), u"m.swf");
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStandInEngineWorld world(Generation(c.generation));
    auto control = Control(world);
    c.action(*control);
    EXPECT_EQ(PositionsCalled(world), c.positions);
    EXPECT_EQ(world.Engine().Violations(), std::vector<std::string>{});
  }
}

TEST(FlashOperations, VersionsFromTheEngine) {
  struct Case {
    int32_t generation;
    int32_t major, layout;
  };
  // Above 8 the major version keeps growing while the layout stays at 8, so 9 and 32 both use the
  // positions of 8.
  for (const Case& c : {Case{2, 2, 2}, Case{6, 6, 6}, Case{8, 8, 8}, Case{9, 9, 8}, Case{32, 32, 8}}) {
    TStandInEngineWorld world(Generation(c.generation));
    auto control = Control(world);
    // The major version sits in the upper 16 bits: generation 9 gives 0x90000.
    EXPECT_EQ(control->FlashVersion(), c.generation << 16);
    EXPECT_EQ(control->FlashMajorVersion(), c.major);
    EXPECT_EQ(control->FlashLayoutVersion(), c.layout);
  }
}

TEST(FlashOperations, ArgumentsAndBooleansAsTheEngineTakesThem) {
  TStandInEngineWorld world(Generation(8));
  auto control = Control(world);
  control->PutLoop(true);
  control->PutMenu(false);
  control->TSetPropertyNum(u"/clip", 7, 2.5);
  control->LoadMovie(3, u"file://a.swf");
  std::vector<TFlashCall> calls;
  for (const TFlashCall& call : world.Engine().Calls()) {
    if (call.Position != kFlashVersionPosition) calls.push_back(call);
  }
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].Name, "put_Loop");
  // True goes out as -1, all bits set, and not as 1.
  EXPECT_EQ(calls[0].Arguments, std::vector<TFlashValue>{VARIANT_BOOL{-1}});
  EXPECT_EQ(calls[1].Arguments, std::vector<TFlashValue>{VARIANT_BOOL{0}});
  EXPECT_EQ(calls[2].Arguments, (std::vector<TFlashValue>{WideString(u"/clip"), int32_t{7}, 2.5}));
  EXPECT_EQ(calls[3].Arguments, (std::vector<TFlashValue>{int32_t{3}, WideString(u"file://a.swf")}));

  // Any non-zero Boolean of the engine is true; the engine's values win
  // over the cached ones.
  world.Engine().Options().Answers["get_Loop"] = VARIANT_BOOL{1};
  world.Engine().Options().Answers["get_Quality"] = int32_t{3};
  // Caches 1 while the engine answers 3, which shows whose value the getter returns.
  control->PutQuality(1);
  EXPECT_TRUE(control->GetLoop());
  EXPECT_EQ(control->GetQuality(), 3);
}

TEST(FlashOperations, FailingGettersFallBackByKind) {
  TStandInEngineOptions options = Generation(8);
  options.FailingPositions = {{21, E_FAIL}, {11, E_FAIL}, {9, E_FAIL}, {46, E_FAIL}};
  TStandInEngineWorld world(options);
  auto control = Control(world);
  control->PutMovie(u"m.swf");
  control->PutQuality(2);
  control->PutPlaying(true);
  control->PutBase(u"/base");
  // The cache holds "m.swf" at this point, so an empty result shows that text getters do not fall
  // back to it, unlike the number and Boolean getters below.
  EXPECT_EQ(control->GetMovie(), u"");  // a text: empty
  EXPECT_EQ(control->GetBase(), u"");
  EXPECT_EQ(control->GetQuality(), 2);  // a number: the cached value
  EXPECT_TRUE(control->GetPlaying());
}

TEST(FlashOperations, MethodFailuresPropagateExceptLoadMovieAndProperties) {
  TStandInEngineOptions options = Generation(8);
  // Here 28 is Play, 58 is LoadMovie, 12 is the write of Quality and 93 is CallFunction.
  options.FailingPositions = {{28, E_FAIL}, {58, E_FAIL}, {12, E_FAIL}, {93, DISP_E_MEMBERNOTFOUND}};
  TStandInEngineWorld world(options);
  auto control = Control(world);
  // Written as try and catch because the error code is checked too; ADD_FAILURE covers the case
  // where Play returns normally.
  try {
    control->Play();
    ADD_FAILURE() << "no error";
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), E_FAIL);
  }
  EXPECT_THROW(control->CallFunction(u"<invoke/>"), EOleSysError);
  EXPECT_NO_THROW(control->LoadMovie(0, u"m.swf"));
  EXPECT_NO_THROW(control->PutQuality(4));
  EXPECT_EQ(control->GetQuality(), 0);  // the engine answers its own value
  // Position 11 is the read of Quality. Once it fails as well, the getter turns to the cache and
  // finds 4, so a value is cached even when the engine refused the write.
  world.Engine().Options().FailingPositions[11] = E_FAIL;
  EXPECT_EQ(control->GetQuality(), 4);
}

TEST(FlashOperations, PlayingAtDesignTimeNeverReachesTheEngine) {
  TStandInEngineWorld world(Generation(8));
  auto control = Control(world);
  control->Designing = true;
  control->PutPlaying(true);
  EXPECT_TRUE(control->GetPlaying());
  control->PutLoop(true);
  // Position 20 belongs to PutLoop, which still reaches the engine at design time. Neither the
  // write nor the read of Playing left a trace.
  EXPECT_EQ(PositionsCalled(world), (std::vector<uint32_t>{20}));
}

// Full-screen requests go by the engine image's version, not by the
// generation's layout.
TEST(FlashOperations, AllowFullscreenByTheImageVersion) {
  struct Case {
    const char* name;
    uint32_t image_version;
    const char16_t* answer;
    bool put_reaches_engine;
    bool read;
  };
  // The limit is 0x09001C00 itself; the row below it, 0x09001BFF, is the next lower number and
  // already stays with the cache. The text must be exactly "true", as "TRUE" reads as false. The
  // cached rows give the engine the answer "false", so a true result can only come from the cache.
  const Case cases[] = {
      {"9.0.28.0, true", 0x09001C00, u"true", true, true},
      {"9.0.28.0, TRUE", 0x09001C00, u"TRUE", true, false},
      {"10.1.0.0, false", 0x0A010000, u"false", true, false},
      {"9.0.27.255, cached", 0x09001BFF, u"false", false, true},
      {"8.0.0.0, cached", 0x08000000, u"false", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStandInEngineOptions options = Generation(9);
    options.FullscreenMembers = c.put_reaches_engine;  // an older engine has no such members
    options.Answers["get_AllowFullscreen"] = WideString(c.answer);
    TStandInEngineWorld world(options, c.image_version);
    auto control = Control(world);
    control->PutAllowFullscreen(true);
    EXPECT_EQ(control->GetAllowFullscreen(), c.read);
    std::vector<uint32_t> expected;
    // The write at 99 comes before the read at 98, in the order of the two calls above.
    if (c.put_reaches_engine) expected = {99, 98};
    EXPECT_EQ(PositionsCalled(world), expected);
    if (c.put_reaches_engine) {
      // Index 0 works because no version query to the engine precedes the write; the calls are not
      // filtered here as they are in PositionsCalled.
      EXPECT_EQ(world.Engine().Calls()[0].Arguments, std::vector<TFlashValue>{WideString(u"true")});
    }
    EXPECT_EQ(world.Engine().Violations(), std::vector<std::string>{});
  }
}

TEST(FlashOperations, EveryPropertyIsCachedWithoutAnEngine) {
  TStandInEngineWorld world({}, 0, /*with_image=*/false);
  // The control gets no parent, so the values below have to survive in the control alone.
  TFlashHostControl control;
  control.PutFrameNum(4);
  control.PutScaleMode(1);
  control.PutAlignMode(2);
  control.PutBackgroundColor(0xFF00FF);
  control.PutWMode(u"transparent");
  control.PutSAlign(u"TL");
  control.PutScale(u"noscale");
  control.PutDeviceFont(true);
  control.PutEmbedMovie(true);
  control.PutBGColor(u"#FFFFFF");
  control.PutQuality2(u"high");
  control.PutMovieData(u"data");
  control.PutAllowFullscreen(true);
  EXPECT_EQ(control.GetFrameNum(), 4);
  EXPECT_EQ(control.GetScaleMode(), 1);
  EXPECT_EQ(control.GetAlignMode(), 2);
  EXPECT_EQ(control.GetBackgroundColor(), 0xFF00FF);
  EXPECT_EQ(control.GetWMode(), u"transparent");
  EXPECT_EQ(control.GetSAlign(), u"TL");
  EXPECT_EQ(control.GetScale(), u"noscale");
  EXPECT_TRUE(control.GetDeviceFont());
  EXPECT_TRUE(control.GetEmbedMovie());
  EXPECT_EQ(control.GetBGColor(), u"#FFFFFF");
  EXPECT_EQ(control.GetQuality2(), u"high");
  EXPECT_EQ(control.GetMovieData(), u"data");
  EXPECT_TRUE(control.GetAllowFullscreen());
  // Never written above, so these two show the values before any write: false and 0.
  EXPECT_FALSE(control.GetLoop());
  EXPECT_EQ(control.GetTotalFrames(), 0);
}

}  // namespace
