// Tokenizes an arbitrary date format and parses an arbitrary text with it, as
// TODATE(text, format) and TOSTRING(date, format) do with texts from SQL. The
// input is: the format's length in bytes (one byte), the format, 8 bytes of a
// date-time (a double, folded into years 1 to 9999), then the text; texts
// are UTF-8. ToDate may raise only EVLRException (an AMPM word expected) and
// EConvertError. TOString of the date-time must fit GetStringMaxSize (a
// TOSTRING result column is sized by it), and whatever ToDate makes of that
// text must be a finite date-time.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/foundation/vlr_date_formater.h"
#include "dbengine/foundation/vlr_exception.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace date_formater_fuzzer {

constexpr size_t kDateTimeSize = 8;
// 1 January 1 to 31 December 9999, in days since 30 December 1899.
constexpr double kFirstDay = -693593.0;
constexpr double kLastDay = 2958465.0;

double FoldedDateTime(const uint8_t* at) {
  double value;
  std::memcpy(&value, at, sizeof value);
  if (!std::isfinite(value)) return 0;
  const double span = kLastDay + 1 - kFirstDay;
  value = std::fmod(value - kFirstDay, span);
  if (value < 0) value += span;
  return std::min(kFirstDay + value, kLastDay + 0.999);
}

// True when the text parsed; an exception other than the two it may raise
// leaves the target.
bool TryToDate(const vlr::TDateFormater& formater, WideStringView text, TDateTime& value) {
  try {
    value = formater.ToDate(text);
    return true;
  } catch (const vlr::EVLRException&) {
  } catch (const EConvertError&) {
  }
  return false;
}

void FuzzOne(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const size_t format_size = std::min<size_t>(data[0], size - 1);
  const std::string_view format(reinterpret_cast<const char*>(data + 1), format_size);
  size_t pos = 1 + format_size;
  const double dt = size - pos >= kDateTimeSize ? FoldedDateTime(data + pos) : 0;
  pos = std::min(size, pos + kDateTimeSize);
  const std::string_view text(reinterpret_cast<const char*>(data + pos), size - pos);

  const vlr::TDateFormater formater(Utf8ToWide(format));
  TDateTime parsed;
  if (TryToDate(formater, Utf8ToWide(text), parsed)) VLR_FUZZ_CHECK(std::isfinite(parsed));

  const WideString written = formater.TOString(dt);
  VLR_FUZZ_CHECK(static_cast<int64_t>(written.size()) <= formater.GetStringMaxSize());
  if (TryToDate(formater, written, parsed)) VLR_FUZZ_CHECK(std::isfinite(parsed));
}

// Formats as SQL writes them, each with a text TOSTRING wrote with it.
std::vector<TFuzzSeed> Seeds() {
  static constexpr const char* kFormats[] = {
      "YYYY-MM-DD HH24:NN:SS.ZZZ", "DD.MM.YY", "Day, DD Month YYYY HH12:NN AMPM", "'Quarter' Q, RM DDD DY",
      "\"week\" DW D HH:N:S Z",
  };
  const double dt = 45291.5638310185;  // 2023-12-31 13:31:55.002
  std::vector<TFuzzSeed> seeds;
  for (size_t i = 0; i < std::size(kFormats); ++i) {
    const std::string format = kFormats[i];
    const std::string text = WideToUtf8(vlr::TDateFormater(Utf8ToWide(format)).TOString(dt));
    std::vector<uint8_t> input = {static_cast<uint8_t>(format.size())};
    input.insert(input.end(), format.begin(), format.end());
    const auto* raw = reinterpret_cast<const uint8_t*>(&dt);
    input.insert(input.end(), raw, raw + sizeof dt);
    input.insert(input.end(), text.begin(), text.end());
    seeds.push_back({"format-" + std::to_string(i), std::move(input)});
  }
  return seeds;
}

}  // namespace date_formater_fuzzer

VLR_FUZZ_TARGET(date_formater, date_formater_fuzzer::FuzzOne, date_formater_fuzzer::Seeds)
