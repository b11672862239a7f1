/*
 * Drives a TFlashHostControl against an engine and a window system that record what is done to
 * them, then compares those records with exact lists of OLE calls, window messages, menu items and
 * raised events. A TStandInEngineWorld has to exist before the control, because the constructor
 * already connects to the engine the world offers; being declared first, it also outlives the
 * control. GetHandle() then creates the window and activates the engine in place. ClearRecords()
 * drops the traffic of the set-up, so that a comparison sees just the step under test. Tables of
 * cases mostly build a new world for each row, so that no state carries over.
 */
#include "flash-host/flash_host_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "flash-host/flash_host_control_site.h"
#include "flash-host/substituted_imports.h"
#include "platform/ole/ole_errors.h"
#include "platform/ole/ole_font.h"
#include "platform/ole/ole_menus.h"
#include "platform/rtl/synchronize.h"
#include "platform/rtl/threads.h"
#include "tests/flash-host/stand_in_engine/stand_in_engine_world.h"

namespace {

using flash_test::TEngineMessage;
using flash_test::TStandInEngineOptions;
using flash_test::TStandInEngineWorld;

// Gives the control a parent and a position but hands its own Width and Height back to it, so it
// keeps the size it took at construction: 100 by 100 by default, or the size made from the
// engine's extent. No window is created here; a test calls GetHandle() when it wants one. The
// default corner 10, 20 returns in later expectations, such as the popup position 15, 27.
std::unique_ptr<TFlashHostControl> PlacedControl(TStandInEngineWorld& world, int32_t left = 10, int32_t top = 20) {
  auto control = std::make_unique<TFlashHostControl>();
  control->SetParent(&world.Form());
  control->SetBounds(left, top, control->Width, control->Height);
  return control;
}

// Lists the numbers of the messages that reached the engine's own window procedure, in order of
// arrival. WM_NULL is left out, so that tests can compare the whole list for equality.
std::vector<UINT> EngineMessages(const TStandInEngineWorld& world) {
  std::vector<UINT> messages;
  // The cast is needed to call Engine() on a const world; the loop itself just reads the recorded
  // messages.
  for (const TEngineMessage& m : const_cast<TStandInEngineWorld&>(world).Engine().Messages()) {
    if (m.Message != WM_NULL) messages.push_back(m.Message);
  }
  return messages;
}

// Matches whole entries, arguments included: "DoVerb -5" does not match a call recorded with
// another verb. Meant for checks where other calls may stand around the expected one.
bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(FlashHostControlNoEngine, IsAPlainWindowThatPaintsTheWindowColourAndKeepsItsValues) {
  // Without an image HasEngine() is false, and the control has to answer everything below by
  // itself.
  TStandInEngineWorld world({}, 0, /*with_image=*/false);
  auto control = PlacedControl(world);
  EXPECT_FALSE(control->HasEngine());
  EXPECT_EQ(control->Width, 100);
  EXPECT_EQ(control->Height, 100);
  // The engine's object is asked for as a variant; with no engine it is the integer 0 rather than
  // an empty variant or a null object.
  const OleVariant ole_object = control->OleObject();
  EXPECT_EQ(ole_object.VarType(), VT_I4);
  EXPECT_EQ(ole_object.Value().AsInt64(), 0);

  const HWND window = control->GetHandle();
  ASSERT_NE(window, 0u);
  SendMessageW(window, WM_PAINT, 0, 0);
  // A WM_PAINT that brings a device context in its WPARAM has to be painted into that context,
  // which fills[1].Dc checks below.
  SendMessageW(window, WM_PAINT, 0x777, 0);
  const std::vector<TFilledRect> fills = WindowSystem().Fills();
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[0].Rect, (RECT{0, 0, 100, 100}));
  EXPECT_EQ(fills[0].Color, kWindowColor);
  EXPECT_EQ(fills[1].Dc, 0x777u);

  // The answers given without an engine are fixed and not uniformly zero: the major version is -1,
  // and IsPlaying() and FrameLoaded() say true. Callers may depend on these values.
  EXPECT_EQ(control->FlashMajorVersion(), -1);
  EXPECT_EQ(control->FlashVersion(), 0);
  EXPECT_TRUE(control->IsPlaying());
  EXPECT_TRUE(control->FrameLoaded(3));
  EXPECT_EQ(control->CurrentFrame(), 0);
  EXPECT_EQ(control->CallFunction(u"<invoke/>"), u"");
  // Values put without an engine are kept by the control and read back, while Play() and the new
  // movie leave the ready state at 0.
  control->PutQuality(2);
  control->PutMovie(u"a.swf");
  control->Play();
  EXPECT_EQ(control->GetQuality(), 2);
  EXPECT_EQ(control->GetMovie(), u"a.swf");
  EXPECT_EQ(control->GetReadyState(), 0);
}

TEST(FlashHostControl, CreationConnectsTheEngineAndWindowCreationAdoptsItsWindow) {
  TStandInEngineWorld world;
  auto control = PlacedControl(world);
  ASSERT_TRUE(control->HasEngine());
  // The list is compared as a whole, so it also shows that setting the parent and the bounds in
  // PlacedControl() makes no OLE call before there is a window.
  EXPECT_EQ(world.Engine().OleCalls(), (std::vector<std::string>{"CreateInstance", "SetClientSite", "Advise events"}));
  EXPECT_TRUE(world.Engine().Object()->HasEventSink());

  // Cleared so that calls.front() below is the first call made by window creation, not by
  // construction.
  world.Engine().ClearRecords();
  const HWND window = control->GetHandle();
  const auto object = world.Engine().Object();
  ASSERT_NE(window, 0u);
  EXPECT_EQ(window, object->Window());
  EXPECT_TRUE(object->InPlaceActive());
  EXPECT_TRUE(object->HasPropertySink());
  const std::vector<std::string> calls = world.Engine().OleCalls();
  // The property sink is connected before activation starts, so that notifications sent during it
  // already have a receiver.
  EXPECT_EQ(calls.front(), "Advise notifications");
  // In OLE the DISPID -1 announces that several ambient properties may have changed at once, and
  // verb -5 is in-place activation.
  EXPECT_TRUE(Contains(calls, "OnAmbientPropertyChange -1"));
  EXPECT_TRUE(Contains(calls, "DoVerb -5"));

  // The engine made its window through the substituted imports, as a child
  // of the form, and every message of it now passes the control first.
  TCreatedWindow record;
  ASSERT_TRUE(WindowSystem().FindWindow(window, record));
  EXPECT_EQ(record.ClassName, SubstitutedClassName(u"ShockwaveFlashEngine"));
  EXPECT_EQ(record.Instance, kProgramInstance);
  EXPECT_EQ(record.Parent, world.Form().GetHandle());
  EXPECT_EQ(record.X, 10);
  EXPECT_EQ(record.Y, 20);
  // The window belongs to the engine but is registered under the control, so a lookup by handle
  // finds the control.
  EXPECT_EQ(FindWindowedControl(window), control.get());
  EXPECT_TRUE(world.Engine().Violations().empty());
}

TEST(FlashHostControl, AHiddenControlHidesTheEngineWindow) {
  TStandInEngineWorld world;
  auto control = PlacedControl(world);
  // Visible is cleared while there is no window yet. GetHandle() still creates and activates the
  // engine's window, and that must not show it.
  control->Visible = false;
  EXPECT_FALSE(IsWindowVisible(control->GetHandle()));
}

TEST(FlashHostControl, WindowDestructionGivesTheEngineItsProcedureBackAndReturnsToTheCreatedState) {
  TStandInEngineWorld world;
  auto control = PlacedControl(world);
  // Kept in a local, because after DestroyHandle() the control no longer has the handle to ask
  // about.
  const HWND window = control->GetHandle();
  world.Engine().ClearRecords();
  control->DestroyHandle();
  EXPECT_FALSE(control->HandleAllocated());
  EXPECT_FALSE(IsWindow(window));
  // The engine destroyed its window itself, through its own procedure.
  EXPECT_EQ(EngineMessages(world), std::vector<UINT>{WM_DESTROY});
  // Close 1 is OLECLOSE_NOSAVE. Since nothing else is in the list, the sinks and the client site
  // stay connected, and the next GetHandle() has just to activate the engine again.
  EXPECT_EQ(world.Engine().OleCalls(), std::vector<std::string>{"Close 1"});

  world.Engine().ClearRecords();
  ASSERT_NE(control->GetHandle(), 0u);
  EXPECT_FALSE(Contains(world.Engine().OleCalls(), "Advise notifications"));  // still connected
  EXPECT_TRUE(Contains(world.Engine().OleCalls(), "DoVerb -5"));
}

TEST(FlashHostControl, DestructionDisconnectsInOrderAndLeavesADeadSite) {
  TStandInEngineWorld world;
  auto control = PlacedControl(world);
  control->GetHandle();
  // The shared pointer keeps the site alive after the control is gone, as an engine that still
  // holds a reference would.
  const std::shared_ptr<TFlashHostControlSite> site = control->Site();
  world.Engine().ClearRecords();
  control.reset();
  // The order matters: events are disconnected before Close, so whatever the engine fires while
  // closing finds no event sink on a control that is being destroyed. The client site is taken
  // away last.
  EXPECT_EQ(world.Engine().OleCalls(),
            (std::vector<std::string>{"Unadvise events", "Close 1", "Unadvise notifications", "SetClientSite none"}));
  EXPECT_EQ(EngineMessages(world), std::vector<UINT>{WM_DESTROY});
  EXPECT_EQ(site->ShowObject(), E_UNEXPECTED);
  // Starts at 1 so that the 0 checked below proves that the refused call clears its output.
  HWND window = 1;
  EXPECT_EQ(site->GetWindow(window), E_UNEXPECTED);
  EXPECT_EQ(window, 0u);
  TMemoryStream stream;
  // For a site whose control is gone S_FALSE means that no handler was run, unlike the
  // E_UNEXPECTED of the window calls above.
  EXPECT_EQ(site->CallLoadExternalResource(u"a.png", stream), S_FALSE);
}

// The content manager runs the control's handlers on engine threads: freeing
// the control waits until those running have returned, and a call that
// starts meanwhile does nothing.
TEST(FlashHostControl, FreeingTheControlWaitsForItsRunningHandlers) {
  // The second round is the harder one. Its handler needs the main thread while the main thread
  // sits in control.reset(), so the wait there has to go on serving synchronized calls; a plain
  // blocking wait would leave both threads stuck.
  for (const bool waits_for_the_main_thread : {false, true}) {
    SCOPED_TRACE(waits_for_the_main_thread ? "a handler that waits for the main thread" : "a handler on its own");
    TStandInEngineWorld world({}, 0, /*with_image=*/false);
    auto control = PlacedControl(world);
    // Must not be empty: the handler takes an empty base from the site as the sign that freeing
    // has begun.
    control->PutBase(u"base");
    const std::shared_ptr<TFlashHostControlSite> site = control->Site();
    // Shared by the engine thread and the main thread, hence atomic.
    std::atomic<bool> entered{false}, finished{false}, ran_on_main{false};
    // Captured by value, so the text belongs to the handler object. At 64 characters it is
    // normally on the heap, and destroying the handler while it still runs would pull the text
    // from under WriteBuffer().
    const std::string resource(64, 'r');  // held by the handler, freed with it
    control->OnLoadExternalResource = [&, resource](TFlashHostControl& sender, const WideString&, TStream& stream) {
      entered = true;
      WideString base = u"base";
      // The site lets go of the control first and then answers an empty base, while the control
      // itself still exists. This is why the site's answer ends the loop and yet sender.GetBase()
      // after it must still return the full value.
      while (!base.empty()) {  // until freeing the control has begun
        std::this_thread::yield();
        site->GetBase(base);
      }
      // Synchronize() returns after the main thread has run the function, which here can happen
      // just inside control.reset().
      if (waits_for_the_main_thread) Synchronize([&] { ran_on_main = IsMainThread(); });
      EXPECT_EQ(sender.GetBase(), u"base");  // still whole
      stream.WriteBuffer(resource.data(), static_cast<int32_t>(resource.size()));
      finished = true;
    };
    TMemoryStream buffer;
    // Starts as a failure, so that S_OK at the end can come from nothing but the call itself.
    HRESULT result = E_FAIL;
    std::atomic<bool> returned{false};
    std::thread engine([&] {
      result = site->CallLoadExternalResource(u"a.png", buffer);
      returned = true;
    });
    while (!entered) std::this_thread::yield();
    // Reached after the handler has set entered, so the call is surely running. The finished flag
    // is checked straight after it, before the thread is joined, because reset() itself has to do
    // the waiting.
    control.reset();
    EXPECT_TRUE(finished);
    while (!returned) CheckSynchronize(10);
    engine.join();
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(buffer.Size(), 64);
    EXPECT_EQ(ran_on_main, waits_for_the_main_thread);
    // The same site refuses a call that starts after the control is gone.
    EXPECT_EQ(site->CallLoadExternalResource(u"a.png", buffer), S_FALSE);
  }
}

// A handler that frees its own control is not waited for by itself.
TEST(FlashHostControl, AHandlerMayFreeItsControl) {
  TStandInEngineWorld world({}, 0, /*with_image=*/false);
  auto control = PlacedControl(world);
  const std::shared_ptr<TFlashHostControlSite> site = control->Site();
  // The reset runs inside the handler, on the thread that called it. If the destructor counted
  // this call among those it waits for, it would wait for itself forever. The call still answers
  // S_OK, because the handler did run.
  control->OnLoadExternalResource = [&](TFlashHostControl&, const WideString&, TStream&) { control.reset(); };
  TMemoryStream buffer;
  EXPECT_EQ(site->CallLoadExternalResource(u"a.png", buffer), S_OK);
  EXPECT_EQ(control, nullptr);
  EXPECT_EQ(site->CallLoadExternalResource(u"a.png", buffer), S_FALSE);
}

TEST(FlashHostControl, EngineRefusalsAtCreationAndActivation) {
  // A refusal shows up at one of two moments. Errors while connecting or reading the layout leave
  // the constructor as EOleSysError; errors while activating come from the later GetHandle() as an
  // EOleError with a fixed text.
  struct Case {
    const char* name;
    TStandInEngineOptions options;
    bool create_raises;
    const char16_t* activation_error;  // nullptr: activation works
  };
  TStandInEngineOptions refuses_site, refuses_layout, no_activation, no_window;
  refuses_site.SetClientSiteResult = E_FAIL;
  refuses_layout.GetExtentResult = E_NOTIMPL;
  no_activation.InPlaceActivates = false;
  no_window.MakesWindow = false;
  const Case cases[] = {
      {"client site refused", refuses_site, true, nullptr},
      {"layout refused", refuses_layout, true, nullptr},
      {"no in-place activation", no_activation, false, u"OLE control activation failed"},
      {"no window", no_window, false, u"Could not obtain OLE control window handle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The options have to be in the world before the control is constructed, because the
    // constructor already meets the first two refusals.
    TStandInEngineWorld world(c.options);
    // No control results from a throwing constructor, so there is nothing to activate and
    // activation_error is not looked at for these rows.
    if (c.create_raises) {
      EXPECT_THROW(TFlashHostControl(), EOleSysError);
      continue;
    }
    auto control = PlacedControl(world);
    try {
      control->GetHandle();
      // Reached just when GetHandle() returns normally, which would otherwise let the case pass
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const EOleError& e) {
      EXPECT_EQ(e.Message(), c.activation_error);
    }
  }
}

TEST(FlashHostControl, WithoutConnectionPointsTheControlWorksWithoutEvents) {
  TStandInEngineOptions options;
  // With no connection points there is nowhere to connect an event sink. That must not stop
  // creation or activation: the handle is still made, firing still answers S_OK, and the handler
  // is not called.
  options.OffersConnectionPoints = false;
  TStandInEngineWorld world(options);
  auto control = PlacedControl(world);
  int raised = 0;
  control->OnFSCommand = [&](TFlashHostControl&, const WideString&, const WideString&) { ++raised; };
  ASSERT_NE(control->GetHandle(), 0u);
  EXPECT_EQ(world.Engine().Object()->FireFSCommand(u"quit", u""), S_OK);
  EXPECT_EQ(raised, 0);
}

TEST(FlashHostControl, InterfaceTableAnswersTheTenInterfacesOnly) {
  TStandInEngineWorld world;
  auto control = PlacedControl(world);
  const TGUID flash_host_control_base{0x911FA1AF, 0xCDB2, 0x45ED, {0x82, 0x71, 0x56, 0x62, 0x00, 0x00, 0x01, 0x33}};
  const TGUID answered[] = {IID_IUnknown,        IID_IDispatch,         DIID_DShockwaveFlashEvents,
                            IID_IOleWindow,      flash_host_control_base, IID_ISimpleFrameSite,
                            IID_IPropertyNotifySink, IID_IOleInPlaceFrame, IID_IOleInPlaceSite,
                            IID_IOleControlSite, IID_IOleClientSite};
  // The frame, the sites, the sinks and the plain IUnknown are all reached from the one control,
  // each with S_OK and an object.
  for (const TGUID& iid : answered) {
    std::shared_ptr<IUnknown> object;
    EXPECT_EQ(control->QueryInterface(iid, object), S_OK) << std::hex << iid.D1;
    EXPECT_NE(object, nullptr);
  }
  // These interfaces belong to the engine's side of the connection. A refusal has to leave the
  // output null as well as return E_NOINTERFACE.
  for (const TGUID& iid : {IID_IOleObject, IID_IOleControl, IID_IShockwaveFlash, IID_IConnectionPointContainer}) {
    std::shared_ptr<IUnknown> object;
    EXPECT_EQ(control->QueryInterface(iid, object), E_NOINTERFACE) << std::hex << iid.D1;
    EXPECT_EQ(object, nullptr);
  }
  // The frame answers the form's window; the in-place site its parent's.
  std::shared_ptr<IUnknown> frame;
  ASSERT_EQ(control->QueryInterface(IID_IOleInPlaceFrame, frame), S_OK);
  HWND window = 0;
  EXPECT_EQ(std::dynamic_pointer_cast<IOleInPlaceFrame>(frame)->GetWindow(window), S_OK);
  EXPECT_EQ(window, world.Form().GetHandle());
  MSG key;
  // S_FALSE tells the engine that the frame did not use the key, so the engine goes on handling
  // it.
  EXPECT_EQ(std::dynamic_pointer_cast<IOleInPlaceFrame>(frame)->TranslateAccelerator(key, 0), S_FALSE);
  RECT border;
  // The frame offers no border space for toolbars, and INPLACE_E_NOTOOLSPACE is the OLE way of
  // saying so.
  EXPECT_EQ(std::dynamic_pointer_cast<IOleInPlaceFrame>(frame)->GetBorder(border), INPLACE_E_NOTOOLSPACE);

  auto orphan = std::make_unique<TFlashHostControl>();
  // A live control without a parent answers E_FAIL; E_UNEXPECTED is the answer of a site whose
  // control has been freed.
  EXPECT_EQ(orphan->Site()->GetWindow(window), E_FAIL);  // no parent
}

// The routing of the context-menu key and the right button, at run time
// and at design time.
TEST(FlashHostControl, ContextMenuRoutingTable) {
  // One row sends a single message. engine_sees is what reaches the engine's window procedure,
  // which may be nothing or a different message; popup_at counts just when popups is above 0.
  struct Case {
    const char* name;
    UINT message;
    bool popup;
    bool standart_menu;
    bool designing;
    std::vector<UINT> engine_sees;
    int32_t popups;
    POINT popup_at;
    std::vector<TMouseButton> downs, ups;
  };
  // A popup menu wins over StandartMenu for the menu key. With neither, the key is swallowed and
  // the engine sees nothing. With StandartMenu and no popup, the key goes through unchanged, but a
  // right button release reaches the engine as WM_CONTEXTMENU. While designing, the release passes
  // unchanged and raises OnMouseUp, even with a popup assigned.
  const Case cases[] = {
      {"menu key, popup", WM_KEYDOWN, true, false, false, {}, 1, {10, 20}, {}, {}},
      {"menu key, popup, standard menu", WM_KEYDOWN, true, true, false, {}, 1, {10, 20}, {}, {}},
      {"menu key, no popup", WM_KEYDOWN, false, false, false, {}, 0, {}, {}, {}},
      {"menu key, standard menu", WM_KEYDOWN, false, true, false, {WM_KEYDOWN}, 0, {}, {}, {}},
      {"right down", WM_RBUTTONDOWN, false, false, false, {}, 0, {}, {TMouseButton::mbRight}, {}},
      {"right down, standard menu", WM_RBUTTONDOWN, false, true, false, {WM_RBUTTONDOWN}, 0, {},
       {TMouseButton::mbRight}, {}},
      {"right up, popup", WM_RBUTTONUP, true, false, false, {}, 1, {15, 27}, {}, {}},
      {"right up, standard menu", WM_RBUTTONUP, false, true, false, {WM_CONTEXTMENU}, 0, {}, {}, {}},
      {"right up, designing", WM_RBUTTONUP, true, false, true, {WM_RBUTTONUP}, 0, {}, {},
       {TMouseButton::mbRight}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStandInEngineWorld world;
    TPopupMenu popup;
    auto control = PlacedControl(world);
    control->PopupMenu = c.popup ? &popup : nullptr;
    control->StandartMenu = c.standart_menu;
    control->Designing = c.designing;
    std::vector<TMouseButton> downs, ups;
    control->OnMouseDown = [&](TWindowedControl&, TMouseButton b, TShiftState, int32_t, int32_t) {
      downs.push_back(b);
    };
    control->OnMouseUp = [&](TWindowedControl&, TMouseButton b, TShiftState, int32_t, int32_t) { ups.push_back(b); };
    const HWND window = control->GetHandle();
    world.Engine().ClearRecords();
    const WPARAM w_param = c.message == WM_KEYDOWN ? VK_APPS : 0;
    // The point is relative to the control. With the corner at 10, 20 the right button release
    // opens the popup at 10 + 5 = 15 and 20 + 7 = 27, whereas the menu key ignores the point and
    // uses the corner itself.
    SendMessageW(window, c.message, w_param, MakeLParam(5, 7));
    EXPECT_EQ(EngineMessages(world), c.engine_sees);
    EXPECT_EQ(popup.PopupCount, c.popups);
    if (c.popups > 0) {
      EXPECT_EQ((POINT{popup.PopupX, popup.PopupY}), c.popup_at);
    }
    EXPECT_EQ(downs, c.downs);
    EXPECT_EQ(ups, c.ups);
  }
}

TEST(FlashHostControl, MouseMessagesReachTheEngineAndRaiseTheEventsInOrder) {
  // engine_messages_before_event fixes who comes first: 1 means that the engine had handled the
  // message before the event was raised, 0 that the event came before the engine.
  struct Case {
    const char* name;
    UINT message;
    int32_t x;
    bool engine_sees;
    size_t engine_messages_before_event;  // when the event came
    const char* events;
  };
  // The middle button press is the one row where the event precedes the engine. A click needs the
  // release inside the control: x = 150 lies beyond the width of 100, so that row gets the up
  // event without a click. The double click raises OnDblClick and then an OnMouseDown whose shift
  // state has ssDouble.
  const Case cases[] = {
      {"left down", WM_LBUTTONDOWN, 5, true, 1, "down:left"},
      {"middle down", WM_MBUTTONDOWN, 5, true, 0, "down:middle"},
      {"left up inside", WM_LBUTTONUP, 5, true, 1, "click up:left"},
      {"left up outside", WM_LBUTTONUP, 150, true, 1, "up:left"},
      {"left double click", WM_LBUTTONDBLCLK, 5, true, 1, "dblclick down:left+double"},
      {"right double click", WM_RBUTTONDBLCLK, 5, true, 1, "down:right+double"},
      {"middle up", WM_MBUTTONUP, 5, true, 1, "up:middle"},
      {"move", WM_MOUSEMOVE, 5, true, 1, "move"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStandInEngineWorld world;
    auto control = PlacedControl(world);
    std::string events;
    // 99 stands for no event yet. The count is taken at the first event alone, so for "click
    // up:left" it belongs to the click.
    size_t seen_at_event = 99;
    auto note = [&](const std::string& text) {
      events += (events.empty() ? "" : " ") + text;
      if (seen_at_event == 99) seen_at_event = EngineMessages(world).size();
    };
    auto name = [](TMouseButton b) {
      return b == TMouseButton::mbLeft ? "left" : b == TMouseButton::mbRight ? "right" : "middle";
    };
    control->OnMouseDown = [&](TWindowedControl&, TMouseButton b, TShiftState s, int32_t, int32_t) {
      note(std::string("down:") + name(b) + (s.Contains(TShiftFlag::ssDouble) ? "+double" : ""));
    };
    control->OnMouseUp = [&](TWindowedControl&, TMouseButton b, TShiftState, int32_t, int32_t) {
      note(std::string("up:") + name(b));
    };
    control->OnClick = [&](TWindowedControl&) { note("click"); };
    control->OnDblClick = [&](TWindowedControl&) { note("dblclick"); };
    control->OnMouseMove = [&](TWindowedControl&, TShiftState, int32_t, int32_t) { note("move"); };
    const HWND window = control->GetHandle();
    world.Engine().ClearRecords();
    SendMessageW(window, c.message, MK_LBUTTON, MakeLParam(c.x, 7));
    EXPECT_EQ(EngineMessages(world), std::vector<UINT>{c.message});
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(seen_at_event, c.engine_messages_before_event);
    // The double click leaves the mouse captured, so that the release comes to this window even
    // when the pointer has left it; the release must leave no capture behind.
    if (c.message == WM_LBUTTONDBLCLK) {
      EXPECT_EQ(GetCapture(), window);
    }
    if (c.message == WM_LBUTTONUP) {
      EXPECT_EQ(GetCapture(), 0u);
    }
  }
}

TEST(FlashHostControl, ReflectedKeysGoToTheAcceleratorsThenRenumberedToTheEngine) {
  TStandInEngineOptions options;
  // Makes 'A' an accelerator of the engine; 'B', used in the table below, is not one and so
  // travels on to the window procedure.
  options.AcceleratorKeys = {'A'};
  TStandInEngineWorld world(options);
  WindowSystem().SetMessageTime(4242);
  auto control = PlacedControl(world);
  const HWND window = control->GetHandle();
  world.Engine().ClearRecords();

  // CN_KEYDOWN is turned back into the plain key message before the engine is asked: the recorded
  // 256 is WM_KEYDOWN, 65 is 'A' and 4242 the message time set above. The result 1 says that the
  // key was used.
  EXPECT_EQ(control->Perform(CN_KEYDOWN, 'A', 0x1E0001), 1);
  // The key message with the current message time; the window's procedure
  // never sees it.
  EXPECT_EQ(world.Engine().OleCalls(), std::vector<std::string>{"TranslateAccelerator 256 65 4242"});
  EXPECT_TRUE(EngineMessages(world).empty());
  EXPECT_NE(window, 0u);

  // Reflected messages are moved from CN_BASE to 0x2000, the base OLE controls expect, with the
  // offset kept: CN_BASE + 0x0111 arrives as 0x2111, and CN_LAST as 0x23FF. A number above that
  // range, such as 0xC000, passes unchanged.
  struct Case {
    UINT message;
    UINT engine_sees;
  };
  const Case cases[] = {{CN_KEYDOWN, 0x2000 + WM_KEYDOWN},       // not an accelerator
                        {CN_BASE + 0x0111, 0x2000 + 0x0111},    // a reflected command
                        {CN_LAST, 0x2000 + 0x3FF},              // the last reflected message
                        {0xC000, 0xC000}};                      // beyond the range
  for (const Case& c : cases) {
    world.Engine().ClearRecords();
    control->Perform(c.message, 'B', 0);
    EXPECT_EQ(EngineMessages(world), std::vector<UINT>{c.engine_sees}) << std::hex << c.message;
  }
  EXPECT_TRUE(world.Engine().Violations().empty());  // the point 0x115DE1F1, every time
}

TEST(FlashHostControl, SizesConvertToHimetricWithTheSystemsRounding) {
  // An inch is 2540 HIMETRIC units, so the extent is pixels * 2540 / ppi, rounded to nearest. At
  // 96 ppi 200 gives 5291.67, hence 5292, and 101 gives 2672.29, hence 2672; at 120 ppi 200 gives
  // 4233.33, hence 4233. Truncation would fail the first row.
  struct Case {
    int32_t pixels_per_inch;
    int32_t width, height;
    const char* extent;
  };
  // 100 px at 96 ppi is 2645.83 HIMETRIC: the system's MulDiv rounds to 2646.
  const Case cases[] = {{96, 200, 150, "SetExtent 5292 3969"},
                        {96, 101, 100, "SetExtent 2672 2646"},
                        {120, 200, 120, "SetExtent 4233 2540"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extent);
    TStandInEngineWorld world;
    // Set before the control is created, so that its whole life uses one resolution.
    WindowSystem().SetPixelsPerInch(c.pixels_per_inch);
    auto control = PlacedControl(world);
    control->GetHandle();
    world.Engine().ClearRecords();
    control->SetBounds(1, 2, c.width, c.height);
    EXPECT_EQ(world.Engine().OleCalls().front(), c.extent);
    // The control keeps the width it was given in pixels, whatever the rounding did to the extent.
    EXPECT_EQ(control->Width, c.width);
  }
}

TEST(FlashHostControl, RefusedExtentKeepsTheSizeButMoves) {
  TStandInEngineOptions options;
  // The engine refuses any new size, so 300 by 200 is dropped and the old 100 by 100 stays, but
  // the move to 30, 40 still has to happen. The control's fields and the real window must agree on
  // both.
  options.SetExtentResult = E_FAIL;
  TStandInEngineWorld world(options);
  auto control = PlacedControl(world);
  const HWND window = control->GetHandle();
  control->SetBounds(30, 40, 300, 200);
  EXPECT_EQ(control->Left, 30);
  EXPECT_EQ(control->Top, 40);
  EXPECT_EQ(control->Width, 100);
  EXPECT_EQ(control->Height, 100);
  TCreatedWindow record;
  ASSERT_TRUE(WindowSystem().FindWindow(window, record));
  // RECT serves here as four plain numbers to compare; its last two hold the width and height, not
  // the right and bottom edges.
  EXPECT_EQ((RECT{record.X, record.Y, record.Width, record.Height}), (RECT{30, 40, 100, 100}));
}

TEST(FlashHostControl, LayoutAndCoordinateTransformsFromHimetric) {
  TStandInEngineOptions options;
  // Read by the constructor and converted to pixels: 5292 * 96 / 2540 is 200.01 and 3969 * 96 /
  // 2540 is 150.01, which give 200 by 150.
  options.Extent = SIZEL{5292, 3969};
  TStandInEngineWorld world(options);
  auto control = PlacedControl(world);
  EXPECT_EQ(control->Width, 200);  // the engine's extent at creation
  EXPECT_EQ(control->Height, 150);
  auto site = control->Site();
  // 2646 units are 100.006 pixels at 96 ppi, expected as a whole 100, and the sign survives the
  // conversion.
  POINTL himetric{2646, -2646};
  POINTF container;
  EXPECT_EQ(site->TransformCoords(himetric, container, XFORMCOORDS_HIMETRICTOCONTAINER | XFORMCOORDS_POSITION), S_OK);
  EXPECT_EQ(container.x, 100.0f);
  EXPECT_EQ(container.y, -100.0f);
  // The way back: 37.5 * 2540 / 96 is 992.19, rounded to 992, and 100 pixels are 2645.83, rounded
  // to 2646. The point's former -2646 is overwritten.
  container = POINTF{37.5f, 100.0f};
  EXPECT_EQ(site->TransformCoords(himetric, container, XFORMCOORDS_CONTAINERTOHIMETRIC), S_OK);
  EXPECT_EQ(himetric.x, 992);  // 992.19
  EXPECT_EQ(himetric.y, 2646);
}

TEST(FlashHostControl, AmbientPropertiesAsTheEngineAsksThem) {
  TStandInEngineWorld world;
  // A panel between the form and the control gives the parent a font of its own, so that Verdana
  // and Arial tell whose font was answered.
  TWindowedControl panel;
  panel.SetParent(&world.Form());
  panel.Font.Name = u"Verdana";
  auto control = std::make_unique<TFlashHostControl>();
  control->SetParent(&panel);
  control->SetName(u"FlashHost1");
  control->Color = 0x00123456;
  control->Font.Name = u"Arial";
  control->Font.Color = 0x00ABCDEF;
  auto object = world.Engine().Object();

  struct Case {
    DISPID id;
    HRESULT result;
    VARTYPE vt;
    int64_t number;
  };
  // For VT_BOOL rows number is read as true or false. The last two DISPIDs are ones the control
  // does not answer, and the variant must then stay empty.
  const Case cases[] = {
      {DISPID_AMBIENT_BACKCOLOR, S_OK, VT_I4, 0x00123456},   {DISPID_AMBIENT_FORECOLOR, S_OK, VT_I4, 0x00ABCDEF},
      {DISPID_AMBIENT_LOCALEID, S_OK, VT_I4, 0x0409},        {DISPID_AMBIENT_MESSAGEREFLECT, S_OK, VT_BOOL, 1},
      {DISPID_AMBIENT_USERMODE, S_OK, VT_BOOL, 1},           {DISPID_AMBIENT_UIDEAD, S_OK, VT_BOOL, 0},
      {DISPID_AMBIENT_SHOWGRABHANDLES, S_OK, VT_BOOL, 0},    {DISPID_AMBIENT_SHOWHATCHING, S_OK, VT_BOOL, 0},
      {DISPID_AMBIENT_SUPPORTSMNEMONICS, S_OK, VT_BOOL, 1},  {DISPID_AMBIENT_AUTOCLIP, S_OK, VT_BOOL, 1},
      {-707, DISP_E_MEMBERNOTFOUND, VT_EMPTY, 0},            {-713, DISP_E_MEMBERNOTFOUND, VT_EMPTY, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    OleVariant value;
    EXPECT_EQ(object->AskAmbient(c.id, value), c.result);
    EXPECT_EQ(value.VarType(), c.vt);
    if (c.vt == VT_I4) {
      EXPECT_EQ(value.Value().AsInt64(), c.number);
    }
    if (c.vt == VT_BOOL) {
      EXPECT_EQ(value.Value().AsBoolean(), c.number != 0);
    }
  }
  OleVariant name;
  ASSERT_EQ(object->AskAmbient(DISPID_AMBIENT_DISPLAYNAME, name), S_OK);
  EXPECT_EQ(name.VarType(), VT_BSTR);
  EXPECT_EQ(name.Value().AsWide(), u"FlashHost1");

  // The font travels as a dispatch object rather than a name. If the object is not an IFontDisp,
  // the empty name returned makes the comparison fail instead of dereferencing null.
  auto font_name = [&] {
    OleVariant font;
    EXPECT_EQ(object->AskAmbient(DISPID_AMBIENT_FONT, font), S_OK);
    EXPECT_EQ(font.VarType(), VT_DISPATCH);
    auto font_disp = std::dynamic_pointer_cast<IFontDisp>(font.Object());
    return font_disp ? font_disp->Desc().lpstrName : WideString();
  };
  EXPECT_EQ(font_name(), u"Verdana");  // the parent's
  // While ParentFont holds, the ambient font is the parent's; once it is off, the next question
  // gets the control's own, with no reconnecting.
  control->ParentFont = false;
  EXPECT_EQ(font_name(), u"Arial");

  // Design mode turns both answers round: user mode becomes false, and the user interface is
  // reported as dead.
  control->Designing = true;
  OleVariant user_mode, ui_dead;
  object->AskAmbient(DISPID_AMBIENT_USERMODE, user_mode);
  object->AskAmbient(DISPID_AMBIENT_UIDEAD, ui_dead);
  EXPECT_FALSE(user_mode.Value().AsBoolean());
  EXPECT_TRUE(ui_dead.Value().AsBoolean());

  // Asked as a method, an unknown DISPID is no member.
  DISPPARAMS none;
  OleVariant result;
  // -701 is the background colour, which AskAmbient() got an answer for above; with
  // DISPATCH_METHOD the same number is no member.
  EXPECT_EQ(control->Site()->Invoke(-701, GUID_NULL, 0, DISPATCH_METHOD, none, &result, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(control->Site()->Invoke(12345, GUID_NULL, 0, DISPATCH_METHOD, none, nullptr, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
}

TEST(FlashHostControl, AmbientChangesAreAnnouncedForParentFontAndColour) {
  TStandInEngineWorld world;
  auto control = PlacedControl(world);
  control->GetHandle();
  // A change in the parent matters to the engine just while the control follows the parent. A font
  // change is announced twice, as font (-703) and text colour (-704); a colour change once, as
  // background (-701). Each flag guards its own message: ParentFont alone does not make the colour
  // message announce anything.
  struct Case {
    UINT message;
    bool parent_font, parent_color;
    std::vector<std::string> announced;
  };
  const Case cases[] = {
      {CM_PARENTFONTCHANGED, true, false, {"OnAmbientPropertyChange -703", "OnAmbientPropertyChange -704"}},
      {CM_PARENTFONTCHANGED, false, false, {}},
      {CM_PARENTCOLORCHANGED, false, true, {"OnAmbientPropertyChange -701"}},
      {CM_PARENTCOLORCHANGED, true, false, {}},
  };
  for (const Case& c : cases) {
    // Cleared before the flags are set, so any call that setting them might cause would also show
    // up in the exact comparison.
    world.Engine().ClearRecords();
    control->ParentFont = c.parent_font;
    control->ParentColor = c.parent_color;
    control->Perform(c.message, 0, 0);
    EXPECT_EQ(world.Engine().OleCalls(), c.announced);
  }
}

TEST(FlashHostControl, EventsReachTheHandlersWithTheCommandFirst) {
  TStandInEngineWorld world;
  auto control = PlacedControl(world);
  auto object = world.Engine().Object();
  // Without handlers every event still answers S_OK.
  EXPECT_EQ(object->FireReadyStateChange(4), S_OK);
  EXPECT_EQ(object->FireProgress(50), S_OK);
  EXPECT_EQ(object->FireFSCommand(u"quit", u""), S_OK);
  EXPECT_EQ(object->FireFlashCall(u"<invoke/>"), S_OK);

  std::vector<std::string> seen;
  control->OnReadyStateChange = [&](TFlashHostControl&, int32_t s) { seen.push_back("ready " + std::to_string(s)); };
  control->OnProgress = [&](TFlashHostControl&, int32_t p) { seen.push_back("progress " + std::to_string(p)); };
  // Command and arguments are both strings, so swapping them would go unnoticed by the types;
  // "quit" and "now" have to come out as quit(now).
  control->OnFSCommand = [&](TFlashHostControl& sender, const WideString& command, const WideString& args) {
    EXPECT_EQ(&sender, control.get());
    seen.push_back("fscommand " + WideToAnsi(command) + "(" + WideToAnsi(args) + ")");
  };
  control->OnFlashCall = [&](TFlashHostControl&, const WideString& r) { seen.push_back("call " + WideToAnsi(r)); };
  EXPECT_EQ(object->FireReadyStateChange(4), S_OK);
  EXPECT_EQ(object->FireProgress(50), S_OK);
  EXPECT_EQ(object->FireFSCommand(u"quit", u"now"), S_OK);
  EXPECT_EQ(object->FireFlashCall(u"<invoke/>"), S_OK);
  EXPECT_EQ(seen, (std::vector<std::string>{"ready 4", "progress 50", "fscommand quit(now)", "call <invoke/>"}));
}

// The engine's variants are checked and converted, never read as another
// kind than they hold.
TEST(FlashHostControl, EventArgumentsOfOtherKindsAreConvertedOrRefused) {
  TStandInEngineWorld world;
  auto control = PlacedControl(world);
  auto object = world.Engine().Object();
  std::vector<std::string> seen;
  control->OnReadyStateChange = [&](TFlashHostControl&, int32_t s) { seen.push_back(std::to_string(s)); };
  control->OnFSCommand = [&](TFlashHostControl&, const WideString& command, const WideString& args) {
    seen.push_back(WideToAnsi(command) + "(" + WideToAnsi(args) + ")");
  };
  // The arguments stand in the order of an OLE call, last parameter first: {5, "exec"} is the
  // command "exec" with the arguments "5", raised as exec(5).
  struct Case {
    const char* name;
    DISPID id;
    std::vector<OleVariant> arguments;
    HRESULT result;
    const char* raised;  // nullptr: nothing
  };
  // A value that converts is accepted, such as the text "3" or a 16-bit 2. Text that is no number
  // and an object give DISP_E_TYPEMISMATCH, and too few arguments DISP_E_BADPARAMCOUNT. In the
  // refused rows the handler must not be called at all.
  const Case cases[] = {
      {"state as text", DISPID_FLASH_READYSTATECHANGE, {Variant(WideString(u"3"))}, S_OK, "3"},
      {"state as 16-bit", DISPID_FLASH_READYSTATECHANGE, {Variant(int16_t{2})}, S_OK, "2"},
      {"state as words", DISPID_FLASH_READYSTATECHANGE, {Variant(WideString(u"ready"))}, DISP_E_TYPEMISMATCH, nullptr},
      {"state missing", DISPID_FLASH_READYSTATECHANGE, {}, DISP_E_BADPARAMCOUNT, nullptr},
      {"state as object", DISPID_FLASH_READYSTATECHANGE, {OleVariant::Object(nullptr, true)}, DISP_E_TYPEMISMATCH,
       nullptr},
      {"command only", DISPID_FLASH_FSCOMMAND, {Variant(WideString(u"quit"))}, DISP_E_BADPARAMCOUNT, nullptr},
      {"numeric arguments", DISPID_FLASH_FSCOMMAND, {Variant(int32_t{5}), Variant(WideString(u"exec"))}, S_OK,
       "exec(5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one control and one list, so the previous row's events have to go first.
    seen.clear();
    EXPECT_EQ(object->FireEvent(c.id, c.arguments), c.result);
    EXPECT_EQ(seen, c.raised ? std::vector<std::string>{c.raised} : std::vector<std::string>{});
  }
}

TEST(FlashHostControl, AFailingHandlerDoesNotReachTheEngine) {
  TStandInEngineWorld world;
  auto control = PlacedControl(world);
  control->OnFlashCall = [](TFlashHostControl&, const WideString&) { throw Exception(u"handler failed"); };
  DISPPARAMS params;
  params.rgvarg = {Variant(WideString(u"<invoke/>"))};
  EXCEPINFO info;
  // A C++ exception must not travel through a COM call. Invoke() catches it and answers
  // 0x80020009, which is DISP_E_EXCEPTION, with the exception's text in the EXCEPINFO.
  EXPECT_EQ(control->Site()->Invoke(DISPID_FLASH_FLASHCALL, GUID_NULL, 0, DISPATCH_METHOD, params, nullptr, &info,
                                    nullptr),
            static_cast<HRESULT>(0x80020009u));
  EXPECT_EQ(info.bstrDescription, u"handler failed");
}

TEST(FlashHostControl, UIActivationMergesTheMenusAndDeactivatesTheOtherControl) {
  TStandInEngineWorld world;
  TMainMenu menu;
  // The group indices are 0 for File, 1 for Edit, 4 for Window and 2 for Help, added out of order
  // on purpose of the merge check: Edit must drop out and Help must come before Window.
  TMenuItem file, edit, window, help;
  file.Caption = u"&File";
  edit.Caption = u"&Edit";
  edit.GroupIndex = 1;
  window.Caption = u"&Window";
  window.GroupIndex = 4;
  help.Caption = u"&Help";
  help.GroupIndex = 2;
  for (TMenuItem* item : {&file, &edit, &window, &help}) menu.Items().Add(item);
  world.Form().Menu = &menu;
  menu.WindowHandle = world.Form().GetHandle();

  auto first = PlacedControl(world);
  first->GetHandle();
  // Taken before the second control exists, so this is surely the first control's object.
  auto first_object = world.Engine().Object();
  auto second = PlacedControl(world, 200, 20);
  second->GetHandle();

  first->Perform(CM_ACTIVATEOLECONTROL, 0, 0);
  EXPECT_EQ(world.Form().ActiveOleControl, first.get());
  EXPECT_TRUE(first_object->UIActive());
  world.Engine().ClearRecords();
  // The form has one active OLE control at a time, so activating the second must also end the UI
  // activation of the first.
  second->Perform(CM_ACTIVATEOLECONTROL, 0, 0);
  EXPECT_EQ(world.Form().ActiveOleControl, second.get());
  EXPECT_FALSE(first_object->UIActive());

  // The shared menu gets the container's groups 0, 2 and 4.
  std::shared_ptr<IOleInPlaceFrame> frame = second->Site()->Frame();
  // Empties the log of descriptor calls, so that the single entry expected below comes from
  // SetMenu().
  ResetOleMenuDescriptorCalls();
  const HMENU shared = CreateMenu();
  OLEMENUGROUPWIDTHS widths;
  // In OLE menu merging groups 0, 2 and 4 belong to the container and the others to the object.
  // The widths count the items put into each group: one each for File, Help and Window, and 0 for
  // group 1, although the form has an Edit menu there.
  EXPECT_EQ(frame->InsertMenus(shared, widths), S_OK);
  std::vector<WideString> items;
  for (const TMenuItemRecord& item : WindowSystem().Menu(shared).Items) items.push_back(item.Text);
  EXPECT_EQ(items, (std::vector<WideString>{u"&File", u"&Help", u"&Window"}));
  EXPECT_EQ(widths.width[0], 1);
  EXPECT_EQ(widths.width[1], 0);
  EXPECT_EQ(widths.width[2], 1);
  EXPECT_EQ(widths.width[4], 1);
  const HOLEMENU descriptor = OleCreateMenuDescriptor(shared, &widths);
  EXPECT_EQ(frame->SetMenu(shared, descriptor, second->Handle()), S_OK);
  EXPECT_EQ(menu.Ole2MenuHandle, shared);
  ASSERT_EQ(OleMenuDescriptorCalls().size(), 1u);
  EXPECT_EQ(OleMenuDescriptorCalls()[0].Frame, world.Form().GetHandle());
  // Takes the container's items out of the shared menu again, leaving it empty here because the
  // engine added none.
  EXPECT_EQ(frame->RemoveMenus(shared), S_OK);
  EXPECT_EQ(GetMenuItemCount(shared), 0);

  world.Form().ActiveControl = second.get();
  second->Perform(CM_DEACTIVATEOLECONTROL, 0, 0);
  EXPECT_EQ(world.Form().ActiveOleControl, nullptr);
  EXPECT_EQ(menu.Ole2MenuHandle, 0u);  // the shared menu is gone
  // ActiveControl holds a plain pointer, so it is cleared before the second control is destroyed
  // at the end of the test.
  world.Form().ActiveControl = nullptr;
}

TEST(FlashHostControl, DialogKeysMatchTheEnginesMnemonics) {
  TStandInEngineOptions options;
  options.MnemonicKeys = {'M'};
  TStandInEngineWorld world(options);
  auto control = PlacedControl(world);
  control->GetHandle();
  world.Engine().ClearRecords();
  // 'M' is 77, the number in the recorded OnMnemonic call. The result 1 tells the caller that the
  // key was used; 'X' matches no mnemonic and gives 0, so the key stays free for others.
  EXPECT_EQ(control->Perform(CM_DIALOGKEY, 'M', 0), 1);
  EXPECT_EQ(world.Engine().OleCalls(), std::vector<std::string>{"OnMnemonic 77"});
  EXPECT_EQ(control->Perform(CM_DIALOGKEY, 'X', 0), 0);
}

TEST(FlashHostControl, PaletteIsRealisedByTheEngineWhenItSaysSo) {
  // With the argument true the result follows the engine's answer, 0 as false and 1 as true. With
  // false it is false even when the engine would answer 1.
  for (LRESULT answer : {LRESULT{0}, LRESULT{1}}) {
    TStandInEngineOptions options;
    options.PaletteAnswer = answer;
    TStandInEngineWorld world(options);
    auto control = PlacedControl(world);
    control->GetHandle();
    EXPECT_EQ(control->PaletteChanged(true), answer != 0);
    EXPECT_FALSE(control->PaletteChanged(false));
  }
}

}  // namespace
