// The framework's file-open and file-save dialogs, headless. Execute hands
// what the dialog would show to the installed file-dialog presenter, which
// answers for the user with a file name or with nothing (cancelled):
//  1. a presenter installed by the program or a test (the tests' script,
//     tests/platform/ui/support/scripted_file_dialogs.h);
//  2. otherwise the terminal (message_prompt.h) when there is one: the
//     dialog is printed and a file name read there (a relative name is taken
//     in InitialDir; an empty line or the end of the input cancels); the
//     dialog's options are kept as a dialog keeps them, by asking again;
//  3. without a terminal the dialog is printed and cancelled at once, so a
//     run never blocks.
// The current folder never changes (as with ofNoChangeDir). File names are
// real paths.
//
// Call from the UI thread.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/rtl/set.h"
#include "platform/ui/component.h"

// The options the program's dialogs set; they matter only where a person
// answers.
enum TOpenOption : uint8_t {
  ofOverwritePrompt,   // a save asks before an existing file is chosen
  ofHideReadOnly,      // no "open read-only" box
  ofNoChangeDir,       // the current folder stays as it is
  ofPathMustExist,     // the chosen file's folder must exist
  ofNoReadOnlyReturn,  // a read-only file cannot be chosen
  ofEnableSizing,      // the dialog can be resized
};
using TOpenOptions = TSet<TOpenOption>;

enum class TFileDialogKind : uint8_t { Open, Save };

// What a dialog would show.
struct TFileDialogRequest {
  TFileDialogKind Kind = TFileDialogKind::Open;
  WideString Title;
  WideString Filter;  // "description|patterns|description|patterns..."
  WideString InitialDir;
  WideString FileName;  // the name the dialog starts with
  TOpenOptions Options;
};

class TFileDialogPresenter {
 public:
  virtual ~TFileDialogPresenter() = default;
  // The chosen file, or nothing when the user cancelled.
  virtual std::optional<WideString> Present(const TFileDialogRequest& request) = 0;
};

// The installed presenter, or the default one (terminal, else cancel).
TFileDialogPresenter& GetFileDialogPresenter();
// Not owned; nullptr restores the default.
void SetFileDialogPresenter(TFileDialogPresenter* presenter);

class TOpenDialog : public TComponent {
 public:
  const char* ClassName() const override { return "TOpenDialog"; }

  // Shows the dialog; true with FileName set to the chosen file, false
  // (FileName unchanged) when the user cancelled.
  bool Execute();

  WideString Filter;
  WideString InitialDir;
  WideString Title;
  TOpenOptions Options{ofHideReadOnly, ofEnableSizing};
  WideString FileName;

 protected:
  virtual TFileDialogKind Kind() const { return TFileDialogKind::Open; }
};

class TSaveDialog : public TOpenDialog {
 public:
  const char* ClassName() const override { return "TSaveDialog"; }

 protected:
  TFileDialogKind Kind() const override { return TFileDialogKind::Save; }
};

// The first lines of a dialog as the terminal shows it (also what a run
// without a terminal prints before cancelling).
WideString DescribeFileDialog(const TFileDialogRequest& request);
