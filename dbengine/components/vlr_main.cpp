#include "dbengine/components/vlr_main.h"

#include <charconv>

#include "dbengine/components/vlr_local_databases.h"
#include "dbengine/tables/vlr_field_def.h"
#include "platform/rtl/text.h"

namespace vlr {

WideString GetEngineVersionText() {
  // std::to_chars ignores every locale, the process's format settings and
  // the C library's alike.
  char text[32];
  const std::to_chars_result end =
      std::to_chars(text, text + sizeof text, kVLREngineVersion, std::chars_format::fixed, 2);
  return Utf8ToWide(std::string_view(text, static_cast<size_t>(end.ptr - text))) + u" ";
}

void FinalizeMainComponents(const std::function<void()>& free_session_list) {
  if (free_session_list) free_session_list();
  FreeAllLocalDatabases();
}

}  // namespace vlr
