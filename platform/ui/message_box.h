// Message boxes: the application object's MessageBox and the framework's
// MessageDlg, headless. Nothing is drawn; each box goes to a presenter that
// answers for the user:
//  1. a TScriptedMessageBoxes while one lives (tests): it records the box and
//     answers from its script, or with the box's default answer once the
//     script is used up;
//  2. otherwise the prompt of message_prompt.h: on a terminal the box is
//     printed and the answer read there (an empty line picks the first
//     button, the one a box focuses); without a terminal the box is printed
//     and gets its default answer at once, so a run never blocks.
// The default answer is the box's Cancel or No when it has one, else its
// first button.
//
// Call from the UI thread.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "platform/rtl/set.h"
#include "platform/rtl/types.h"

// Flags of MessageBox (the platform's values).
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr uint32_t MB_ICONERROR = 0x10;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONWARNING = 0x30;
inline constexpr uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr uint32_t MB_SETFOREGROUND = 0x10000;
inline constexpr uint32_t MB_TOPMOST = 0x40000;

// Answers: the platform's button ids, which are also the framework's modal
// results (mrOk = IDOK ... mrNo = IDNO, then mrAll, mrNoToAll, mrYesToAll).
inline constexpr int32_t IDOK = 1;
inline constexpr int32_t IDCANCEL = 2;
inline constexpr int32_t IDABORT = 3;
inline constexpr int32_t IDRETRY = 4;
inline constexpr int32_t IDIGNORE = 5;
inline constexpr int32_t IDYES = 6;
inline constexpr int32_t IDNO = 7;
inline constexpr int32_t IDALL = 8;
inline constexpr int32_t IDNOTOALL = 9;
inline constexpr int32_t IDYESTOALL = 10;

enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : uint8_t { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };
using TMsgDlgButtons = TSet<TMsgDlgBtn>;

// What a box would show.
struct TMessageRequest {
  WideString Text;
  WideString Caption;
  uint32_t Flags = 0;                  // MessageBox; 0 for MessageDlg
  TMsgDlgType DlgType = mtCustom;      // MessageDlg
  std::vector<int32_t> Buttons;        // answers offered, in the box's order
  int32_t DefaultAnswer = IDOK;
  bool TopMostsNormalized = false;     // the application had lowered its top-most windows
};

// The application object's MessageBox: the text, the caption and the flags;
// answers the id of the chosen button.
int32_t ApplicationMessageBox(WideStringView text, WideStringView caption, uint32_t flags);
// The framework's message dialog; the caption is the type's title
// ("Warning", "Error", "Information", "Confirm"; none for mtCustom); answers
// the modal result. mbHelp adds no answer.
int32_t MessageDlg(WideStringView message, TMsgDlgType type, TMsgDlgButtons buttons, int32_t help_context);

// The application's lowering of its own top-most windows around a box it
// shows; nested calls count.
void NormalizeTopMosts();
void RestoreTopMosts();
int32_t TopMostsNormalizedLevel();

// Test presenter: records every box and answers from its script while it
// lives. Only one may live at a time.
class TScriptedMessageBoxes {
 public:
  TScriptedMessageBoxes();
  ~TScriptedMessageBoxes();
  TScriptedMessageBoxes(const TScriptedMessageBoxes&) = delete;
  TScriptedMessageBoxes& operator=(const TScriptedMessageBoxes&) = delete;

  // Queues the answer for the next box (used even when the box does not
  // offer it, as a stand-in for a faulty user interface).
  void Answer(int32_t id) { FScript.push_back(id); }
  int32_t Present(TMessageRequest& request);

  std::vector<TMessageRequest> Shown;

 private:
  std::deque<int32_t> FScript;
};
