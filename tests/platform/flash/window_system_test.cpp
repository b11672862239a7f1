/*
 * Checks window classes, message delivery, positions, capture, accelerators and display values of
 * the window system, and MulDiv. The fixture registers one class whose procedure records the
 * messages it gets, and the tests compare that record and the return values with what they expect.
 * The window system and the record are global, so SetUp clears both and TearDown resets the
 * windows again.
 */
#include "platform/flash/window_system.h"

#include <gtest/gtest.h>

#include "platform/flash/procedure_table.h"

namespace {

// Window procedures are plain functions without a test object to write to, so they share this
// global record.
std::vector<UINT> g_seen;

LRESULT Recording(HWND, UINT message, WPARAM, LPARAM) {
  g_seen.push_back(message);
  // A distinct answer lets a test see which procedures ran: 7 from here alone, 8 when Subclass
  // passed the call on and added one.
  return 7;
}

LRESULT Subclass(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  // The added bit tells this procedure's entries from those Recording makes for the same message.
  g_seen.push_back(0x8000 | message);
  // The replaced procedure is read from the window's user data, so it must be stored there before
  // a message arrives.
  const WNDPROC original = static_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return CallWindowProcW(original, window, message, w_param, l_param) + 1;
}

class WindowSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    WindowSystem().Reset();
    g_seen.clear();
    WNDCLASSW c;
    c.lpfnWndProc = ProcedureAddress("Recording", &Recording);
    c.hInstance = kProgramInstance;
    c.lpszClassName = u"Recorded";
    ASSERT_NE(RegisterClassW(&c), 0);
  }
  void TearDown() override { WindowSystem().Reset(); }

  HWND Make(HWND parent, int32_t x, int32_t y) {
    return CreateWindowExW(0, u"Recorded", u"", WS_CHILD, x, y, 50, 40, parent, 0, kProgramInstance, nullptr);
  }
};

TEST_F(WindowSystemTest, MessagesPassTheSubclassThenTheClassProcedure) {
  const HWND window = Make(0, 0, 0);
  EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 7);
  // Setting the procedure returns the one it replaces, which is needed both to forward calls and
  // to restore it.
  const WNDPROC original = static_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, ProcedureAddress("Subclass", &Subclass)));
  SetWindowLongPtrW(window, GWLP_USERDATA, static_cast<LONG_PTR>(original));
  EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 8);
  SetWindowLongPtrW(window, GWLP_WNDPROC, static_cast<LONG_PTR>(original));
  EXPECT_EQ(SendMessageW(window, WM_USER + 1, 0, 0), 7);
  // The second WM_USER shows twice, first marked by Subclass and then plain from Recording; after
  // the restore only Recording sees messages.
  EXPECT_EQ(g_seen, (std::vector<UINT>{WM_USER, 0x8000 | WM_USER, WM_USER, WM_USER + 1}));

  // A new size is announced; a move alone is not. A destroyed window takes
  // no messages.
  g_seen.clear();
  // Make gave the window 50 by 40, so this call changes just its place and adds no WM_SIZE; the
  // next one widens it to 60.
  MoveWindow(window, 5, 5, 50, 40, TRUE);
  MoveWindow(window, 5, 5, 60, 40, TRUE);
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 0);
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_EQ(g_seen, (std::vector<UINT>{WM_SIZE, WM_DESTROY}));
}

TEST_F(WindowSystemTest, ScreenPositionsAddTheParentsPlaces) {
  const HWND top = CreateWindowExW(0, u"Recorded", u"", 0, 100, 200, 640, 480, 0, 0, kProgramInstance, nullptr);
  const HWND child = Make(top, 10, 20);
  const HWND grandchild = Make(child, 1, 2);
  POINT point{3, 4};
  ASSERT_TRUE(ClientToScreen(grandchild, &point));
  // The offsets add up along the parents: 3 + 1 + 10 + 100 = 114 and 4 + 2 + 20 + 200 = 226.
  EXPECT_EQ(point, (POINT{114, 226}));
  EXPECT_FALSE(ClientToScreen(0x999, &point));
}

TEST_F(WindowSystemTest, CaptureAcceleratorsAndDisplay) {
  const HWND window = Make(0, 0, 0);
  // SetCapture answers the window that held the capture before, here none.
  EXPECT_EQ(SetCapture(window), 0u);
  EXPECT_EQ(GetCapture(), window);
  DestroyWindow(window);
  EXPECT_EQ(GetCapture(), 0u);  // a destroyed window loses the capture

  const ACCEL entries[] = {{FVIRTKEY, 'M', 1}, {FVIRTKEY, 'N', 2}};
  const HACCEL table = CreateAcceleratorTableW(entries, 2);
  MSG key{0, WM_KEYDOWN, 'N', 0, 0, {}};
  WORD command = 0;
  EXPECT_TRUE(IsAccelerator(table, 2, &key, &command));
  EXPECT_EQ(command, 2);
  // The 'N' entry is the second one, so a count of 1 leaves it out of the search.
  EXPECT_FALSE(IsAccelerator(table, 1, &key, &command));  // only the first entry counted
  key.message = WM_KEYUP;
  EXPECT_FALSE(IsAccelerator(table, 2, &key, &command));

  EXPECT_EQ(GetDeviceCaps(GetDC(0), LOGPIXELSX), 96);
  WindowSystem().SetPixelsPerInch(120);
  EXPECT_EQ(GetDeviceCaps(GetDC(0), LOGPIXELSY), 120);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), kWindowColor);
}

TEST(MulDiv, RoundsHalfAwayFromZeroLikeTheSystem) {
  struct Case {
    int32_t number, numerator, denominator, result;
  };
  // 100 * 2540 / 96 is 2645.83 and gives 2646; 5 / 2 is 2.5 and gives 3, or -3 when negative. A
  // zero denominator or a result outside 32 bits gives -1: 0x40000000 * 4 / 2 is 2^31, one too
  // large, while its negative just fits as INT32_MIN.
  const Case cases[] = {{100, 2540, 96, 2646}, {2646, 96, 2540, 100}, {-100, 2540, 96, -2646},
                        {5, 1, 2, 3},          {-5, 1, 2, -3},         {7, 1, 0, -1},
                        {0x7FFFFFFF, 2, 1, -1}, {0x40000000, 4, 2, -1}, {-0x40000000, 4, 2, INT32_MIN}};
  for (const Case& c : cases) {
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.result)
        << c.number << " * " << c.numerator << " / " << c.denominator;
  }
}

}  // namespace
