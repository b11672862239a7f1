// TFormErrorShow: the form of an error report. It shows the error code, the
// report's text and the picture of the error class, with one OK button. The
// design (sizes in pixels at 96 dots per inch, never scaled) is kept here for
// a drawing backend; the headless backend (platform/ui/error_form.h) gets
// the caption, the code, the text and the picture's number.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/types.h"

class TFormErrorShow {
 public:
  struct TPlace {
    int32_t Left, Top, Width, Height;
  };
  static constexpr int32_t kClientWidth = 380;
  static constexpr int32_t kClientHeight = 156;
  static constexpr TPlace kLabel1{8, 4, 0, 0};  // "Code:", sized to its text
  static constexpr TPlace kLabelErrornr{40, 4, 0, 0};
  static constexpr TPlace kMemoError{4, 28, 269, 121};  // read-only, vertical scroll bar
  static constexpr TPlace kImageError{296, 12, 81, 81};  // stretched
  static constexpr TPlace kButtonOK{300, 124, 75, 25};   // default button
  // One picture per error class, 81 x 81 each.
  static constexpr int32_t kPictureCount = 7;

  WideString Caption = u"Error";
  WideString LabelErrornr;
  std::vector<WideString> MemoError;
  // The image list's picture drawn into the image.
  int32_t Picture = 0;

  // Shows the form modally; answers the modal result (OK).
  int32_t ShowModal() const;
};
