// Builds a container from a folder with the engine: a new database file
// whose pages are enciphered under the build's container password, holding
//   tblData(ID, Val BLOB, Flags integer DEFAULT 0): one row per regular file
//     below the folder, ID its relative path with "\" between folders;
//     "idx" unique and case-insensitive on ID, as the player looks entries
//     up by lower-cased names; without Flags for the older two-column layout;
//   tblSetting(SettingName, Setting, SettingBlob): "XML" (the configuration
//     text, which must read cleanly), "SplashImage", "IconImage" and
//     "deployed" as asked.
// The file is written beside the target and takes its place only when
// complete. Links and names the path resolver refuses are refused, and so
// are a name Windows-1252 cannot hold and two names "idx" finds equal
// (Page.swf beside page.swf), named in the failure.
#pragma once

#include "dbengine/codecs/vlr_compression.h"
#include "platform/rtl/types.h"

struct TContainerRequest {
  WideString Folder;
  WideString Container;
  WideString ConfigFile;  // empty: no "XML" row
  WideString SplashFile;  // empty: no "SplashImage" row
  WideString IconFile;    // empty: no "IconImage" row
  bool Deployed = false;
  bool TwoColumn = false;
  vlr::TVLRCompressionAlgorithm Compression = vlr::acaZLIB;
};

// Needs the engine started. "" when the container was made, else why not
// (the target then is as it was).
WideString MakeContainer(const TContainerRequest& request);

// The password enciphered as the key chain stores keys, the text a secrets
// file's container-password-text holds.
WideString WrapContainerPassword(WideStringView password);
