// The file-open dialog in which the user picks a container when none was
// found or the found one failed to open. Its filter offers the container
// kinds this program can play, by the resources it carries.
#pragma once

#include "platform/ui/file_dialog.h"

class TSelectVardexDialog {
 public:
  TSelectVardexDialog(TComponent* owner, bool has_video_player, bool has_pdf_reader, bool has_flash_engine,
                      bool has_virtual_zone);
  TSelectVardexDialog(const TSelectVardexDialog&) = delete;
  TSelectVardexDialog& operator=(const TSelectVardexDialog&) = delete;

  void SetFilter(WideStringView filter);
  void SetPath(WideStringView folder);
  // Runs the dialog; the caller looks at GetSelectedFile.
  void ShowModal();
  // The chosen file; empty when the user cancelled.
  WideString GetSelectedFile() const;

  TOpenDialog OpenDialogVardex;
};

// "Kestrova Database(<patterns>)|<patterns>" for the four flags.
WideString VardexDialogFilter(bool has_video_player, bool has_pdf_reader, bool has_flash_engine,
                              bool has_virtual_zone);
