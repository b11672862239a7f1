// What the start-file dispatch decides from the start file and the
// configuration alone: the kind of content, whether it needs the virtual
// zone, the extraction base folder and the window mode.
#pragma once

#include <cstdint>

#include "container-config/tolbeck_config.h"
#include "platform/rtl/types.h"
#include "platform/ui/form.h"

// The kinds, in the order the dispatch tests them.
enum class TStartKind : uint8_t { Video, Program, Pdf, PowerPoint, Excel, Word, Flash };
TStartKind StartFileKind(WideStringView start_file, const TTolbeckConfig& config);

// The start file's extension, lower-cased ("" without one).
WideString StartFileExtension(WideStringView start_file);

struct TZoneNeed {
  bool Needed = false;
  bool EmulateCOM = false;
  bool With64Bit = false;
};
TZoneNeed VirtualZoneNeed(WideStringView start_file, const TTolbeckConfig& config);

// The extraction base: the temporary folder (with its "/"), or the
// configuration's ExtractExePath below it when the resolver keeps it below;
// a refused path is logged and the temporary folder used.
WideString ExtractionBaseFolder(const WideString& temp_folder, const TTolbeckConfig& config);

// The window the Flash content gets by PlayerSizeType: 0 full screen, 1
// maximized, 3 the configured client size; any other keeps the designed
// window.
enum class TWindowMode : uint8_t { FullScreen, Maximized, Custom, Designed };
TWindowMode WindowModeOf(const TTolbeckConfig& config);
