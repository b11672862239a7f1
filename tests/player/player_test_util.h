// What the player's tests share: the engine for a test's scope, a folder,
// containers made by make-container's library from files written there, and
// the log lines the routines write. Byte patterns and BLOB reads are the
// dataset tests' (vlr_data_set_test_util.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/rtl/types.h"
#include "support/log_calls.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tests/dbengine/components/vlr_data_set_test_util.h"
#include "tools/make-container/container_maker.h"

namespace player_test {

using Bytes = std::vector<uint8_t>;
using vlr::data_set_test::Pattern;
using vlr::data_set_test::ReadBlob;
using vlr::data_set_test::ReadStream;
using vlr::data_set_test::WriteBlob;

// The entry ID of a file name written with "/": "\" between folders.
WideString EntryId(const std::string& name);
void WriteFile(const std::string& path, const Bytes& bytes);
void WriteText(const std::string& path, const std::string& text);
Bytes ReadFile(const std::string& path);
// The file's bytes as text; "" when it cannot be read.
std::string ReadText(const std::string& path);

// Records the lines the routines log while it lives (type and text).
class TLogRecorder : public TLogTarget {
 public:
  TLogRecorder();
  ~TLogRecorder() override;
  void Log(int32_t log_type, const WideString& text) override;
  void ErrorOut(bool show, int32_t error_class, const WideString& output, const WideString& code) override;
  std::vector<std::string> Lines() const;
  bool Contains(const std::string& line) const;
  // A line that starts so (a line "with the exception" adds its message).
  bool HasLineStarting(const std::string& start) const;
  void Clear();

 private:
  TLogTarget* FPrevious;
  std::vector<std::pair<int32_t, std::string>> FLines;
};

// The content passwords the video tests hand over; the program-wide log
// check looks for them in every line.
inline const char16_t kVideoPassword[] = u"Geheim \u00c4\u00d6\u00dc 123";
inline const char kVideoAnsiPassword[] = "Geheim 123";

inline const char kConfigXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Brisquet><Default><Productname>Sample</Productname>"
    "</Default></Brisquet>\n";

// A folder of entries, a container made from it.
class TContainerFixture {
 public:
  TContainerFixture();
  ~TContainerFixture();
  TContainerFixture(const TContainerFixture&) = delete;
  TContainerFixture& operator=(const TContainerFixture&) = delete;
  // Writes the files (names with "/" between folders) below files/.
  void AddFiles(const std::map<std::string, Bytes>& files);
  // Makes the container at Path(); "" when made.
  std::string Make(TContainerRequest request = {});
  // The same with the configuration XML written to config.xml beside files/.
  std::string MakeWithConfig(const std::string& config_xml, TContainerRequest request = {});
  const WideString& Path() const { return FPath; }
  std::string Folder(const std::string& name = "") const;

 private:
  vlr::components_test::TEngineScope FEngine;
  std::string FFolder;
  WideString FPath;
};

}  // namespace player_test
