// Reads arbitrary stored registry values as typed settings, scrambled or
// not, as the program does with settings a user or another version left in
// the registry; and unscrambles arbitrary texts. The input is: a choice byte
// (bits 0-2: text, integer, float, Boolean, string list, or a text again;
// bit 3: kept scrambled; bits 4-5: stored as text, double word, binary or
// not at all), then the stored data (UTF-16LE for a text). The accessor of a
// setting's own kind raises nothing; what it gives, written by the setting,
// reads back the same. Every text the scrambler takes (at most 62
// characters, codes 16 to 255) scrambles and unscrambles back to itself,
// an unscrambled one included.
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/win/registry_store.h"
#include "support/hk_reg.h"
#include "support/scrambler.h"
#include "tests/platform/win/registry_sandbox.h"

namespace hk_reg_fuzzer {

constexpr char16_t kKey[] = u"Software\\Vantor\\Fuzz";
constexpr char16_t kEntry[] = u"Setting";

enum TKind : uint8_t { kText, kInteger, kFloat, kBoolean, kList };

bool ScramblerTakes(WideStringView text) {
  if (text.size() > 62) return false;
  for (char16_t c : text) {
    if (c < 16 || c > 255) return false;
  }
  return true;
}

void CheckScrambler(const WideString& text) {
  const WideString plain = UnscrambleString(text);
  // The two-character check lets about one text in 1,296 through that was
  // not scrambled here; what it gives may hold codes the scrambler does not
  // take.
  if (!plain.empty() && plain != kScrambleErrorText && ScramblerTakes(plain)) {
    VLR_FUZZ_CHECK(UnscrambleString(ScrambleString(plain)) == plain);
  }
  if (ScramblerTakes(text)) VLR_FUZZ_CHECK(UnscrambleString(ScrambleString(text)) == text);
}

// Stores the input's value under the setting's entry (and a second list item).
void Store(uint8_t choice, const uint8_t* data, size_t size) {
  TRegValue value;
  switch (choice >> 4 & 3) {
    case 0:
      value.Type = TRegDataType::REG_SZ;
      value.Text = FuzzUtf16(data, size);
      break;
    case 1:
      value.Type = TRegDataType::REG_DWORD;
      std::memcpy(&value.Dword, data, std::min<size_t>(size, 4));
      break;
    case 2:
      value.Type = TRegDataType::REG_BINARY;
      value.Binary.assign(data, data + size);
      break;
    default: return;
  }
  RegistryStore::SetValue(HKEY_CURRENT_USER, kKey, kEntry, value);
  RegistryStore::SetValue(HKEY_CURRENT_USER, kKey, WideString(kEntry) + u"_1", value);
}

std::unique_ptr<THkReg> MakeSetting(TKind kind, bool scramble) {
  std::unique_ptr<THkReg> setting;
  switch (kind) {
    case kInteger: setting = std::make_unique<THkReg>(kKey, kEntry, int32_t{7}); break;
    case kFloat: setting = std::make_unique<THkReg>(kKey, kEntry, 1.5); break;
    case kBoolean: setting = std::make_unique<THkReg>(kKey, kEntry, true); break;
    case kList: setting = std::make_unique<THkReg>(kKey, kEntry, TStringList()); break;
    default: setting = std::make_unique<THkReg>(kKey, kEntry, u"default"); break;
  }
  setting->SetScramble(scramble);
  return setting;
}

// A scrambled setting keeps only texts the scrambler takes; garbage that got
// through the unscrambler's check is not one of them.
bool Storable(const WideString& text, bool scramble) { return !scramble || ScramblerTakes(text); }

bool SameFloat(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Reads the setting, writes what it read with a second setting and reads it
// with a third.
void RoundTrip(TKind kind, bool scramble) {
  std::unique_ptr<THkReg> read = MakeSetting(kind, scramble);
  std::unique_ptr<THkReg> writer = MakeSetting(kind, scramble);
  std::unique_ptr<THkReg> again = MakeSetting(kind, scramble);
  switch (kind) {
    case kInteger: {
      const int32_t value = read->GetAsInteger();
      writer->SetAsInteger(value);
      VLR_FUZZ_CHECK(again->GetAsInteger() == value);
      break;
    }
    case kFloat: {
      const double value = read->GetAsFloat();
      writer->SetAsFloat(value);
      VLR_FUZZ_CHECK(SameFloat(again->GetAsFloat(), value));
      VLR_FUZZ_CHECK(SameFloat(again->GetAsDateTime(), value));
      break;
    }
    case kBoolean: {
      const bool value = read->GetAsBoolean();
      writer->SetAsBoolean(!value);
      writer->SetAsBoolean(value);
      VLR_FUZZ_CHECK(again->GetAsBoolean() == value);
      break;
    }
    case kList: {
      TStringList value;
      const TStringList& stored = read->GetAsStringlist();
      for (int32_t i = 0; i < stored.Count(); ++i) value.Add(stored[i]);
      writer->SetAsStringlist(value);
      const TStringList& got = again->GetAsStringlist();
      VLR_FUZZ_CHECK(got.Count() == value.Count());
      for (int32_t i = 0; i < got.Count(); ++i) VLR_FUZZ_CHECK(got[i] == value[i] || !Storable(value[i], scramble));
      break;
    }
    default: {
      const WideString value = read->GetAsString();
      writer->SetAsString(value);
      VLR_FUZZ_CHECK(again->GetAsString() == value || !Storable(value, scramble));
      break;
    }
  }
}

void FuzzOne(const uint8_t* data, size_t size) {
  static TRegistrySandbox sandbox(MemoryFolderOrTmp());
  if (size < 1) return;
  CheckScrambler(FuzzUtf16(data + 1, size - 1));
  ::setenv("VLR_REGISTRY_DIR", sandbox.Folder().c_str(), 1);
  std::remove(sandbox.File(HKEY_CURRENT_USER).c_str());
  RegistryStore::CreateKey(HKEY_CURRENT_USER, kKey);
  const uint8_t choice = data[0];
  Store(choice, data + 1, size - 1);
  const auto kind = static_cast<TKind>(choice & 7);
  RoundTrip(kind > kList ? kText : kind, (choice & 8) != 0);
}

std::vector<uint8_t> Input(uint8_t choice, const std::vector<uint8_t>& stored) {
  std::vector<uint8_t> input = {choice};
  input.insert(input.end(), stored.begin(), stored.end());
  return input;
}

// Each kind as the setting itself stores it, a scrambled text, and a float
// stored as a text.
std::vector<TFuzzSeed> Seeds() {
  const double one_and_a_half = 1.5;
  const int32_t level = 256;
  const std::vector<uint8_t> float_bytes(reinterpret_cast<const uint8_t*>(&one_and_a_half),
                                         reinterpret_cast<const uint8_t*>(&one_and_a_half) + 8);
  const std::vector<uint8_t> dword_bytes(reinterpret_cast<const uint8_t*>(&level),
                                         reinterpret_cast<const uint8_t*>(&level) + 4);
  return {
      {"text", Input(kText, FuzzUtf16Bytes(u"Log folder \u00e4\u4e2d"))},
      {"text-scrambled", Input(kText | 8, FuzzUtf16Bytes(ScrambleString(u"secret-ish value")))},
      {"integer", Input(kInteger | 1 << 4, dword_bytes)},
      {"float", Input(kFloat | 2 << 4, float_bytes)},
      {"boolean", Input(kBoolean | 1 << 4, {1, 0, 0, 0})},
      {"list-scrambled", Input(kList | 8, FuzzUtf16Bytes(ScrambleString(u"first item")))},
      {"float-as-text", Input(kFloat, FuzzUtf16Bytes(u"1.5"))},
  };
}

}  // namespace hk_reg_fuzzer

VLR_FUZZ_TARGET(hk_reg, hk_reg_fuzzer::FuzzOne, hk_reg_fuzzer::Seeds)
