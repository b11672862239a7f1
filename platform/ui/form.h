// Forms: top-level windowed controls that can be shown modally. Headless, a
// modal form is handed to the modal presenter (modal_presenter.h), which
// acts on it as a person would, until the form has a modal result.
#pragma once

#include <cstdint>
#include <functional>

#include "control.h"
#include "menus.h"

// Modal results of the framework.
inline constexpr int32_t mrNone = 0;
inline constexpr int32_t mrOk = 1;
inline constexpr int32_t mrCancel = 2;
inline constexpr int32_t mrAbort = 3;
inline constexpr int32_t mrRetry = 4;
inline constexpr int32_t mrIgnore = 5;
inline constexpr int32_t mrYes = 6;
inline constexpr int32_t mrNo = 7;

// What closing a form that is not modal does: nothing, or hide it.
// Closing the application's main form terminates the application instead
// (unless the action is caNone). The framework's caFree and caMinimize are
// not offered: nothing here frees or minimises a form from its own handler.
enum TCloseAction : uint8_t { caNone, caHide };

// A form's window state and border: kept as the form's state; headless they
// change neither its bounds nor anything shown.
enum TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized };
enum TFormBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

class TForm : public TWinControl {
 public:
  TForm() { Visible = false; }
  const char* ClassName() const override { return "TForm"; }

  // Runs OnShow, lets the presenter act and returns the modal result; a
  // form the presenter leaves without a result was closed and answers
  // mrCancel, as the framework does for the system's close command.
  int32_t ShowModal();
  void Show();
  void Hide() { Visible = false; }
  // Closing a modal form gives it the result mrCancel. Any other form runs
  // OnClose with the action caHide, which the handler may change, and then
  // acts (TCloseAction). A posted WM_CLOSE closes a windowed form so.
  void Close();
  bool IsModal() const { return FModal; }

  int32_t ModalResult = mrNone;
  TWinControl* ActiveControl = nullptr;  // not owned; cleared when it dies
  // The control whose OLE object is UI-active on the form; not owned, the
  // control clears it when it deactivates or dies.
  TWinControl* ActiveOleControl = nullptr;
  TMainMenu* Menu = nullptr;  // not owned
  bool MDIChild = false;
  TForm* PopupParent = nullptr;          // not owned
  TWindowState WindowState = wsNormal;
  TFormBorderStyle BorderStyle = bsSizeable;
  std::function<void()> OnShow;
  std::function<void(TForm& sender, TCloseAction& action)> OnClose;

 private:
  bool FModal = false;
};
