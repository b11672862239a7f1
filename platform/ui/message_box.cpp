/*
 * Turns both kinds of message box into one TMessageRequest and lets a single Present function
 * answer it. That function fills in the default answer and the top-most state, then tries the
 * living script, the terminal and finally a printed line with the default answer, in that order.
 * The script pointer and the top-most level are atomic globals shared by all boxes.
 */
#include "message_box.h"

#include <atomic>
#include <utility>

#include "platform/rtl/sysutils.h"
#include "platform/ui/message_prompt.h"

namespace {

std::atomic<TScriptedMessageBoxes*> g_message_box_script{nullptr};
std::atomic<int32_t> g_top_most_level{0};

struct TButtonName {
  int32_t Id;
  const char16_t* Name;
};

constexpr TButtonName kButtonNames[] = {
    {IDOK, u"OK"},         {IDCANCEL, u"Cancel"},        {IDABORT, u"Abort"},
    {IDRETRY, u"Retry"},   {IDIGNORE, u"Ignore"},        {IDYES, u"Yes"},
    {IDNO, u"No"},         {IDALL, u"All"},              {IDNOTOALL, u"No to All"},
    {IDYESTOALL, u"Yes to All"},
};

// An id that the table does not list is shown as its number.
WideString ButtonName(int32_t id) {
  for (const TButtonName& b : kButtonNames) {
    if (b.Id == id) return b.Name;
  }
  return IntToStr(id);
}

std::vector<int32_t> BoxButtons(uint32_t flags) {
  // The low four bits of the flags choose the buttons; the icon bits lie above them, so MB_YESNO
  // with an icon still gives Yes and No. A value not listed here gives OK alone.
  switch (flags & 0xF) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

std::vector<int32_t> DialogButtons(TMsgDlgButtons buttons) {
  // The dialog lays its buttons out in this order whatever the set's order.
  constexpr std::pair<TMsgDlgBtn, int32_t> order[] = {
      {mbYes, IDYES},       {mbNo, IDNO},       {mbOK, IDOK},   {mbCancel, IDCANCEL},
      {mbAbort, IDABORT},   {mbRetry, IDRETRY}, {mbIgnore, IDIGNORE}, {mbAll, IDALL},
      {mbNoToAll, IDNOTOALL}, {mbYesToAll, IDYESTOALL},
  };
  std::vector<int32_t> ids;
  for (const auto& [button, id] : order) {
    if (buttons.Contains(button)) ids.push_back(id);
  }
  return ids;
}

// Prefers Cancel, then No, wherever they stand in the list: Yes, No, Cancel gives IDCANCEL; Yes,
// No gives IDNO; Abort, Retry, Ignore has neither and gives its first, IDABORT.
int32_t SafeAnswer(const std::vector<int32_t>& buttons) {
  for (const int32_t id : {IDCANCEL, IDNO}) {
    for (const int32_t offered : buttons) {
      if (offered == id) return id;
    }
  }
  return buttons.empty() ? IDOK : buttons.front();
}

WideString DescribeMessageBox(const TMessageRequest& request) {
  WideString text = u"[" + request.Caption + u"] " + request.Text + u"\n  (";
  for (size_t i = 0; i < request.Buttons.size(); ++i) {
    if (i > 0) text += u" / ";
    text += ButtonName(request.Buttons[i]);
  }
  return text + u")";
}

int32_t AskOnTerminal(const TMessageRequest& request) {
  PromptWrite(DescribeMessageBox(request) + u"? ");
  for (;;) {
    const std::optional<WideString> line = PromptReadLine();
    // The end of the input takes the default answer, while an empty line takes the first button:
    // for a Yes and No box that is IDNO against IDYES.
    if (!line) return request.DefaultAnswer;
    const WideString answer = Trim(*line);
    if (answer.empty()) return request.Buttons.front();
    for (const int32_t id : request.Buttons) {
      if (SameText(answer, ButtonName(id))) return id;
    }
    PromptWrite(u"Answer one of the buttons: ");
  }
}

int32_t Present(TMessageRequest& request) {
  // A request without buttons becomes a lone OK, so the list is not empty when AskOnTerminal calls
  // front on it.
  if (request.Buttons.empty()) request.Buttons.push_back(IDOK);
  request.DefaultAnswer = SafeAnswer(request.Buttons);
  request.TopMostsNormalized = g_top_most_level.load() > 0;
  // The script is asked after the fields above are filled, since it records the request and falls
  // back on DefaultAnswer when it has no answers left.
  if (TScriptedMessageBoxes* script = g_message_box_script.load()) return script->Present(request);
  if (PromptIsInteractive()) return AskOnTerminal(request);
  PromptWrite(DescribeMessageBox(request) + u" -> " + ButtonName(request.DefaultAnswer) + u"\n");
  return request.DefaultAnswer;
}

WideString DialogCaption(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return u"Warning";
    case mtError: return u"Error";
    case mtInformation: return u"Information";
    case mtConfirmation: return u"Confirm";
    default: return u"";
  }
}

}  // namespace

int32_t ApplicationMessageBox(WideStringView text, WideStringView caption, uint32_t flags) {
  TMessageRequest request;
  request.Text = WideString(text);
  request.Caption = WideString(caption);
  request.Flags = flags;
  request.Buttons = BoxButtons(flags);
  return Present(request);
}

int32_t MessageDlg(WideStringView message, TMsgDlgType type, TMsgDlgButtons buttons, int32_t /*help_context*/) {
  TMessageRequest request;
  request.Text = WideString(message);
  request.Caption = DialogCaption(type);
  request.DlgType = type;
  request.Buttons = DialogButtons(buttons);
  return Present(request);
}

void NormalizeTopMosts() { g_top_most_level.fetch_add(1); }

void RestoreTopMosts() {
  int32_t level = g_top_most_level.load();
  // A failed exchange reloads level, so the loop retries with the current value and stops at 0; a
  // restore without a matching normalize cannot take the level below zero.
  while (level > 0 && !g_top_most_level.compare_exchange_weak(level, level - 1)) {
  }
}

int32_t TopMostsNormalizedLevel() { return g_top_most_level.load(); }

TScriptedMessageBoxes::TScriptedMessageBoxes() { g_message_box_script.store(this); }

TScriptedMessageBoxes::~TScriptedMessageBoxes() { g_message_box_script.store(nullptr); }

int32_t TScriptedMessageBoxes::Present(TMessageRequest& request) {
  int32_t answer = request.DefaultAnswer;
  if (!FScript.empty()) {
    answer = FScript.front();
    FScript.pop_front();
  }
  Shown.push_back(request);
  return answer;
}
