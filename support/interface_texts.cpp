/*
 * Registers the built-in texts, which must happen before the first look-up.
 */
#include "interface_texts.h"

void RegisterInterfaceTexts() { RegisterStringResources(InterfaceTexts()); }
