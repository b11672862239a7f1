/*
 * Holds one process-wide argument vector behind a mutex. Both setters replace it whole, and the
 * readers return copies or counts made under the same lock, so no caller keeps a reference into
 * it.
 */
#include "command_line.h"

#include <mutex>

#include "platform/rtl/text.h"

namespace {

std::mutex g_command_line_lock;
std::vector<WideString> g_arguments;

}  // namespace

void SetCommandLine(std::vector<WideString> arguments) {
  std::lock_guard<std::mutex> guard(g_command_line_lock);
  g_arguments = std::move(arguments);
}

void SetCommandLineUtf8(int argc, const char* const* argv) {
  std::vector<WideString> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(Utf8ToWide(argv[i]));
  SetCommandLine(std::move(arguments));
}

int32_t ParamCount() {
  std::lock_guard<std::mutex> guard(g_command_line_lock);
  // Before a setter has run the vector is empty, and the test keeps the answer from being -1.
  // Three stored entries give 2.
  return g_arguments.empty() ? 0 : static_cast<int32_t>(g_arguments.size()) - 1;
}

WideString ParamStr(int32_t index) {
  std::lock_guard<std::mutex> guard(g_command_line_lock);
  if (index < 0 || static_cast<size_t>(index) >= g_arguments.size()) return u"";
  return g_arguments[static_cast<size_t>(index)];
}

WideString GetCommandLineW() {
  std::lock_guard<std::mutex> guard(g_command_line_lock);
  WideString line;
  for (const WideString& argument : g_arguments) {
    if (!line.empty()) line += u' ';
    // Quoting an empty argument keeps it visible and leaves line non-empty, so the next argument
    // still gets its separating blank.
    const bool quote = argument.empty() || argument.find_first_of(u" \t") != WideString::npos;
    line += quote ? u"\"" + argument + u"\"" : argument;
  }
  return line;
}
