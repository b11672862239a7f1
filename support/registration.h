// File-type and URL-protocol registration for the current user (below
// HKEY_CURRENT_USER\Software\Classes), and the look-up of the program
// associated with a type. Failures are logged, never raised.
#pragma once

#include <cstdint>

#include "platform/rtl/types.h"

// Writes ".ext" (type id), ".ext\id\ShellNew" (""), id (description),
// id\DefaultIcon (exe,icon) and id\shell\open\command ("exe" + suffix, the
// program path in double quotes), then tells the shell.
void RegisterFileExtension(WideStringView extension, WideStringView type_id, WideStringView exe,
                           WideStringView description, int32_t icon_index, WideStringView command_suffix);
// Writes name ("URL:name Protocol" and the value "URL Protocol"),
// name\shell\open\command ("exe" + " " + arguments) and name\DefaultIcon.
void RegisterUrlProtocol(WideStringView name, WideStringView exe, WideStringView arguments, int32_t icon_index);
// The program registered for a dotted extension or a type id and the verb
// ("open" when empty); "" when there is none or it is 260 characters or
// longer.
WideString GetAssociatedExe(WideStringView extension_or_id, WideStringView verb);
