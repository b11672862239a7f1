/*
 * Gives the player's tests a throwaway folder with containers built from it, plain file helpers,
 * and a recorder for log lines. A container fixture makes its folder first; files are then written
 * below files/, and a Make call hands that folder to MakeContainer and returns its message as
 * UTF-8. The log recorder puts itself in as the log target while it lives, keeps each line and
 * passes it on to the target it displaced.
 */
#include "tests/player/player_test_util.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "platform/rtl/text.h"

namespace player_test {

// Only the separators change: "data/companion.txt" becomes "data\companion.txt".
WideString EntryId(const std::string& name) {
  WideString id = Utf8ToWide(name);
  std::replace(id.begin(), id.end(), u'/', u'\\');
  return id;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) { WriteFile(path, Bytes(text.begin(), text.end())); }

// A file that cannot be opened gives an empty result, the same as an empty file, because the
// iterator is at its end at once.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
  const Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// ---- TLogRecorder ----

TLogRecorder::TLogRecorder() : FPrevious(GetLogTarget()) { SetLogTarget(this); }

// Puts back the target found at construction, so nested recorders must end in the reverse order of
// their start.
TLogRecorder::~TLogRecorder() { SetLogTarget(FPrevious); }

void TLogRecorder::Log(int32_t log_type, const WideString& text) {
  FLines.emplace_back(log_type, WideToUtf8(text));
  if (FPrevious != nullptr) FPrevious->Log(log_type, text);
}

// Kept under kLogTypeError with the output text alone; the code, class and show flag reach only
// the previous target.
void TLogRecorder::ErrorOut(bool show, int32_t error_class, const WideString& output, const WideString& code) {
  FLines.emplace_back(kLogTypeError, WideToUtf8(output));
  if (FPrevious != nullptr) FPrevious->ErrorOut(show, error_class, output, code);
}

std::vector<std::string> TLogRecorder::Lines() const {
  std::vector<std::string> lines;
  for (const auto& [type, text] : FLines) lines.push_back(text);
  return lines;
}

bool TLogRecorder::Contains(const std::string& line) const {
  for (const auto& [type, text] : FLines) {
    if (text == line) return true;
  }
  return false;
}

bool TLogRecorder::HasLineStarting(const std::string& start) const {
  for (const auto& [type, text] : FLines) {
    if (text.starts_with(start)) return true;
  }
  return false;
}

void TLogRecorder::Clear() { FLines.clear(); }

// ---- TContainerFixture ----

TContainerFixture::TContainerFixture() {
  std::string pattern = (std::filesystem::temp_directory_path() / "player-test-XXXXXX").string();
  // mkdtemp writes the unique name over the X characters in place, so the pattern holds the real
  // path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  FFolder = pattern;
  std::filesystem::create_directories(FFolder + "/files");
  FPath = Utf8ToWide(FFolder + "/sample.qxeexe");
}

TContainerFixture::~TContainerFixture() {
  std::error_code error;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(FFolder, error);
}

void TContainerFixture::AddFiles(const std::map<std::string, Bytes>& files) {
  for (const auto& [name, bytes] : files) WriteFile(Folder("files/" + name), bytes);
}

std::string TContainerFixture::Make(TContainerRequest request) {
  // The folder is set whatever the request holds, while a container path given by the test is
  // kept.
  request.Folder = Utf8ToWide(Folder("files"));
  if (request.Container.empty()) request.Container = FPath;
  return WideToUtf8(MakeContainer(request));
}

std::string TContainerFixture::MakeWithConfig(const std::string& config_xml, TContainerRequest request) {
  WriteText(Folder("config.xml"), config_xml);
  request.ConfigFile = Utf8ToWide(Folder("config.xml"));
  return Make(std::move(request));
}

std::string TContainerFixture::Folder(const std::string& name) const {
  return name.empty() ? FFolder : FFolder + "/" + name;
}

}  // namespace player_test
