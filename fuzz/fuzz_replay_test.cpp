// Replays the fuzz targets of one source folder in the normal test run, so
// that CI guards them without running a fuzzer. Compiled once and linked into
// every test program whose folder has *_fuzzer.cpp files, beside them
// (vlr_add_fuzz_replay); kFuzzTargetFolder, written for each program, is
// fuzz/<folder>.
//
// For every target: the inputs its seed writer builds now, every checked-in
// corpus file (fuzz/<folder>/corpus/<name>/) and every saved crash
// (fuzz/<folder>/crashes/<name>/). With VLR_FUZZ_WRITE_SEEDS set, the seeds
// are also written to the corpus folder, which is how the checked-in seed
// corpus is made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/rtl/exception.h"

#if defined(__SANITIZE_ADDRESS__)
#define VLR_REPLAY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VLR_REPLAY_SANITIZED 1
#endif
#endif
#ifdef VLR_REPLAY_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

namespace fs = std::filesystem;

const fs::path kFuzzFolder = kFuzzTargetFolder;

// The input being replayed, named on standard error when the process dies on
// it (a failed check, a sanitizer report), since no test output follows.
char gCurrentInput[1024];

void NameCurrentInput() {
  if (gCurrentInput[0] == '\0') return;
  static constexpr char kLead[] = "\nfuzz replay died on input: ";
  [[maybe_unused]] ssize_t n = write(STDERR_FILENO, kLead, sizeof(kLead) - 1);
  n = write(STDERR_FILENO, gCurrentInput, std::strlen(gCurrentInput));
  n = write(STDERR_FILENO, "\n", 1);
}

extern "C" void OnAbort(int) {
  NameCurrentInput();
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

void InstallDeathReports() {
  static const bool installed = [] {
    std::signal(SIGABRT, OnAbort);
#ifdef VLR_REPLAY_SANITIZED
    __sanitizer_set_death_callback(NameCurrentInput);
#endif
    return true;
  }();
  static_cast<void>(installed);
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Regular files of a folder by name; none when it does not exist.
std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Runs one input; an exception that leaves the target is a finding.
void Replay(const TFuzzTarget& target, const std::string& label, const std::vector<uint8_t>& bytes) {
  SCOPED_TRACE(label);
  std::snprintf(gCurrentInput, sizeof(gCurrentInput), "%s: %s", target.Name, label.c_str());
  try {
    target.Entry(bytes.data(), bytes.size());
  } catch (const Exception& e) {
    ADD_FAILURE() << "the reader raised " << e.ClassName() << ": " << e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the reader raised a foreign exception: " << e.what();
  }
  gCurrentInput[0] = '\0';
}

std::vector<std::string> TargetNames() {
  std::vector<std::string> names;
  for (const TFuzzTarget& target : FuzzTargets()) names.emplace_back(target.Name);
  return names;
}

const TFuzzTarget& FindTarget(const std::string& name) {
  const auto& targets = FuzzTargets();
  return *std::find_if(targets.begin(), targets.end(), [&](const TFuzzTarget& t) { return name == t.Name; });
}

TEST(FuzzTargets, EveryTargetSourceRegistersItsTarget) {
  std::set<std::string> sources;
  for (const fs::path& file : FilesIn(kFuzzFolder)) {
    const std::string stem = file.stem().string();
    if (file.extension() == ".cpp" && stem.ends_with("_fuzzer")) sources.insert(stem.substr(0, stem.size() - 7));
  }
  const std::vector<std::string> names = TargetNames();
  EXPECT_EQ(sources, std::set<std::string>(names.begin(), names.end()))
      << "each <name>_fuzzer.cpp ends with VLR_FUZZ_TARGET(<name>, ...)";
}

class FuzzReplay : public testing::TestWithParam<std::string> {};

TEST_P(FuzzReplay, SeedsCorpusAndCrashesRunClean) {
  InstallDeathReports();
  const TFuzzTarget& target = FindTarget(GetParam());
  const fs::path corpus = kFuzzFolder / "corpus" / target.Name;

  const std::vector<TFuzzSeed> seeds = target.Seeds();
  EXPECT_FALSE(seeds.empty()) << "the target builds no seeds";
  if (std::getenv("VLR_FUZZ_WRITE_SEEDS") != nullptr) {
    fs::create_directories(corpus);
    for (const TFuzzSeed& seed : seeds) WriteFile(corpus / seed.Name, seed.Bytes);
  }
  for (const TFuzzSeed& seed : seeds) Replay(target, "seed " + seed.Name, seed.Bytes);

  const std::vector<fs::path> corpus_files = FilesIn(corpus);
  EXPECT_FALSE(corpus_files.empty()) << "no checked-in seed corpus in " << corpus;
  for (const fs::path& file : corpus_files) Replay(target, file.string(), ReadFile(file));
  for (const fs::path& file : FilesIn(kFuzzFolder / "crashes" / target.Name)) {
    Replay(target, file.string(), ReadFile(file));
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(TargetNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
