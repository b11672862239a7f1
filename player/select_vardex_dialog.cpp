/*
 * Wraps a file-open dialog whose filter is built from four capability flags at construction.
 * SetFilter and SetPath adjust it before ShowModal, after which GetSelectedFile reads the dialog's
 * file name.
 */
#include "player/select_vardex_dialog.h"

WideString VardexDialogFilter(bool has_video_player, bool has_pdf_reader, bool has_flash_engine,
                              bool has_virtual_zone) {
  WideString list = u"*.qxeexe;*.qxeppt;*.qxeexcel;*.qxeword";
  // Needs all four flags; with only the PDF flag set, the list ends in ";*.qxeword;*.qxepdf".
  if (has_video_player && has_pdf_reader && has_flash_engine && has_virtual_zone) list += u";*.qxefile";
  if (has_pdf_reader) list += u";*.qxepdf";
  if (has_flash_engine) list += u";*.qxeswf";
  if (has_video_player) list += u";*.wuxvideo";
  // The list stands twice: before the bar as part of the text shown, after it as the patterns to
  // match.
  return u"Kestrova Database(" + list + u")|" + list;
}

TSelectVardexDialog::TSelectVardexDialog(TComponent* owner, bool has_video_player, bool has_pdf_reader,
                                         bool has_flash_engine, bool has_virtual_zone) {
  (void)owner;  // the dialog belongs to this object, which the caller frees
  OpenDialogVardex.Filter = VardexDialogFilter(has_video_player, has_pdf_reader, has_flash_engine, has_virtual_zone);
}

void TSelectVardexDialog::SetFilter(WideStringView filter) { OpenDialogVardex.Filter = WideString(filter); }

void TSelectVardexDialog::SetPath(WideStringView folder) { OpenDialogVardex.InitialDir = WideString(folder); }

void TSelectVardexDialog::ShowModal() { OpenDialogVardex.Execute(); }

WideString TSelectVardexDialog::GetSelectedFile() const { return OpenDialogVardex.FileName; }
