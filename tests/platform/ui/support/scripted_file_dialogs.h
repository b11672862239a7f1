// The tests' answer to file dialogs: while it lives, every dialog is
// recorded and answered from the script, one answer per Execute, in order;
// a dialog shown when the script is used up is cancelled.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "platform/ui/file_dialog.h"

namespace ui_test {

class TScriptedFileDialogs : public TFileDialogPresenter {
 public:
  TScriptedFileDialogs();
  ~TScriptedFileDialogs() override;
  TScriptedFileDialogs(const TScriptedFileDialogs&) = delete;
  TScriptedFileDialogs& operator=(const TScriptedFileDialogs&) = delete;

  // The next dialog gives this file (taken as the user typed it).
  void Choose(const WideString& file_name) { FScript.emplace_back(file_name); }
  // The next dialog is cancelled.
  void Cancel() { FScript.emplace_back(std::nullopt); }

  std::optional<WideString> Present(const TFileDialogRequest& request) override;

  std::vector<TFileDialogRequest> Shown;

 private:
  std::deque<std::optional<WideString>> FScript;
};

}  // namespace ui_test
