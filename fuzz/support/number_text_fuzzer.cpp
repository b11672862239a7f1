// Feeds arbitrary texts to the number and text helpers that parse, as the
// support layer does with texts from settings, command lines and files. The
// input is: the length of a second text (byte), that text (markers and
// separators), then the main text; texts are UTF-8. Hex4TextToStr and
// StrToFloatDot may raise only EConvertError; the rest raises nothing.
// Where a writer exists its text reads back: hexadecimal groups give the
// same characters, a number's text the same number, base-62 digits the
// same value; a text found between markers is a part of the text.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"
#include "support/number_helpers.h"
#include "support/text_helpers.h"

namespace number_text_fuzzer {

void CheckHex4(const WideString& text) {
  try {
    const WideString decoded = Hex4TextToStr(text);
    VLR_FUZZ_CHECK(decoded.size() == (text.size() + 3) / 4);
    VLR_FUZZ_CHECK(Hex4TextToStr(StrToHex4Text(decoded)) == decoded);
  } catch (const EConvertError&) {
  }
}

void CheckFloat(const WideString& text) {
  long double value;
  try {
    value = StrToFloatDot(text);
  } catch (const EConvertError&) {
    return;
  }
  if (!std::isfinite(value)) return;
  // The written text has 15 significant digits: reading it again is exact.
  const WideString written = FloatToStrDot(value);
  VLR_FUZZ_CHECK(FloatToStrDot(StrToFloatDot(written)) == written);
}

void CheckBase62(const WideString& text) {
  const int64_t value = Base62ToInt(text);
  const WideString digits = KeepBase62Digits(text);
  if (digits == text && !text.empty()) {
    const WideStringView last = WideStringView(text).substr(text.size() - std::min<size_t>(text.size(), 6));
    VLR_FUZZ_CHECK(value >= 0 && Base62ToInt(IntToBase62(value, static_cast<int32_t>(last.size()))) == value);
  }
}

void CheckMarkers(const WideString& text, const WideString& marker) {
  TStringList parts;
  TStringList tags;
  SplitTagged(text, marker, parts, tags);
  size_t length = 0;
  for (int32_t i = 0; i < parts.Count(); ++i) length += parts[i].size();
  for (int32_t i = 0; i < tags.Count(); ++i) length += tags[i].size();
  VLR_FUZZ_CHECK(length <= text.size());

  const WideString between = TextBetween(text, marker, marker);
  if (!between.empty()) VLR_FUZZ_CHECK(text.find(marker + between + marker) != WideString::npos);
  const WideString tag = TextBetween(text, u"<", marker);
  if (!tag.empty()) VLR_FUZZ_CHECK(text.find(tag) != WideString::npos);
}

void FuzzOne(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const size_t marker_size = std::min<size_t>(data[0], size - 1);
  const WideString marker = Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data + 1), marker_size));
  const WideString text =
      Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data + 1 + marker_size), size - 1 - marker_size));
  CheckHex4(text);
  CheckFloat(text);
  CheckBase62(text);
  CheckMarkers(text, marker);
}

std::vector<uint8_t> Input(std::string_view marker, std::string_view text) {
  std::vector<uint8_t> input = {static_cast<uint8_t>(marker.size())};
  input.insert(input.end(), marker.begin(), marker.end());
  input.insert(input.end(), text.begin(), text.end());
  return input;
}

// What the writers make, and texts as users write them.
std::vector<TFuzzSeed> Seeds() {
  return {
      {"hex4", Input("", WideToUtf8(StrToHex4Text(u"Kestrova \u00e4\u4e2d")))},
      {"float", Input("", WideToUtf8(FloatToStrDot(-1234.5678e-3L)))},
      {"float-thousands", Input("", "1,234,567.25")},
      {"base62", Input("", WideToUtf8(IntToBase62(987654321, 6)))},
      {"tagged", Input("|", "part one|tag one|part two|tag two|rest")},
      {"between", Input("#", "<name#value#tail")},
  };
}

}  // namespace number_text_fuzzer

VLR_FUZZ_TARGET(number_text, number_text_fuzzer::FuzzOne, number_text_fuzzer::Seeds)
