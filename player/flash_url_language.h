// The URL command language through which a running Flash application is fed
// from the container: which URLs are refused, how a URL is rewritten, how it
// is interpreted (navigation, file commands, the info and menu files, PDF
// documents, relative paths, menu mode), how a target becomes the key of
// tblData, and the two XML texts the player builds.
//
// Pure text work over the state it is handed: the main form passes its
// fields (the path of the last entry served, the menu's next file) and does
// the serving itself (main_form_resources.cpp).
//
// Thread safety: none of its own; the main form calls it on the UI thread.
#pragma once

#include <cstdint>

#include "container-config/tolbeck_config.h"
#include "flash-host/memory_url.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/types.h"

// The Flash host's synthetic name of a movie loaded from memory, its base
// name, and the in-memory URL prefix (file:// and the host's marker without
// its last character).
inline constexpr const char16_t* kSyntheticMovieName = kMemoryMovieName;
inline constexpr size_t kSyntheticBaseNameLength = 32;
inline constexpr const char16_t* kInMemoryUrlPrefix = kPreloadURL;

// Where a request comes from; the handling is the same for all.
inline constexpr int32_t kSourceStartFile = 0;
inline constexpr int32_t kSourceControlEvent = 1;
inline constexpr int32_t kSourceProcessCallback = 2;

// The actions an interpreted URL asks for; 1 to 6 are the file actions
// (doFileAction), 6 the program start in the virtual zone.
inline constexpr int32_t kActionServe = 0;
inline constexpr int32_t kActionStart = 1;
inline constexpr int32_t kActionCopy = 2;
inline constexpr int32_t kActionRun = 3;
inline constexpr int32_t kActionStartKeep = 4;
inline constexpr int32_t kActionCopyKeep = 5;
inline constexpr int32_t kActionStartInZone = 6;
inline constexpr int32_t kActionInfoXml = 11;
inline constexpr int32_t kActionPdf = 21;

// What the interpretation reads and changes of the main form.
struct TURLContext {
  const TTolbeckConfig* Config = nullptr;   // StartFile, UseAlwaysRelative, UseAdvancedMenu
  const TStringList* Path = nullptr;        // slPath: the folder parts of the last entry and its name
  WideString LastLoadedFile;                // sLastLoadedFile
  WideString MovieToLoad;                   // sMovieToLoad
  WideString* NextFile = nullptr;           // sNextFile (menu mode), changed here
};

// The result of one interpretation.
struct TURLInterpretation {
  int32_t Action = kActionServe;
  WideString TargetEntry;
  WideString Query;
  WideString StartParams;
  WideString TargetFile;
  bool MenuInfoRequest = false;
  bool Relative = false;
};

// The URL the Flash host has the engine load before each movie from memory
// (any case): it names no content.
bool IsPreloadURL(WideStringView url);
// False for the synthetic movie name (any case), the start movie itself,
// and for the preload URL.
bool CanURLPass(WideStringView url, int32_t source_type);
WideString AdaptURL(WideStringView url, WideStringView start_file);
// Splits at the last "?".
void SplitURLQuery(WideStringView url, WideString& query, WideString& path);
// Always true. In menu mode the start request (source type 0) leaves
// NextFile as start-up set it.
bool ConvertAndInterpret(WideStringView url, int32_t source_type, bool convert_all_hyperlinks, TURLContext& context,
                         TURLInterpretation& result);
// The key of tblData for a target entry: lower-cased with "\" between
// folders, unless it is an http, https or ftp URL.
WideString NormalizeResourceURL(WideStringView url);

// The menu-info XML, one line; the file name's "&" and "<" escaped.
WideString GetMenuInfoFileString(WideStringView next_file, WideStringView menu_token);

// What the info XML names.
struct TInfoXmlValues {
  WideString VardexPath;    // the container's folder, with "\"
  WideString PlayerPath;    // the player's folder, with "\"
  WideString PlayerName;
  WideString VardexName;
  WideString StartExe;      // the start file dispatched
  WideString AppVersion;
};
// The info XML's lines (each to be followed by CR LF); names' "&" and "<"
// escaped.
void GetInfoAsXML(TStringList& lines, const TInfoXmlValues& values);
// "&" and "<" as XML writes them; every other character unchanged.
WideString EscapeXmlText(WideStringView text);
