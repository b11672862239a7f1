// The test agent as a test drives it. The agent is a real program
// (player_agent_main.cpp) that stands in for the programs the player starts:
// an extracted program, the opener, the PDF reader, the video player, an
// Office application. Its arguments are what it is tested on, so it is
// driven through its environment, which it inherits from the test:
//
//   VLR_AGENT_RECORD  a folder: the agent writes "<pid>.rec" there (below)
//   VLR_AGENT_ENV     names of variables to record, separated by ","
//   VLR_AGENT_MODE    "record" (the default) or "video"
//   VLR_AGENT_VIDEO   the video player's behaviour: "normal" (the default),
//                     "nopipe" (never serves), "close" (closes before its
//                     key), "malformed" (a blob of the wrong type),
//                     "oversize" (a message above 1,048,576 bytes), "die"
//                     (ends at once with code 3, serving nothing)
//   VLR_AGENT_KEY_BITS the video player's RSA key size (2048)
//   VLR_AGENT_CUE     a file: when its work is done the agent waits until
//                     the file exists and ends with the code written in it
//                     (at most two minutes); without it the agent ends at once
//   VLR_AGENT_EXIT    the code to end with when there is no cue (0)
//
// The agent holds a shared flock on its own executable while it runs (a
// running program's file is in use), and writes its record once, before it
// waits for its cue: the video player after its exchange.
//
// Record lines: "pid <n>", "exe <path>", "cwd <folder>", "arg <argument>"
// per argument, "env <name>=<value>" per chosen variable that is set, and
// for the video player "video <event>" lines and "password-sha256 <hex>"
// (the digest of the UTF-16LE password it received, never the password).
// In values "\" is written "\\" and a line break "\n".
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <openssl/evp.h>

// The agent program, as built.
inline std::string AgentProgram() { return VLR_PLAYER_AGENT; }

// The agent's bytes, read once and kept for the process, so that a test can
// register them as a resource the player writes out and starts (the PDF
// reader, the video player).
inline const std::vector<uint8_t>& AgentImage() {
  static const std::vector<uint8_t> image = [] {
    std::ifstream in(AgentProgram(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return image;
}

struct TAgentRecord {
  uint32_t Pid = 0;
  std::string Exe;
  std::string Cwd;
  std::vector<std::string> Args;
  std::map<std::string, std::string> Env;
  std::vector<std::string> Video;
  std::string PasswordSha256;
};

// What the video player records for a password it received: the SHA-256 of
// its UTF-16LE bytes in lower-case hex.
inline std::string AgentPasswordSha256(std::u16string_view password) {
  std::vector<uint8_t> bytes;
  for (char16_t c : password) bytes.insert(bytes.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)});
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < size; ++i) hex += {kHex[digest[i] >> 4], kHex[digest[i] & 15]};
  return hex;
}

inline std::string UnescapeAgentValue(const std::string& text) {
  std::string value;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      value += text[i + 1] == 'n' ? '\n' : text[i + 1];
      ++i;
    } else {
      value += text[i];
    }
  }
  return value;
}

inline bool ReadAgentRecord(const std::string& file, TAgentRecord& record) {
  std::ifstream in(file);
  if (!in) return false;
  record = TAgentRecord();
  std::string line;
  while (std::getline(in, line)) {
    const size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    const std::string value = blank == std::string::npos ? "" : UnescapeAgentValue(line.substr(blank + 1));
    if (key == "pid") record.Pid = static_cast<uint32_t>(std::stoul(value));
    if (key == "exe") record.Exe = value;
    if (key == "cwd") record.Cwd = value;
    if (key == "arg") record.Args.push_back(value);
    if (key == "video") record.Video.push_back(value);
    if (key == "password-sha256") record.PasswordSha256 = value;
    if (key == "env") {
      const size_t equals = value.find('=');
      record.Env[value.substr(0, equals)] = value.substr(equals + 1);
    }
  }
  return true;
}

// The records in the folder (real time, at most timeout): the record of
// the process pid, or with pid 0 the only one there.
inline bool WaitForAgentRecord(const std::string& folder, uint32_t pid, TAgentRecord& record,
                               std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
      if (entry.path().extension() == ".rec") found.push_back(entry.path().string());
    }
    if (pid != 0) {
      const std::string mine = folder + "/" + std::to_string(pid) + ".rec";
      if (std::filesystem::exists(mine)) return ReadAgentRecord(mine, record);
    } else if (found.size() == 1) {
      return ReadAgentRecord(found[0], record);
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A private folder for records and cues, and the agent's variables set for
// the scope's lifetime (those it set are removed again).
class TAgentScope {
 public:
  TAgentScope() {
    char pattern[] = "/tmp/vlr_agent_XXXXXX";
    FFolder = ::mkdtemp(pattern);
    Set("VLR_AGENT_RECORD", FFolder);
  }
  ~TAgentScope() {
    for (const std::string& name : FSet) ::unsetenv(name.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }
  TAgentScope(const TAgentScope&) = delete;
  TAgentScope& operator=(const TAgentScope&) = delete;

  void Set(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
    FSet.push_back(name);
  }
  const std::string& Folder() const { return FFolder; }
  // Makes agents wait for the cue file; Cue lets them end with the code.
  std::string UseCue() {
    const std::string cue = FFolder + "/cue";
    Set("VLR_AGENT_CUE", cue);
    return cue;
  }
  void Cue(int code) {
    const std::string cue = FFolder + "/cue";
    { std::ofstream(cue + ".tmp") << code; }
    std::filesystem::rename(cue + ".tmp", cue);
  }
  bool WaitForRecord(uint32_t pid, TAgentRecord& record) { return WaitForAgentRecord(FFolder, pid, record); }

 private:
  std::string FFolder;
  std::vector<std::string> FSet;
};
