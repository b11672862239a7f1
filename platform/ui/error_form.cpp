/*
 * Sends an error form to the living TScriptedErrorForms, found through one global pointer that its
 * constructor sets and its destructor clears, or else to the prompt; the answer is IDOK on both
 * paths.
 */
#include "error_form.h"

#include <atomic>

#include "platform/ui/message_box.h"
#include "platform/ui/message_prompt.h"

namespace {

std::atomic<TScriptedErrorForms*> g_error_form_script{nullptr};

// Caption "Report", code "E5" and the line "Disk full" give "[Report] Code: E5", then "Disk full"
// indented below it; PictureIndex is not printed.
WideString DescribeErrorForm(const TErrorFormRequest& request) {
  WideString text = u"[" + request.Caption + u"] Code: " + request.ErrorCode + u"\n";
  for (const WideString& line : request.Lines) text += u"  " + line + u"\n";
  return text;
}

}  // namespace

int32_t ShowErrorFormModal(const TErrorFormRequest& request) {
  if (TScriptedErrorForms* script = g_error_form_script.load()) {
    script->Shown.push_back(request);
    return IDOK;
  }
  PromptWrite(DescribeErrorForm(request));
  if (PromptIsInteractive()) {
    PromptWrite(u"  (OK: press Enter) ");
    PromptReadLine();
  }
  return IDOK;
}

TScriptedErrorForms::TScriptedErrorForms() { g_error_form_script.store(this); }

TScriptedErrorForms::~TScriptedErrorForms() { g_error_form_script.store(nullptr); }
