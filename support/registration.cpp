/*
 * Writes file-type and protocol keys to the registry and finds the program behind a type. Both
 * registration functions go through WriteDefault, whose exception they catch and log; keys written
 * before a failure stay, as nothing is rolled back. GetAssociatedExe goes the other way:
 * ReadDefault fetches the type id and the command, and ProgramOfCommand cuts the program out of
 * it.
 */
#include "registration.h"

#include <exception>

#include "platform/rtl/sysutils.h"
#include "platform/win/registry.h"
#include "platform/win/shell.h"
#include "support/log_calls.h"

namespace {

constexpr char16_t kClasses[] = u"Software\\Classes\\";

// Leaves the key open, so a WriteString that follows on the same object writes to this key.
void WriteDefault(TRegistry& reg, const WideString& key, WideStringView value) {
  if (!reg.OpenKey(key, true)) throw ERegistryException(u"Cannot create key " + key);
  reg.WriteString(u"", value);
}

// The current user's entry wins over the machine's. An exception under one root just moves on to
// the next, but a default value that exists and is empty ends the search with "".
WideString ReadDefault(WideStringView key) {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    TRegistry reg(KEY_READ);
    reg.SetRootKey(root);
    try {
      if (reg.OpenKeyReadOnly(key) && reg.ValueExists(u"")) return reg.ReadString(u"");
    } catch (const std::exception&) {
    }
  }
  return u"";
}

// The program of an open command: the quoted part, or the text up to the
// first blank.
WideString ProgramOfCommand(WideStringView command) {
  // The command "C:\A B\x.exe" %1 gives C:\A B\x.exe; without the quotes the same path would end
  // at its blank, as C:\A. An opening quote that is never closed gives "".
  const WideString text = Trim(command);
  if (!text.empty() && text[0] == u'"') {
    const size_t close = text.find(u'"', 1);
    return close == WideString::npos ? WideString() : text.substr(1, close - 1);
  }
  return text.substr(0, text.find(u' '));
}

// An open command: the program's path in quotes, so that a path with
// blanks cannot start another program, then the rest.
WideString QuotedCommand(WideStringView exe, WideStringView separator, WideStringView rest) {
  WideString command = u"\"";
  command.append(exe).append(u"\"").append(separator).append(rest);
  return command;
}

}  // namespace

void RegisterFileExtension(WideStringView extension, WideStringView type_id, WideStringView exe,
                           WideStringView description, int32_t icon_index, WideStringView command_suffix) {
  LogDebug(u"register " + WideString(extension) + u" extension...");
  try {
    TRegistry reg;
    const WideString dotted = WideString(kClasses).append(u".").append(extension);
    const WideString id = kClasses + WideString(type_id);
    WriteDefault(reg, dotted, type_id);
    WriteDefault(reg, dotted + u"\\" + WideString(type_id) + u"\\ShellNew", u"");
    WriteDefault(reg, id, description);
    WriteDefault(reg, id + u"\\DefaultIcon", WideString(exe) + u"," + IntToStr(icon_index));
    // No separator is put in, so the suffix must bring its own leading blank; RegisterUrlProtocol
    // adds one itself.
    WriteDefault(reg, id + u"\\shell\\open\\command", QuotedCommand(exe, u"", command_suffix));
    // Comes last so that the shell finds all keys in place when it reloads the associations. A
    // failed write skips it.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST);
  } catch (const std::exception& e) {
    LogError(u"failed to register file extension ", e);
  }
}

void RegisterUrlProtocol(WideStringView name, WideStringView exe, WideStringView arguments, int32_t icon_index) {
  LogDebug(u"register " + WideString(name) + u" protocol...");
  try {
    TRegistry reg;
    const WideString key = kClasses + WideString(name);
    WriteDefault(reg, key, u"URL:" + WideString(name) + u" Protocol");
    // Goes to the key that WriteDefault has just opened, so it must stay ahead of the next
    // WriteDefault. Windows takes a key for a URL scheme by the presence of this value, even
    // though it is empty.
    reg.WriteString(u"URL Protocol", u"");
    WriteDefault(reg, key + u"\\shell\\open\\command", QuotedCommand(exe, u" ", arguments));
    WriteDefault(reg, key + u"\\DefaultIcon", WideString(exe) + u"," + IntToStr(icon_index));
  } catch (const std::exception& e) {
    LogError(u"failed to register protocol ", e);
  }
}

WideString GetAssociatedExe(WideStringView extension_or_id, WideStringView verb) {
  WideString id(extension_or_id);
  // An extension takes one step more than a type id: the default value of its key names the id,
  // under which the command stands. An extension without such a value ends at the next line.
  if (!id.empty() && id[0] == u'.') id = ReadDefault(kClasses + id);
  if (id.empty()) return u"";
  const WideString command =
      ReadDefault(kClasses + id + u"\\shell\\" + (verb.empty() ? WideString(u"open") : WideString(verb)) + u"\\command");
  const WideString exe = ProgramOfCommand(command);
  return exe.size() >= 260 ? WideString() : exe;
}
