/*
 * Holds the table that gives each configuration key its field, text conversion, defaults,
 * positions and take-over rule, together with the functions that apply one row to a record.
 * Callers walk the rows in table, reader or log order and pass each to these functions, which
 * reach the field through the row's member pointer. The table is constant and checked at compile
 * time, so the functions can fetch the field type that a rule implies without testing it first. A
 * new key needs a field in the record and a row here with its positions.
 */
#include "tolbeck_config_keys.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"
#include "support/date_helpers.h"
#include "support/text_helpers.h"

namespace {

using C = TTolbeckConfig;

// Short names for the enumerators, so that a table row fits on one line. The read rules come
// first; StoreReadValue carries them out.
constexpr auto kT = TConfigReadRule::Text;
constexpr auto kI = TConfigReadRule::Integer;
// The strict rules differ from the lenient ones in what bad text does: kI falls back to the row's
// Missing value, while kIStrict raises a conversion error.
constexpr auto kIStrict = TConfigReadRule::StrictInteger;
// kBT and kBF differ only for text that is neither a recognised true nor a recognised false: kBT
// makes it false, kBF makes it true.
constexpr auto kBT = TConfigReadRule::TrueText;
constexpr auto kBF = TConfigReadRule::FalseText;
constexpr auto kBStrict = TConfigReadRule::StrictBoolean;
constexpr auto kD = TConfigReadRule::DateTime;
constexpr auto kPlain = TConfigComputed::Plain;
// The two computed kinds get their value in ResetData, after the row's Reset has been stored. Both
// need a text field, which the table check enforces.
constexpr auto kHelpUrl = TConfigComputed::HelpUrl;
constexpr auto kRandomName = TConfigComputed::RandomName;
constexpr auto kShown = TConfigLogKind::Shown;
// A masked key keeps its line in the log but shows stars for its value; an omitted key has no line
// at all and therefore log position 0.
constexpr auto kMasked = TConfigLogKind::Masked;
constexpr auto kOmitted = TConfigLogKind::Omitted;
// The take-over rules look at the other record's value only. ShouldTakeOver carries them out; the
// last table column but one is the value that kTakeNotValue and kTakeIsValue compare with.
constexpr auto kTakeNonEmpty = TConfigTakeRule::NonEmpty;
constexpr auto kTakeNotHelpUrl = TConfigTakeRule::NotHelpUrl;
constexpr auto kTakeAlways = TConfigTakeRule::Always;
constexpr auto kTakeNotValue = TConfigTakeRule::NotValue;
constexpr auto kTakeIsValue = TConfigTakeRule::IsValue;
constexpr auto kTakeNonZero = TConfigTakeRule::NonZero;

// Pastes the u prefix onto a string literal. It has to be a macro of its own: K first turns the
// name into a literal, and the rescan then pastes the prefix onto that.
#define VLR_WIDE(text) u##text
// K(OEM) becomes u"OEM", &C::OEM. Key name and field come from one word and cannot drift apart,
// but renaming a field therefore also renames the key.
#define K(name) VLR_WIDE(#name), &C::name

// Columns: key, read rule, Missing, Reset, computed texts, reader position,
// log position, label width, log kind, take-over rule and its value, read by
// the player. Booleans are written true/false, integers as numbers; texts
// and date-times have 0 in the value columns.
constexpr std::array<TConfigKey, kConfigKeyCount> kKeys = {{
    {K(OEM),                          kT,       0,     0,     kPlain,      1,   1,   23, kShown,   kTakeNonEmpty,   0,     false},
    {K(Projectname),                  kT,       0,     0,     kPlain,      2,   2,   23, kShown,   kTakeNonEmpty,   0,     false},
    {K(Productname),                  kT,       0,     0,     kPlain,      3,   3,   23, kShown,   kTakeNonEmpty,   0,     true},
    {K(BasePath),                     kT,       0,     0,     kPlain,      4,   4,   23, kShown,   kTakeNonEmpty,   0,     false},
    {K(StartFile),                    kT,       0,     0,     kPlain,      5,   5,   23, kShown,   kTakeNonEmpty,   0,     true},
    {K(MacAppInvokeType),             kI,       0,     1,     kPlain,      7,   15,  26, kShown,   kTakeNotValue,   0,     false},
    {K(MacExeStartParam),             kT,       0,     0,     kPlain,      8,   18,  26, kShown,   kTakeNonEmpty,   0,     false},
    {K(MacProjectPassword),           kT,       0,     0,     kPlain,      9,   17,  26, kMasked,  kTakeNonEmpty,   0,     false},
    {K(MacQxeMacFilePath),            kI,       1,     1,     kPlain,      10,  16,  26, kShown,   kTakeNotValue,   1,     false},
    {K(VideoStartFile),               kT,       0,     0,     kPlain,      6,   7,   23, kShown,   kTakeNonEmpty,   0,     true},
    {K(PlayerSizeType),               kI,       1,     1,     kPlain,      11,  25,  23, kShown,   kTakeNotValue,   1,     true},
    {K(PlayerWidth),                  kI,       0,     0,     kPlain,      12,  26,  23, kShown,   kTakeNotValue,   0,     true},
    {K(PlayerHeight),                 kI,       0,     0,     kPlain,      13,  27,  23, kShown,   kTakeNotValue,   0,     true},
    {K(AllowPrint),                   kBT,      false, false, kPlain,      14,  28,  23, kShown,   kTakeIsValue,    true,  true},
    {K(PublishCount),                 kIStrict, 0,     0,     kPlain,      15,  6,   24, kShown,   kTakeNotValue,   0,     false},
    {K(IsVideoProject),               kBT,      false, false, kPlain,      16,  8,   23, kShown,   kTakeIsValue,    true,  true},
    {K(DisableVideoMenu),             kBT,      true,  false, kPlain,      18,  10,  23, kShown,   kTakeIsValue,    false, true},
    {K(DisableVideoTimeline),         kBT,      true,  false, kPlain,      19,  11,  23, kShown,   kTakeIsValue,    false, true},
    {K(CloseVideoAfterPlayback),      kBT,      true,  true,  kPlain,      17,  9,   23, kShown,   kTakeIsValue,    false, true},
    {K(IsMultiPlatformProject),       kBT,      false, false, kPlain,      20,  12,  23, kShown,   kTakeIsValue,    true,  false},
    {K(IsMacPlatform),                kBT,      false, false, kPlain,      21,  13,  23, kShown,   kTakeIsValue,    true,  false},
    {K(MacStartWithOpenDialog),       kBT,      true,  true,  kPlain,      22,  14,  23, kShown,   kTakeIsValue,    false, false},
    {K(MacHideApps),                  kBT,      true,  true,  kPlain,      23,  19,  26, kShown,   kTakeIsValue,    false, false},
    {K(UseSmallPlayer),               kBT,      false, false, kPlain,      24,  20,  23, kShown,   kTakeIsValue,    true,  false},
    {K(PublishEXENotPackVideoFiles),  kBT,      false, false, kPlain,      25,  21,  28, kShown,   kTakeIsValue,    true,  false},
    {K(PublishEXEExtractToCurrent),   kBT,      false, true,  kPlain,      26,  22,  27, kShown,   kTakeIsValue,    true,  false},
    {K(PublishEXEExtractToMyDocs),    kBT,      false, false, kPlain,      27,  23,  26, kShown,   kTakeIsValue,    true,  false},
    {K(PublishAsZipFile),             kBT,      false, false, kPlain,      28,  24,  23, kShown,   kTakeIsValue,    true,  false},
    {K(HelpLink),                     kT,       0,     0,     kHelpUrl,    29,  29,  23, kShown,   kTakeNotHelpUrl, 0,     false},
    {K(SupportMail),                  kT,       0,     0,     kPlain,      30,  30,  23, kShown,   kTakeNonEmpty,   0,     false},
    {K(Languages),                    kT,       0,     0,     kPlain,      31,  31,  23, kShown,   kTakeNonEmpty,   0,     true},
    {K(DefaultLanguage),              kT,       0,     0,     kPlain,      32,  32,  23, kShown,   kTakeNonEmpty,   0,     true},
    {K(Has64BitSupport),              kBT,      false, false, kPlain,      33,  33,  23, kShown,   kTakeIsValue,    true,  true},
    {K(ShowSplash),                   kBT,      false, false, kPlain,      34,  34,  24, kShown,   kTakeIsValue,    true,  true},
    {K(IsForDeployment),              kBT,      false, false, kPlain,      35,  35,  24, kShown,   kTakeIsValue,    true,  false},
    {K(UseAlwaysRelative),            kBF,      true,  false, kPlain,      36,  36,  24, kShown,   kTakeIsValue,    true,  true},
    {K(ConvertAllHyperlinks),         kBF,      true,  false, kPlain,      37,  37,  24, kShown,   kTakeIsValue,    true,  true},
    {K(UseControlBar),                kBF,      true,  false, kPlain,      38,  38,  24, kShown,   kTakeIsValue,    true,  true},
    {K(ControlBarPosition),           kI,       3,     3,     kPlain,      39,  39,  24, kShown,   kTakeNotValue,   3,     false},
    {K(UseAdvancedMenu),              kBT,      false, false, kPlain,      40,  40,  24, kShown,   kTakeIsValue,    true,  true},
    {K(ExtractAll),                   kBT,      false, false, kPlain,      41,  41,  26, kShown,   kTakeIsValue,    true,  false},
    {K(ExtractExePath),               kT,       0,     0,     kRandomName, 42,  42,  26, kShown,   kTakeAlways,     0,     true},
    {K(MaintainOriginalPath),         kBT,      false, false, kPlain,      43,  43,  26, kShown,   kTakeIsValue,    true,  true},
    {K(UseFTPServer),                 kBT,      false, false, kPlain,      44,  44,  26, kShown,   kTakeIsValue,    true,  false},
    {K(FTPServer),                    kT,       0,     0,     kPlain,      45,  45,  26, kShown,   kTakeNonEmpty,   0,     false},
    {K(FTPUser),                      kT,       0,     0,     kPlain,      46,  46,  26, kShown,   kTakeNonEmpty,   0,     false},
    {K(FTPPassword),                  kT,       0,     0,     kPlain,      47,  0,   0,  kOmitted, kTakeNonEmpty,   0,     false},
    {K(FTPPath),                      kT,       0,     0,     kPlain,      48,  47,  26, kShown,   kTakeNonEmpty,   0,     false},
    {K(FTPInstallPath),               kT,       0,     0,     kPlain,      49,  48,  26, kShown,   kTakeNonEmpty,   0,     false},
    {K(ExeStartParam),                kT,       0,     0,     kPlain,      50,  49,  26, kShown,   kTakeNonEmpty,   0,     true},
    {K(ExeExtractAllFiles),           kBT,      false, true,  kPlain,      51,  50,  26, kShown,   kTakeIsValue,    false, true},
    {K(ExeDeleteAllFiles),            kBT,      false, false, kPlain,      52,  51,  26, kShown,   kTakeIsValue,    true,  true},
    {K(ExeRunUnprotected),            kBT,      false, false, kPlain,      53,  52,  26, kShown,   kTakeIsValue,    true,  true},
    {K(PDFOpenPassword),              kT,       0,     0,     kPlain,      54,  0,   0,  kOmitted, kTakeNonEmpty,   0,     false},
    {K(PDFOwnerPassword),             kT,       0,     0,     kPlain,      55,  0,   0,  kOmitted, kTakeNonEmpty,   0,     false},
    {K(PDFUserPassword),              kT,       0,     0,     kPlain,      56,  0,   0,  kOmitted, kTakeNonEmpty,   0,     false},
    {K(PDFAllowPrinting),             kBT,      false, true,  kPlain,      57,  54,  26, kShown,   kTakeIsValue,    false, false},
    {K(PDFAllowPrintingMac),          kBT,      false, true,  kPlain,      58,  55,  26, kShown,   kTakeIsValue,    false, false},
    {K(PDFExtractAllFiles),           kBT,      false, false, kPlain,      59,  56,  26, kShown,   kTakeIsValue,    true,  false},
    {K(PDFStartFromInstFolder),       kBT,      false, false, kPlain,      60,  57,  26, kShown,   kTakeIsValue,    true,  true},
    {K(PDFAllowFormFilling),          kBT,      false, true,  kPlain,      61,  58,  26, kShown,   kTakeIsValue,    false, false},
    {K(PDFMenubar),                   kBT,      false, true,  kPlain,      62,  59,  26, kShown,   kTakeIsValue,    false, false},
    {K(PDFRotateView),                kBT,      true,  true,  kPlain,      63,  60,  26, kShown,   kTakeIsValue,    false, false},
    {K(PDFZoom),                      kBT,      true,  true,  kPlain,      64,  61,  26, kShown,   kTakeIsValue,    false, false},
    {K(PDFFind),                      kBT,      true,  true,  kPlain,      65,  62,  26, kShown,   kTakeIsValue,    false, false},
    {K(PDFSearchPane),                kBT,      true,  true,  kPlain,      66,  63,  26, kShown,   kTakeIsValue,    false, false},
    {K(PDFPageLayout),                kBT,      true,  true,  kPlain,      67,  64,  26, kShown,   kTakeIsValue,    false, false},
    {K(PDFPageNavigation),            kBT,      true,  true,  kPlain,      68,  65,  26, kShown,   kTakeIsValue,    false, false},
    {K(PDFBookmarks),                 kBT,      true,  true,  kPlain,      69,  66,  26, kShown,   kTakeIsValue,    false, false},
    {K(PDFBookmarksOnOpen),           kBT,      true,  false, kPlain,      70,  67,  26, kShown,   kTakeIsValue,    true,  false},
    {K(PDFThumbnails),                kBT,      true,  true,  kPlain,      71,  68,  26, kShown,   kTakeIsValue,    false, false},
    {K(PDFThumbnailsMac),             kBT,      true,  true,  kPlain,      72,  69,  26, kShown,   kTakeIsValue,    false, false},
    {K(PDFThumbnailsOnOpen),          kBT,      true,  false, kPlain,      73,  70,  26, kShown,   kTakeIsValue,    true,  false},
    {K(UseWUXPDFViewer),              kBT,      true,  true,  kPlain,      74,  53,  26, kShown,   kTakeIsValue,    false, true},
    {K(PDFSelect),                    kBT,      false, false, kPlain,      75,  71,  26, kShown,   kTakeIsValue,    true,  false},
    {K(PDFSelectMac),                 kBT,      false, false, kPlain,      76,  72,  26, kShown,   kTakeIsValue,    true,  false},
    {K(DoNotEncryptPDFs),             kBT,      true,  false, kPlain,      77,  73,  26, kShown,   kTakeIsValue,    true,  false},
    {K(PDFStartInFullscreenMode),     kBT,      true,  false, kPlain,      78,  74,  26, kShown,   kTakeIsValue,    true,  false},
    {K(PDFShowCloseButton),           kBT,      true,  false, kPlain,      79,  75,  26, kShown,   kTakeIsValue,    true,  false},
    {K(UseCustomIcon),                kBT,      true,  false, kPlain,      80,  76,  26, kShown,   kTakeIsValue,    true,  true},
    {K(SplashImageFile),              kT,       0,     0,     kPlain,      81,  77,  26, kShown,   kTakeNonEmpty,   0,     false},
    {K(IconImageFile),                kT,       0,     0,     kPlain,      82,  78,  26, kShown,   kTakeNonEmpty,   0,     false},
    {K(ExtractToRamDisk),             kBT,      true,  true,  kPlain,      83,  79,  26, kShown,   kTakeIsValue,    false, true},
    {K(DisallowPDFPrinter),           kBT,      false, false, kPlain,      84,  80,  26, kShown,   kTakeIsValue,    true,  false},
    {K(EnableOtherPanes),             kBStrict, false, false, kPlain,      85,  81,  26, kShown,   kTakeIsValue,    true,  false},
    {K(SnapShotTool),                 kBStrict, false, false, kPlain,      86,  82,  26, kShown,   kTakeIsValue,    true,  false},
    {K(ShowProgressWindow),           kBStrict, false, false, kPlain,      87,  83,  26, kShown,   kTakeIsValue,    true,  true},
    {K(RegisterDLLOCX),               kBStrict, false, false, kPlain,      88,  84,  26, kShown,   kTakeIsValue,    true,  true},
    {K(AllowDisplayVirtualFiles),     kBStrict, false, false, kPlain,      89,  85,  26, kShown,   kTakeIsValue,    true,  true},
    {K(EveryFileInItsOwnVardex),      kBT,      true,  true,  kPlain,      90,  86,  26, kShown,   kTakeIsValue,    false, true},
    {K(CompatibilityMode),            kBT,      false, false, kPlain,      91,  87,  26, kShown,   kTakeIsValue,    true,  true},
    {K(AppVersion),                   kT,       0,     0,     kPlain,      92,  88,  26, kShown,   kTakeNonEmpty,   0,     true},
    {K(VideoEncryptionKey),           kT,       0,     0,     kPlain,      93,  96,  26, kMasked,  kTakeNonEmpty,   0,     true},
    {K(OwnVideoEncryptionKey),        kT,       0,     0,     kPlain,      94,  97,  29, kMasked,  kTakeNonEmpty,   0,     true},
    {K(UseOwnVideoEncryptionKey),     kBT,      false, false, kPlain,      95,  98,  25, kShown,   kTakeIsValue,    true,  true},
    {K(VideoCodecLink),               kT,       0,     0,     kPlain,      96,  99,  26, kShown,   kTakeNonEmpty,   0,     false},
    {K(VideoCodecName),               kT,       0,     0,     kPlain,      97,  100, 26, kShown,   kTakeNonEmpty,   0,     false},
    {K(VideoStreamingStartURL),       kT,       0,     0,     kPlain,      98,  101, 25, kShown,   kTakeNonEmpty,   0,     true},
    {K(PPTViewerDownloadURL),         kT,       0,     0,     kPlain,      99,  108, 24, kShown,   kTakeNonEmpty,   0,     true},
    {K(ExcelViewerDownloadURL),       kT,       0,     0,     kPlain,      111, 114, 25, kShown,   kTakeNonEmpty,   0,     true},
    {K(PPTAllowSave),                 kBStrict, false, false, kPlain,      100, 102, 25, kShown,   kTakeIsValue,    true,  true},
    {K(PPTAllowCopyCut),              kBStrict, false, false, kPlain,      101, 103, 25, kShown,   kTakeIsValue,    true,  true},
    {K(PPTAllowPrinting),             kBStrict, false, false, kPlain,      102, 104, 25, kShown,   kTakeIsValue,    true,  true},
    {K(PPTExtractAll),                kBStrict, false, false, kPlain,      103, 105, 25, kShown,   kTakeIsValue,    true,  true},
    {K(PPTStartPresentation),         kBStrict, false, false, kPlain,      104, 106, 25, kShown,   kTakeIsValue,    true,  true},
    {K(PPTAllowPPTViewer),            kBStrict, false, false, kPlain,      105, 107, 25, kShown,   kTakeIsValue,    true,  true},
    {K(ExcelAllowSave),               kBStrict, false, false, kPlain,      106, 109, 25, kShown,   kTakeIsValue,    true,  true},
    {K(ExcelAllowCopyCut),            kBStrict, false, false, kPlain,      107, 110, 25, kShown,   kTakeIsValue,    true,  true},
    {K(ExcelAllowPrinting),           kBStrict, false, false, kPlain,      108, 111, 25, kShown,   kTakeIsValue,    true,  true},
    {K(ExcelExtractAll),              kBStrict, false, false, kPlain,      109, 112, 25, kShown,   kTakeIsValue,    true,  true},
    {K(ExcelAllowXLSViewer),          kBStrict, false, false, kPlain,      110, 113, 25, kShown,   kTakeIsValue,    true,  true},
    {K(WordAllowSave),                kBStrict, false, false, kPlain,      112, 115, 24, kShown,   kTakeIsValue,    true,  true},
    {K(WordAllowCopyCut),             kBStrict, false, false, kPlain,      113, 116, 24, kShown,   kTakeIsValue,    true,  true},
    {K(WordAllowPrinting),            kBStrict, false, false, kPlain,      114, 117, 24, kShown,   kTakeIsValue,    true,  true},
    {K(WordExtractAll),               kBStrict, false, false, kPlain,      115, 118, 24, kShown,   kTakeIsValue,    true,  true},
    {K(WordAllowDOCViewer),           kBStrict, false, false, kPlain,      116, 119, 24, kShown,   kTakeIsValue,    true,  true},
    {K(WordViewerDownloadURL),        kT,       0,     0,     kPlain,      117, 120, 24, kShown,   kTakeNonEmpty,   0,     true},
    {K(OfficeAllowMultipleInstances), kBStrict, false, false, kPlain,      118, 121, 29, kShown,   kTakeIsValue,    true,  true},
    {K(IsVYR6Project),                kBStrict, false, false, kPlain,      119, 122, 25, kShown,   kTakeIsValue,    true,  false},
    {K(IsSubProject),                 kBStrict, false, false, kPlain,      120, 123, 25, kShown,   kTakeIsValue,    true,  false},
    {K(MasterProjectPath),            kT,       0,     0,     kPlain,      121, 124, 25, kShown,   kTakeNonEmpty,   0,     false},
    {K(SubprojectFiles),              kT,       0,     0,     kPlain,      122, 125, 25, kShown,   kTakeNonEmpty,   0,     false},
    {K(SubprojectPlatforms),          kT,       0,     0,     kPlain,      123, 126, 25, kShown,   kTakeNonEmpty,   0,     false},
    {K(WUXModule),                    kIStrict, 0,     0,     kPlain,      124, 89,  26, kShown,   kTakeNotValue,   0,     true},
    {K(LastModifyDate),               kD,       0,     0,     kPlain,      125, 90,  26, kShown,   kTakeNonZero,    0,     false},
    {K(CreationDate),                 kD,       0,     0,     kPlain,      126, 91,  26, kShown,   kTakeNonZero,    0,     false},
    {K(SavePDFChanges),               kBStrict, false, false, kPlain,      127, 92,  26, kShown,   kTakeIsValue,    true,  true},
    {K(SavePDFChangesNoCommenting),   kBStrict, false, false, kPlain,      128, 93,  26, kShown,   kTakeIsValue,    true,  true},
    {K(GeneratorMajorVersion),        kIStrict, 0,     0,     kPlain,      129, 94,  26, kShown,   kTakeNotValue,   0,     false},
    {K(GeneratorMinorVersion),        kIStrict, 0,     0,     kPlain,      130, 95,  26, kShown,   kTakeNotValue,   0,     false},
}};

#undef K
#undef VLR_WIDE

// Ties each read rule to the field type that StoreReadValue fetches for it. Without this match
// std::get would throw std::bad_variant_access when the key is read.
constexpr bool RuleFitsType(const TConfigKey& key) {
  switch (key.Read) {
    case TConfigReadRule::Text:
      return std::holds_alternative<WideString C::*>(key.Field);
    case TConfigReadRule::Integer:
    case TConfigReadRule::StrictInteger:
      return std::holds_alternative<int32_t C::*>(key.Field);
    case TConfigReadRule::TrueText:
    case TConfigReadRule::FalseText:
    case TConfigReadRule::StrictBoolean:
      return std::holds_alternative<bool C::*>(key.Field);
    case TConfigReadRule::DateTime:
      return std::holds_alternative<TDateTime C::*>(key.Field);
  }
  // Reached only if Read holds none of the enumerators above; the false then fails the table check
  // and stops the build.
  return false;
}

// The same tie for the take-over rules and the std::get calls in ShouldTakeOver. Always needs no
// particular type there, yet is limited to text keys here.
constexpr bool TakeFitsType(const TConfigKey& key) {
  switch (key.Take) {
    case TConfigTakeRule::NonEmpty:
    case TConfigTakeRule::Always:
      return std::holds_alternative<WideString C::*>(key.Field);
    case TConfigTakeRule::NotHelpUrl:
      // This tests the computed kind, not the field type. That the field is a text follows from
      // TableIsConsistent, which rejects a computed key of another type.
      return key.Computed == TConfigComputed::HelpUrl;
    case TConfigTakeRule::NotValue:
      return std::holds_alternative<int32_t C::*>(key.Field);
    case TConfigTakeRule::IsValue:
      return std::holds_alternative<bool C::*>(key.Field);
    case TConfigTakeRule::NonZero:
      return std::holds_alternative<TDateTime C::*>(key.Field);
  }
  return false;
}

// Every row's rules fit its type, values fit text and date-time keys, and the
// reader and log positions are each a permutation.
constexpr bool TableIsConsistent() {
  // Counts how many rows claim each position. The extra element lets positions from 1 to
  // kConfigKeyCount serve as indexes directly; index 0 stays unused here.
  std::array<int, kConfigKeyCount + 1> readers{};
  // Here index 0 does get used: it collects the omitted keys, which may be any number.
  std::array<int, kConfigKeyCount + 1> logs{};
  for (const TConfigKey& key : kKeys) {
    if (!RuleFitsType(key) || !TakeFitsType(key)) return false;
    const bool is_text = std::holds_alternative<WideString C::*>(key.Field);
    if (key.Computed != TConfigComputed::Plain && !is_text) return false;
    // StoreConfigValue ignores its number for texts and date-times, so a default other than 0 in
    // such a row would silently have no effect. The check turns that into a build error.
    if ((is_text || std::holds_alternative<TDateTime C::*>(key.Field)) && (key.Missing != 0 || key.Reset != 0)) {
      return false;
    }
    // The range is tested before the position is used as an index on the next line.
    if (key.ReaderOrder < 1 || key.ReaderOrder > kConfigKeyCount) return false;
    ++readers[key.ReaderOrder];
    // Both sides are truth values, so the comparison fails when just one holds: an omitted key
    // with a log position, or a logged key without one.
    if ((key.Log == TConfigLogKind::Omitted) != (key.LogOrder == 0)) return false;
    if (key.LogOrder < 0 || key.LogOrder > kConfigKeyCount) return false;
    const size_t name_length = std::char_traits<char16_t>::length(key.Name);
    // A name may fill its column exactly, as SavePDFChangesNoCommenting does with 26 characters
    // and width 26. A longer one would be cut by LogAll. Omitted keys have width 0 and are exempt.
    if (key.LogOrder > 0 && name_length > static_cast<size_t>(key.LabelWidth)) return false;
    ++logs[key.LogOrder];
  }
  // Counts the keys that have a log line, which is also the highest log position allowed.
  int logged = 0;
  for (int i = 1; i <= kConfigKeyCount; ++i) {
    // Each reader position must be taken exactly once. A log position may be free at this point,
    // because omitted keys leave fewer lines than there are rows, but it may not be taken twice.
    if (readers[i] != 1 || logs[i] > 1) return false;
    logged += logs[i];
  }
  // The log positions must run from 1 without a gap. Here 126 keys are logged and 4 omitted, so 1
  // to 126 are taken and 127 to 130 are free. With only positions 1 and 3 taken, the count would
  // be 2 and the free position 2 would fail.
  for (int i = 1; i <= logged; ++i) {
    if (logs[i] != 1) return false;
  }
  return true;
}

// The check runs in the compiler, so a doubled position or a rule that does not fit its field
// never reaches a running program.
static_assert(TableIsConsistent(), "the configuration key table is inconsistent");

// Gives pointers to all rows in the order that the comparison defines; the table itself stays as
// written. The pointers remain valid for the whole run because the table has static storage.
template <typename Less>
std::array<const TConfigKey*, kConfigKeyCount> SortedRows(Less less) {
  std::array<const TConfigKey*, kConfigKeyCount> rows{};
  for (size_t i = 0; i < kKeys.size(); ++i) rows[i] = &kKeys[i];
  // std::sort does not keep equal elements in their order. Reader positions are unique, so that
  // order is fully determined; equal log positions occur only among the omitted keys, which the
  // caller cuts off.
  std::sort(rows.begin(), rows.end(), less);
  return rows;
}

}  // namespace

// The rows as written in the table. This order suits work in which no key depends on another, such
// as ResetData and TakeOver.
std::span<const TConfigKey> ConfigKeys() { return kKeys; }

// The order differs from the table's: VideoStartFile is the tenth row but is read sixth, ahead of
// MacAppInvokeType, the sixth row. It matters when a strict key raises, since it decides which
// keys have been stored by then.
std::span<const TConfigKey* const> ConfigKeysInReaderOrder() {
  // Sorted once, at the first call, and kept. The span returned points into this array, so the
  // array must not become an ordinary local variable.
  static const auto rows =
      SortedRows([](const TConfigKey* a, const TConfigKey* b) { return a->ReaderOrder < b->ReaderOrder; });
  return rows;
}

// Leaves out the omitted keys, so a caller such as LogAll needs no case for them and never gets to
// see their rows.
std::span<const TConfigKey* const> ConfigKeysInLogOrder() {
  // Omitted keys (position 0) sort first and are cut off.
  static const auto rows = SortedRows([](const TConfigKey* a, const TConfigKey* b) { return a->LogOrder < b->LogOrder; });
  // With 4 omitted keys the span starts at index 4, which holds the key with log position 1, and
  // has 126 entries.
  static const size_t omitted = static_cast<size_t>(
      std::count_if(kKeys.begin(), kKeys.end(), [](const TConfigKey& key) { return key.LogOrder == 0; }));
  return std::span<const TConfigKey* const>(rows).subspan(omitted);
}

// Compares the whole name with each row in turn and returns null for an unknown name. The pointer
// refers to the constant table, so the caller must not free it.
const TConfigKey* FindConfigKey(WideStringView name) {
  for (const TConfigKey& key : kKeys) {
    if (name == key.Name) return &key;
  }
  return nullptr;
}

namespace {

// Merges several lambdas into one object whose call operator is overloaded, so std::visit picks
// the lambda by the field's type. If the field variant gains a type, each visit that lacks a
// lambda for it stops compiling.
template <typename... Ts>
struct TOverloaded : Ts... {
  using Ts::operator()...;
};
template <typename... Ts>
TOverloaded(Ts...) -> TOverloaded<Ts...>;  // clang 14 does not deduce aggregates

// Decimal digits with an optional sign, within 32 bits; no hexadecimal forms.
bool TryDecimalToInt(WideStringView text, int32_t& value) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == u'-';
  if (!text.empty() && (text[0] == u'-' || text[0] == u'+')) i = 1;
  // Rejects an empty text and a sign with no digits after it. Without this test both would come
  // out as 0.
  if (i == text.size()) return false;
  // Collected without the sign and in 64 bits, because the magnitude of the smallest 32-bit value,
  // 2147483648, does not fit in 32 bits.
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    // A blank counts as a wrong character too, so " 5" is refused; leading zeros are accepted, and
    // "007" gives 7.
    if (text[i] < u'0' || text[i] > u'9') return false;
    magnitude = magnitude * 10 + (text[i] - u'0');
    // Tested after every digit, so the magnitude cannot outgrow 64 bits however long the text is.
    // The limit is one above the largest 32-bit value, to let the digits of -2147483648 pass.
    if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
  }
  const int64_t signed_value = negative ? -magnitude : magnitude;
  // Catches the one case that the loop lets through: 2147483648 without a minus. With the minus it
  // is in range.
  if (signed_value > std::numeric_limits<int32_t>::max()) return false;
  // The output is written only on success; after a false return it holds whatever it held before,
  // so callers must not read it.
  value = static_cast<int32_t>(signed_value);
  return true;
}

}  // namespace

// Sets a field from one of the row's number columns, as ResetData does with Reset. The number
// matters for integers and booleans only: PlayerSizeType resets to 1, and a Reset of true arrives
// as 1 and is stored as true. Texts are emptied and date-times set to 0 whatever is passed.
void StoreConfigValue(TTolbeckConfig& config, const TConfigKey& key, int32_t value) {
  std::visit(TOverloaded{[&](WideString C::*field) { (config.*field).clear(); },
                         [&](int32_t C::*field) { config.*field = value; },
                         [&](bool C::*field) { config.*field = value != 0; },
                         [&](TDateTime C::*field) { config.*field = 0; }},
             key.Field);
}

// Converts the text of one key by the row's read rule and stores it. The Missing column plays a
// part only under the Integer rule; the other rules decide from the text alone.
void StoreReadValue(TTolbeckConfig& config, const TConfigKey& key, WideStringView text) {
  switch (key.Read) {
    case TConfigReadRule::Text:
      config.*std::get<WideString C::*>(key.Field) = WideString(text);
      return;
    case TConfigReadRule::Integer: {
      int32_t value;
      // Unusable text counts as a missing value: "abc" for ControlBarPosition stores 3. The local
      // variable has no initial value and is read only when the conversion succeeded.
      config.*std::get<int32_t C::*>(key.Field) = TryDecimalToInt(text, value) ? value : key.Missing;
      return;
    }
    case TConfigReadRule::StrictInteger: {
      int32_t value;
      // Raised before anything is stored, so the field keeps the value it had, and the message
      // carries the offending text.
      if (!TryDecimalToInt(text, value)) throw EConvertError(Format(WideStringView(SInvalidInteger), {text}));
      config.*std::get<int32_t C::*>(key.Field) = value;
      return;
    }
    case TConfigReadRule::TrueText:
      // Text that is not recognised as true gives false even where Missing is true, as for
      // DisableVideoMenu: Missing does not stand in for bad text here.
      config.*std::get<bool C::*>(key.Field) = IsTrueText(text);
      return;
    case TConfigReadRule::FalseText:
      // The reverse default: only a recognised false text switches the key off. UseAlwaysRelative,
      // ConvertAllHyperlinks and UseControlBar are read this way.
      config.*std::get<bool C::*>(key.Field) = !IsFalseText(text);
      return;
    case TConfigReadRule::StrictBoolean:
      config.*std::get<bool C::*>(key.Field) = StrToBool(text);
      return;
    case TConfigReadRule::DateTime:
      // A zero date-time is also what the NonZero take-over rule skips, so a date that came out as
      // zero does not replace one in another record.
      config.*std::get<TDateTime C::*>(key.Field) = IsoTextToDateTimeOrZero(text);
      return;
  }
}

// Gives the value as it is held, passwords and keys included. It does not look at the row's log
// kind, so a caller that writes the text anywhere has to mask it, as LogAll does.
WideString ConfigValueText(const TTolbeckConfig& config, const TConfigKey& key) {
  return std::visit(TOverloaded{[&](WideString C::*field) { return config.*field; },
                                [&](int32_t C::*field) { return IntToStr(config.*field); },
                                [&](bool C::*field) { return BoolToString(config.*field); },
                                [&](TDateTime C::*field) { return DateTimeToIsoText(config.*field); }},
                    key.Field);
}

// Judges by the source record alone; the target's present value plays no part. The field types
// fetched here are guaranteed by TakeFitsType.
bool ShouldTakeOver(const TTolbeckConfig& source, const TConfigKey& key, const WideString& help_url) {
  switch (key.Take) {
    case TConfigTakeRule::NonEmpty:
      return !(source.*std::get<WideString C::*>(key.Field)).empty();
    case TConfigTakeRule::NotHelpUrl:
      // Any link other than the caller's default is taken, an empty one included. TakeOver builds
      // the default once and passes it in, so all its keys are judged against the same link.
      return source.*std::get<WideString C::*>(key.Field) != help_url;
    case TConfigTakeRule::Always:
      // Used for ExtractExePath alone, so after a take-over both records name the same folder.
      return true;
    case TConfigTakeRule::NotValue:
      // The row's value means "nothing special set". For ControlBarPosition that is 3: a source
      // with 3 leaves the target alone, a source with 1 is copied.
      return source.*std::get<int32_t C::*>(key.Field) != key.TakeValue;
    case TConfigTakeRule::IsValue:
      // Only one of the two states is ever carried over. AllowPrint has true here, so a take-over
      // can switch it on but not off; CloseVideoAfterPlayback has false and can only be switched
      // off.
      return source.*std::get<bool C::*>(key.Field) == (key.TakeValue != 0);
    case TConfigTakeRule::NonZero:
      return source.*std::get<TDateTime C::*>(key.Field) != 0;
  }
  return false;
}

// Copies without asking any rule; TakeOver calls ShouldTakeOver first.
void CopyConfigValue(TTolbeckConfig& target, const TTolbeckConfig& source, const TConfigKey& key) {
  // One generic lambda is enough, because the same member pointer is applied to both records and
  // the two sides therefore have the same type.
  std::visit([&](auto field) { target.*field = source.*field; }, key.Field);
}
