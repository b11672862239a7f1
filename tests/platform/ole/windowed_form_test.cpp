#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/ole/windowed_control.h"
#include "platform/ui/application.h"
#include "platform/win/message_queue.h"

namespace windowed_form_test {

inline constexpr UINT kReport = WM_USER + 301;
inline constexpr UINT kFail = WM_USER + 302;

// A form with messages of its own, as a program's main form has.
class TReportingForm : public TWindowedForm {
 public:
  std::vector<std::string> Seen;

 protected:
  void Dispatch(TMessage& message) override {
    if (message.Msg == kReport) {
      Seen.push_back("report " + std::to_string(message.WParam));
      message.Result = 1;
    } else if (message.Msg == kFail) {
      throw std::runtime_error("handler failed");
    } else {
      TWindowedForm::Dispatch(message);
    }
  }
};

class WindowedForm : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    ClearPostedMessages();
    Application().Initialize();
    Application().OnException = nullptr;
    Application().MainForm = nullptr;
  }
};

// Worker threads report to the main form only by posting; the loop hands
// the messages to the form on the UI thread, and a posted WM_CLOSE closes the
// main form, which ends the loop.
TEST_F(WindowedForm, PostedMessagesReachTheFormAndCloseEndsTheLoop) {
  TReportingForm form;
  Application().MainForm = &form;
  const HWND window = form.GetHandle();
  form.OnClose = [&](TForm&, TCloseAction&) { form.Seen.push_back("close"); };
  Application().OnException = [&](TComponent* sender, const std::exception& error) {
    form.Seen.push_back(std::string(error.what()) + (sender == &form ? " in the form" : ""));
  };
  std::thread worker([&] {
    PostMessageW(window, kReport, 7, 0);
    PostMessageW(window, kFail, 0, 0);
    PostMessageW(window, kReport, 8, 0);
    PostMessageW(window, WM_CLOSE, 0, 0);
    PostMessageW(window, kReport, 9, 0);  // after the end of the loop
  });
  Application().Run();
  worker.join();
  EXPECT_EQ(form.Seen,
            (std::vector<std::string>{"report 7", "handler failed in the form", "report 8", "close"}));
  EXPECT_TRUE(Application().Terminated());
  EXPECT_EQ(PostedMessageCount(), 1u);
}

TEST_F(WindowedForm, AMessageForAFormThatIsGoneIsDropped) {
  HWND window = 0;
  {
    TReportingForm form;
    window = form.GetHandle();
    EXPECT_EQ(FindWindowedForm(window), &form);
    EXPECT_EQ(SendMessageW(window, kReport, 1, 0), 1);
  }
  EXPECT_EQ(FindWindowedForm(window), nullptr);
  PostMessageW(window, kReport, 2, 0);
  Application().ProcessMessages();
  EXPECT_EQ(PostedMessageCount(), 0u);
}

}  // namespace windowed_form_test
