// The main form's answers to the save thread: the progress window shown and
// hidden by its messages, the player closed when the save has finished, and
// the Office extension a copy of the container keeps.
#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/application.h"
#include "platform/win/message_queue.h"
#include "player/form_main.h"
#include "tests/player/player_test_util.h"

namespace form_main_save_test {

// The wanted extension is the one in front of the container's own suffix, with its case kept:
// "/c/Report.PPT.qxeppt" gives ".PPT", and "/c/a.b.xlsm.qxeexcel" gives ".xlsm" and not ".b". The
// table also holds names with a dot in the folder, with nothing before the dot and with no inner
// extension.
TEST(FormMainSave, OfficeSaveExtensionTable) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"/c/report.docx.qxeword", u".docx"},
      {u"/c/Report.PPT.qxeppt", u".PPT"},
      {u"/c/a.b.xlsm.qxeexcel", u".xlsm"},
      {u"/c/report.doc.qxeword", u""},  // not saved back to
      {u"/c/report.qxeword", u""},
      {u"/c/report", u""},
      {u"/c.d/.docx", u""},
      {u"/c/x..qxeword", u""},
  };
  for (const auto& [file, extension] : cases) {
    EXPECT_EQ(GetOfficeSaveExtension(file), extension) << U8(file);
  }
}

class FormMainSaveMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    Application().Initialize();
    ClearPostedMessages();
    form_ = std::make_unique<TFormMain>();
    // FormCreate is not called in these tests, so the form gets its configuration by hand.
    form_->oTolbeckConfig = std::make_unique<TTolbeckConfig>();
  }
  void TearDown() override {
    // The form goes before the queue is cleared, so a message posted while it is destroyed cannot
    // reach the next test.
    form_.reset();
    ClearPostedMessages();
  }
  static TMessage Message(UINT msg, WPARAM w_param) {
    TMessage message;
    message.Msg = msg;
    message.WParam = w_param;
    return message;
  }

  player_test::TLogRecorder log_;
  std::unique_ptr<TFormMain> form_;
};

TEST_F(FormMainSaveMessages, ProgressWindowByItsTwoValuesOnly) {
  // 12345 is neither the show nor the hide value. It is sent once with no window and once with the
  // window up, since it must neither make one nor remove one.
  form_->WmShowProgressSave(Message(kMsgProgressWindow, 12345));
  EXPECT_FALSE(form_->frmProgressLoad);
  form_->WmShowProgressSave(Message(kMsgProgressWindow, kProgressShow));
  ASSERT_TRUE(form_->frmProgressLoad);
  EXPECT_TRUE(form_->frmProgressLoad->Animating);
  form_->WmShowProgressSave(Message(kMsgProgressWindow, 12345));
  EXPECT_TRUE(form_->frmProgressLoad);
  form_->WmShowProgressSave(Message(kMsgProgressWindow, kProgressHide));
  EXPECT_FALSE(form_->frmProgressLoad);
  // Silent while closing.
  form_->bAppIsClosing = true;
  form_->WmShowProgressSave(Message(kMsgProgressWindow, kProgressShow));
  EXPECT_FALSE(form_->frmProgressLoad);
}

TEST_F(FormMainSaveMessages, FinishedSaveClosesThePlayer) {
  // The result only changes the log line: 0 closes the player just as 1 does.
  for (const WPARAM result : {WPARAM{1}, WPARAM{0}}) {
    log_.Clear();
    form_->WmSaveFinished(Message(kMsgSaveFinished, result));
    TPostedMessage message;
    // Taking the message empties the queue again, so the second round sees its own WM_CLOSE and
    // the final count of 0 is down to bAppIsClosing alone.
    ASSERT_TRUE(TakePostedMessage(message));
    EXPECT_EQ(message.Message, WM_CLOSE);
    EXPECT_EQ(message.Window, form_->GetHandle());
    EXPECT_TRUE(log_.Contains("Result of saving is " + std::to_string(result) + "!"));
  }
  form_->bAppIsClosing = true;
  form_->WmSaveFinished(Message(kMsgSaveFinished, 1));
  EXPECT_EQ(PostedMessageCount(), 0u);
}

}  // namespace form_main_save_test
