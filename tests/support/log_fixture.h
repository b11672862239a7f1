// Test helper: a log writer on a private registry and a private folder, at
// a fixed clock (6 November 2015, 14:03:22), with logging on.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/text.h"
#include "support/log.h"
#include "tests/platform/win/registry_sandbox.h"

inline constexpr char16_t kLogKey[] = u"\\Software\\Quorvel\\Kestrova\\6\\Log";

class LogFixture : public ::testing::Test {
 protected:
  LogFixture() {
    char pattern[] = "/tmp/vlr_log_XXXXXX";
    Folder = ::mkdtemp(pattern);
  }
  ~LogFixture() override {
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }

  std::unique_ptr<TLog> MakeLog(bool enabled = true) {
    auto log = std::make_unique<TLog>(HKEY_CURRENT_USER, kLogKey, u"Test Program", u"");
    log->SetLogPath(Utf8ToWide(Folder));
    log->SetLoggingEnabled(enabled);
    return log;
  }
  std::string Path(const std::string& name) const { return Folder + "/" + name; }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }
  std::string Bytes(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The file's lines, split at CR LF (the bytes as written).
  std::vector<std::string> Lines(const std::string& name) const {
    const std::string all = Bytes(name);
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = all.find("\r\n", at)) != std::string::npos; at = end + 2) {
      lines.push_back(all.substr(at, end - at));
    }
    EXPECT_EQ(at, all.size()) << "the last line has no CR LF";
    return lines;
  }
  // The lines after the six lines of a new file's header.
  std::vector<std::string> Body(const std::string& name) const {
    std::vector<std::string> lines = Lines(name);
    EXPECT_GE(lines.size(), 6u);
    lines.erase(lines.begin(), lines.begin() + std::min<size_t>(6, lines.size()));
    return lines;
  }

  TRegistrySandbox Sandbox;
  TFakeClock Clock{0, EncodeDateTime(2015, 11, 6, 14, 3, 22, 0)};
  std::string Folder;
};
