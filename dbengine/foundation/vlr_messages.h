// The engine foundation's message table. Each raising place names its text
// here; translating the engine means translating these tables as a whole.
// Texts keep their original spelling: they are what users and logs see.
#pragma once

namespace vlr {

inline constexpr char16_t SSortingErrorTableInfo[] =
    u"Sorting error in TVLRTableInfoArray: i = %d, j = %d, min = %d, max = %d, ItemCount = %d";

}  // namespace vlr
