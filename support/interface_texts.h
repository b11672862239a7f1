// The interface texts compiled into the program: every language block's
// texts, generated at build time from support/texts/block_<start>.txt.
// Start-up registers them as the program's string resources; the texts
// object (language.h) reads them from there.
#pragma once

#include <span>

#include "platform/win/string_resources.h"

std::span<const TStringResource> InterfaceTexts();
void RegisterInterfaceTexts();
