// make-container [--config <xml>] [--splash <picture>] [--icon <file>]
//   [--deployed] [--two-column] [--compression none|zlib|bzip2|ppmd]
//   <folder> <container>
// make-container --wrap-password   (the password on standard input; the
//   text for a secrets file's container-password-text on standard output)
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "dbengine/codecs/vlr_codecs_startup.h"
#include "dbengine/components/vlr_components_startup.h"
#include "dbengine/expressions/vlr_expressions_startup.h"
#include "dbengine/foundation/vlr_engine_startup.h"
#include "dbengine/storage/vlr_storage_startup.h"
#include "dbengine/tables/vlr_tables_startup.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "tools/make-container/container_maker.h"

namespace {

// Hands back 2 so that main can write `return Usage();`. A bad command line thus exits with 2,
// while work that was tried and failed exits with 1.
int Usage() {
  std::cerr << "usage: make-container [--config <xml>] [--splash <picture>] [--icon <file>] [--deployed]\n"
               "                      [--two-column] [--compression none|zlib|bzip2|ppmd] <folder> <container>\n"
               "       make-container --wrap-password < password\n";
  return 2;
}

int WrapPassword() {
  std::string line;
  std::getline(std::cin, line);
  // getline drops the "\n" but keeps the "\r" of a CRLF line, which would otherwise be enciphered
  // as the password's last character.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  WideString password = Utf8ToWide(line);
  // Wiped before the empty check, so both ways out of the function have passed it.
  SecureZero(line.data(), line.size());
  if (password.empty()) {
    std::cerr << "make-container: no password on standard input\n";
    return 2;
  }
  const WideString wrapped = WrapContainerPassword(password);
  // Must follow the wrapping, which reads this buffer. size() counts UTF-16 units, so 8 units are
  // 16 bytes to clear.
  SecureZero(password.data(), password.size() * sizeof(char16_t));
  std::cout << WideToUtf8(wrapped) << "\n";
  // Empty text means the wrapping failed: a bare newline is still printed, so callers must go by
  // the exit code.
  return wrapped.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Accepted only as the sole argument; beside others it reaches the loop and is refused there as
  // an unknown option.
  if (args.size() == 1 && args[0] == "--wrap-password") return WrapPassword();
  TContainerRequest request;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Takes the argument after the option. Because i is captured by reference, ++i also makes the
    // loop skip that value; false means the option came last.
    auto value = [&](WideString& target) {
      if (i + 1 >= args.size()) return false;
      target = Utf8ToWide(args[++i]);
      return true;
    };
    if (arg == "--config") {
      if (!value(request.ConfigFile)) return Usage();
    } else if (arg == "--splash") {
      if (!value(request.SplashFile)) return Usage();
    } else if (arg == "--icon") {
      if (!value(request.IconFile)) return Usage();
    } else if (arg == "--deployed") {
      request.Deployed = true;
    } else if (arg == "--two-column") {
      request.TwoColumn = true;
    } else if (arg == "--compression") {
      if (i + 1 >= args.size()) return Usage();
      const std::string name = args[++i];
      if (name == "none") {
        request.Compression = vlr::acaNone;
      } else if (name == "zlib") {
        request.Compression = vlr::acaZLIB;
      } else if (name == "bzip2") {
        request.Compression = vlr::acaBZIP;
      } else if (name == "ppmd") {
        request.Compression = vlr::acaPPM;
      } else {
        return Usage();
      }
    } else if (arg.starts_with("--")) {
      // Must stay after the known options, since it catches whatever else begins with "--". A
      // single leading dash still counts as a path.
      return Usage();
    } else {
      positional.push_back(arg);
    }
  }
  // Options may stand before, between or after the two paths; only the order folder, then
  // container matters.
  if (positional.size() != 2) return Usage();
  request.Folder = Utf8ToWide(positional[0]);
  request.Container = Utf8ToWide(positional[1]);
  vlr::RegisterCodecsEngineUnits();
  vlr::RegisterStorageEngineUnits();
  vlr::RegisterTablesEngineUnits();
  vlr::RegisterExpressionsEngineUnits();
  vlr::RegisterComponentsEngineUnits();
  vlr::StartEngine();
  const WideString failure = MakeContainer(request);
  // Stopped before the result is looked at, so success and a reported failure both shut the engine
  // down.
  vlr::StopEngine();
  if (!failure.empty()) {
    std::cerr << "make-container: " << WideToUtf8(failure) << "\n";
    return 1;
  }
  return 0;
}
