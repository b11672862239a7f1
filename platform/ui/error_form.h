// The error form, headless: what a modal error report form would show (its
// caption, the error code, the lines of its text box and the number of its
// picture) goes to a presenter:
//  1. a TScriptedErrorForms while one lives (tests) records it;
//  2. otherwise the prompt of message_prompt.h prints it; on a terminal the
//     form waits for Enter (its only button is OK), without one it closes at
//     once, so a run never blocks.
// The form's only answer is OK.
//
// Call from the UI thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/types.h"

struct TErrorFormRequest {
  WideString Caption;
  WideString ErrorCode;
  std::vector<WideString> Lines;
  int32_t PictureIndex = 0;
};

// Shows the form modally; answers the modal result (IDOK).
int32_t ShowErrorFormModal(const TErrorFormRequest& request);

// Test presenter: records every form while it lives. Only one may live at a
// time.
class TScriptedErrorForms {
 public:
  TScriptedErrorForms();
  ~TScriptedErrorForms();
  TScriptedErrorForms(const TScriptedErrorForms&) = delete;
  TScriptedErrorForms& operator=(const TScriptedErrorForms&) = delete;

  std::vector<TErrorFormRequest> Shown;
};
