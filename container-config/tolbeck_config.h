// TTolbeckConfig: the configuration record of a content package, stored in
// the container as XML. Every key is a public field named like the key; what
// each key reads, resets to, takes over and logs is one row of the key table
// (tolbeck_config_keys.h), which drives every operation here.
//
// Keys that steer paths and commands later (ExtractExePath, StartFile,
// VideoStartFile, ExeStartParam, RegisterDLLOCX, the download URLs) come from
// the container: this record only carries them, their users check them.
// The password and key entries are stored in the XML as they are held (the
// two video keys encoded, the others in the clear); they are never logged.
//
// Not thread-safe: the player reads and writes a record on the UI thread.
#pragma once

#include <cstdint>

#include "platform/rtl/types.h"

class TXmlNode;

// The host name of the help server in the default help link ("http://" +
// host + "/onlinehelp/brisquet/" + version + "/player/help/index.html"):
// a process-wide setting, DefaultHelpServerHost until set.
inline constexpr char16_t kDefaultHelpServerHost[] = u"help.hallvik.example";
WideString HelpServerHost();
void SetHelpServerHost(WideStringView host);
// The help link for the program's own version ("major.0").
WideString BuildHelpUrl();

class TTolbeckConfig {
 public:
  // Every key's Reset value; the help link for the program's own version and
  // a new random ExtractExePath (logged at debug level).
  void ResetData();
  // A folder name of 19, 25 or 31 letters and digits, new at every call.
  static WideString GetRandomExtractExePath();
  // Copies every value of the other record that differs from the key's
  // reference value (its take-over rule).
  void TakeOver(const TTolbeckConfig& oSetting);
  // Every key at debug level, in the log order; secrets masked or left out.
  void LogAll() const;

  // Result codes of ReadFromXMLString.
  static constexpr int32_t kReadOk = 0;
  static constexpr int32_t kReadEmpty = 1;
  static constexpr int32_t kReadNoDocument = 2;
  static constexpr int32_t kReadNotWellFormed = 3;
  static constexpr int32_t kReadNodeMissing = 4;
  static constexpr int32_t kReadFailed = -1;
  // Resets the record and reads it from the XML text; logs and returns one of
  // the codes above, never raises. After -1 the keys read before the failing
  // one hold what was read, the rest their Reset values: treat it as failure.
  int32_t ReadFromXMLString(WideStringView sXML);
  // Reads every key below the "Default" element without resetting first.
  // 0, or -1 (logged) at the first key whose text cannot be converted.
  int32_t ReadFromXMLNode(const TXmlNode& node);
  // The record as XML text; "***" for the password and key entries when
  // bRemovePasswords. 0, or -1 (logged, sXML empty) after an error.
  int32_t SaveToXMLString(WideString& sXML, bool bRemovePasswords) const;

  // The plain text of an encoded value ("" when it cannot be decoded), and
  // the encoded form of a plain text (raises what the cipher raises). They
  // use the key chain (key_chain.h), nothing of the record.
  static WideString DecodeConfig(WideStringView sValue);
  static WideString EncodeConfig(WideStringView sValue);

  friend bool operator==(const TTolbeckConfig&, const TTolbeckConfig&) = default;

  // The keys. A new record holds empty texts, 0, false and 0.0; the first
  // read starts with ResetData.
  WideString OEM{};
  WideString Projectname{};
  WideString Productname{};
  WideString BasePath{};
  WideString StartFile{};
  WideString VideoStartFile{};
  bool IsVideoProject{};
  bool CloseVideoAfterPlayback{};
  bool DisableVideoMenu{};
  bool DisableVideoTimeline{};
  int32_t PublishCount{};
  bool IsMultiPlatformProject{};
  bool IsMacPlatform{};
  bool MacStartWithOpenDialog{};
  int32_t MacAppInvokeType{};
  int32_t MacQxeMacFilePath{};
  WideString MacExeStartParam{};
  bool MacHideApps{};
  WideString MacProjectPassword{};
  bool UseSmallPlayer{};
  bool PublishEXENotPackVideoFiles{};
  bool PublishEXEExtractToCurrent{};
  bool PublishEXEExtractToMyDocs{};
  bool PublishAsZipFile{};
  int32_t PlayerSizeType{};
  int32_t PlayerWidth{};
  int32_t PlayerHeight{};
  bool AllowPrint{};
  WideString HelpLink{};  // reset to BuildHelpUrl()
  bool UseAdvancedMenu{};
  WideString SupportMail{};
  WideString Languages{};
  WideString DefaultLanguage{};
  bool Has64BitSupport{};
  bool ShowSplash{};
  bool IsForDeployment{};
  bool UseAlwaysRelative{};
  bool ConvertAllHyperlinks{};
  bool UseControlBar{};
  int32_t ControlBarPosition{};
  bool ExtractAll{};
  WideString ExtractExePath{};  // folder name under the temporary folder; never empty after a read
  bool MaintainOriginalPath{};
  bool UseFTPServer{};
  WideString FTPServer{};
  WideString FTPUser{};
  WideString FTPPassword{};
  WideString FTPPath{};
  WideString FTPInstallPath{};
  WideString ExeStartParam{};
  bool ExeExtractAllFiles{};
  bool ExeDeleteAllFiles{};
  bool ExeRunUnprotected{};
  WideString PDFOpenPassword{};
  WideString PDFOwnerPassword{};
  WideString PDFUserPassword{};
  bool PDFAllowPrinting{};
  bool PDFExtractAllFiles{};
  bool PDFAllowFormFilling{};
  bool PDFMenubar{};
  bool PDFAllowPrintingMac{};
  bool PDFRotateView{};
  bool PDFZoom{};
  bool PDFFind{};
  bool PDFSearchPane{};
  bool PDFPageLayout{};
  bool PDFPageNavigation{};
  bool PDFBookmarks{};
  bool PDFBookmarksOnOpen{};
  bool PDFThumbnails{};
  bool PDFThumbnailsOnOpen{};
  bool UseWUXPDFViewer{};
  bool PDFThumbnailsMac{};
  bool PDFStartFromInstFolder{};
  bool PDFSelect{};
  bool PDFSelectMac{};
  bool DoNotEncryptPDFs{};
  bool PDFStartInFullscreenMode{};
  bool PDFShowCloseButton{};
  bool UseCustomIcon{};
  WideString SplashImageFile{};
  WideString IconImageFile{};
  bool ExtractToRamDisk{};
  bool DisallowPDFPrinter{};
  bool EnableOtherPanes{};
  bool SnapShotTool{};
  bool ShowProgressWindow{};
  bool RegisterDLLOCX{};
  bool AllowDisplayVirtualFiles{};
  bool EveryFileInItsOwnVardex{};
  bool CompatibilityMode{};
  WideString AppVersion{};
  int32_t GeneratorMajorVersion{};
  int32_t GeneratorMinorVersion{};
  int32_t WUXModule{};
  TDateTime LastModifyDate{};
  TDateTime CreationDate{};
  bool SavePDFChanges{};
  bool SavePDFChangesNoCommenting{};
  WideString VideoEncryptionKey{};  // encoded (DecodeConfig)
  bool UseOwnVideoEncryptionKey{};
  WideString OwnVideoEncryptionKey{};  // encoded (DecodeConfig)
  WideString VideoCodecLink{};
  WideString VideoCodecName{};
  WideString VideoStreamingStartURL{};
  bool IsSubProject{};
  WideString MasterProjectPath{};
  WideString SubprojectFiles{};
  WideString SubprojectPlatforms{};
  bool PPTAllowSave{};
  bool PPTAllowCopyCut{};
  bool PPTAllowPrinting{};
  bool PPTExtractAll{};
  bool PPTStartPresentation{};
  bool PPTAllowPPTViewer{};
  WideString PPTViewerDownloadURL{};
  bool ExcelAllowSave{};
  bool ExcelAllowCopyCut{};
  bool ExcelAllowPrinting{};
  bool ExcelExtractAll{};
  bool ExcelAllowXLSViewer{};
  WideString ExcelViewerDownloadURL{};
  bool WordAllowSave{};
  bool WordAllowCopyCut{};
  bool WordAllowPrinting{};
  bool WordExtractAll{};
  bool WordAllowDOCViewer{};
  WideString WordViewerDownloadURL{};
  bool OfficeAllowMultipleInstances{};
  bool IsVYR6Project{};
};
