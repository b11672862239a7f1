/*
 * Checks how open and save dialogs get their answer: from a queued script, by an immediate cancel
 * when input is no terminal, or by questions on a terminal. Each test sets up the source of the
 * answers before it executes a dialog, then compares the returned flag, FileName and what was
 * recorded or printed. The terminal test works on real files in a temporary folder, because its
 * cases turn on existing, read-only and absent paths.
 */
#include "platform/ui/file_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/rtl/text.h"
#include "tests/platform/ui/support/prompt_capture.h"
#include "tests/platform/ui/support/scripted_file_dialogs.h"

namespace file_dialog_test {

using ui_test::TPromptCapture;
using ui_test::TScriptedFileDialogs;
using ui_test::TTerminal;

TEST(FileDialog, AScriptAnswersAndSeesWhatTheDialogShows) {
  TScriptedFileDialogs script;
  TOpenDialog open;
  open.Filter = u"Database(*.a;*.b)|*.a;*.b";
  open.InitialDir = u"/data";
  open.Title = u"Pick one";
  // Answers are used in the order they are queued, one for each Execute: the path, then the
  // cancel, then nothing for the third call.
  script.Choose(u"/data/x.a");
  script.Cancel();
  EXPECT_TRUE(open.Execute());
  EXPECT_EQ(open.FileName, u"/data/x.a");
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(open.FileName, u"/data/x.a");  // a cancelled dialog keeps its name
  EXPECT_FALSE(open.Execute());             // the script is used up: cancelled

  TSaveDialog save;
  // The assignment replaces the whole set, so the default ofHideReadOnly is gone from this
  // request, as the last check confirms.
  save.Options = {ofOverwritePrompt, ofPathMustExist};
  script.Choose(u"/out/y.a");
  EXPECT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName, u"/out/y.a");

  // Cancelled and unanswered dialogs are recorded too: three opens and one save, so index 3 is the
  // save.
  ASSERT_EQ(script.Shown.size(), 4u);
  const TFileDialogRequest& first = script.Shown[0];
  EXPECT_EQ(first.Kind, TFileDialogKind::Open);
  EXPECT_EQ(first.Filter, open.Filter);
  EXPECT_EQ(first.InitialDir, u"/data");
  EXPECT_EQ(first.Title, u"Pick one");
  EXPECT_EQ(first.FileName, u"");
  EXPECT_TRUE(first.Options.Contains(ofHideReadOnly));  // the dialog's defaults
  EXPECT_TRUE(first.Options.Contains(ofEnableSizing));
  // The second request already carries the name that the first one returned.
  EXPECT_EQ(script.Shown[1].FileName, u"/data/x.a");
  EXPECT_EQ(script.Shown[3].Kind, TFileDialogKind::Save);
  EXPECT_TRUE(script.Shown[3].Options.Contains(ofOverwritePrompt));
  EXPECT_FALSE(script.Shown[3].Options.Contains(ofHideReadOnly));
}

TEST(FileDialog, WithoutATerminalItIsShownAndCancelledAtOnce) {
  TPromptCapture prompt;  // its input is a pipe
  prompt.Type("/somewhere/else.a\n");
  TOpenDialog open;
  open.Filter = u"Kestrova Database(*.qxeexe;*.qxeppt)|*.qxeexe;*.qxeppt";
  open.InitialDir = u"/opt/player";
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(open.FileName, u"");
  // Of the filter, only the description before the bar is printed, not the patterns after it.
  EXPECT_EQ(prompt.Output(),
            "[Open]\n  Files: Kestrova Database(*.qxeexe;*.qxeppt)\n  Folder: /opt/player\n  -> cancelled\n");
}

// A person at the terminal: the dialog asks again until the answer suits
// its options.
TEST(FileDialog, OnATerminalTheAnswerMustSuitTheOptions) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/vlr_file_dialog_XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  std::ofstream(folder + "/old.a") << "x";
  std::ofstream(folder + "/ro.a") << "x";
  ::chmod((folder + "/ro.a").c_str(), 0444);
  const TOpenOptions save_options{ofOverwritePrompt, ofPathMustExist, ofNoReadOnlyReturn};
  const struct {
    const char* name;
    TFileDialogKind kind;
    TOpenOptions options;
    std::string typed;
    // No value means that Execute must return false.
    std::optional<std::string> chosen;  // relative to the folder
  } cases[] = {
      {"relative name", TFileDialogKind::Open, {}, "sub/new.a\n", "sub/new.a"},
      {"absolute name", TFileDialogKind::Open, {}, folder + "/old.a\n", "old.a"},
      {"empty line cancels", TFileDialogKind::Open, {}, "\n", std::nullopt},
      {"end of input cancels", TFileDialogKind::Save, save_options, "", std::nullopt},
      {"a folder is no file", TFileDialogKind::Open, {}, ".\nold.a\n", "old.a"},
      {"missing folder", TFileDialogKind::Save, save_options, "no/such/x.a\nnew.a\n", "new.a"},
      {"read-only file", TFileDialogKind::Save, save_options, "ro.a\nnew.a\n", "new.a"},
      {"replace refused", TFileDialogKind::Save, save_options, "old.a\nno\nnew.a\n", "new.a"},
      {"replace accepted", TFileDialogKind::Save, save_options, "old.a\nyes\n", "old.a"},
      {"no prompt when opening", TFileDialogKind::Open, save_options, "old.a\n", "old.a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTerminal terminal;
    TPromptCapture prompt(terminal.Input());
    terminal.Type(c.typed);
    // With nothing typed, the case needs a real end of input, which only hanging up gives.
    if (c.typed.empty()) terminal.HangUp();
    std::unique_ptr<TOpenDialog> dialog =
        c.kind == TFileDialogKind::Open ? std::make_unique<TOpenDialog>() : std::make_unique<TSaveDialog>();
    dialog->InitialDir = Utf8ToWide(folder);
    dialog->Options = c.options;
    const bool chosen = dialog->Execute();
    ASSERT_EQ(chosen, c.chosen.has_value()) << prompt.Output();
    if (chosen) {
      // A relative name comes back joined to InitialDir: "sub/new.a" yields the folder plus
      // "/sub/new.a". That folder has no "sub", which is accepted because the case sets no
      // options.
      EXPECT_EQ(WideToUtf8(dialog->FileName), folder + "/" + *c.chosen);
    }
  }
  ::chmod((folder + "/ro.a").c_str(), 0644);
  std::filesystem::remove_all(folder);
}

}  // namespace file_dialog_test
