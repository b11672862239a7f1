// Decodes arbitrary debug-ticket tokens under arbitrary keys, as the log
// writer does with the token a user puts in its settings. The input is: the
// salt length (byte, modulo 16), the key's length (byte), the key, then the
// token; texts are UTF-8. Decoding raises nothing and gives 0 or a valid
// date-time. A date-time it gave must come back from a token the encoder
// makes of it under the same key (to the millisecond).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/text.h"
#include "support/date_time_token.h"

namespace date_time_token_fuzzer {

constexpr double kMillisecond = 1.0 / 86400000;

void FuzzOne(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const int32_t salt_length = data[0] % 16;
  const size_t key_size = std::min<size_t>(data[1], size - 2);
  const WideString key = Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data + 2), key_size));
  const WideString token =
      Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data + 2 + key_size), size - 2 - key_size));
  const TDateTime value = DecodeDateTimeText(token, key, salt_length);
  VLR_FUZZ_CHECK(std::isfinite(value));
  if (value == 0) return;
  const TDateTime again = DecodeDateTimeText(EncodeDateTimeText(key, salt_length, value), key, salt_length);
  VLR_FUZZ_CHECK(std::fabs(again - value) < kMillisecond / 2);
}

// Tokens the encoder made: with and without salt, a key with other
// characters than digits, and a date-time before 1900.
std::vector<TFuzzSeed> Seeds() {
  struct TCase {
    const char* Name;
    int32_t SaltLength;
    std::string Key;
    TDateTime Value;
  };
  const TCase cases[] = {
      {"salted", 5, "Debug-Key 2015", EncodeDateTime(2015, 11, 6, 14, 3, 22, 17)},
      {"unsalted", 0, "k", EncodeDateTime(2030, 1, 31, 23, 59, 59, 999)},
      {"early", 3, "\xc3\xa4 key 7", EncodeDateTime(1850, 6, 1, 12, 30, 0, 500)},
  };
  std::vector<TFuzzSeed> seeds;
  for (const TCase& c : cases) {
    const std::string token = WideToUtf8(EncodeDateTimeText(Utf8ToWide(c.Key), c.SaltLength, c.Value));
    std::vector<uint8_t> input = {static_cast<uint8_t>(c.SaltLength), static_cast<uint8_t>(c.Key.size())};
    input.insert(input.end(), c.Key.begin(), c.Key.end());
    input.insert(input.end(), token.begin(), token.end());
    seeds.push_back({c.Name, std::move(input)});
  }
  return seeds;
}

}  // namespace date_time_token_fuzzer

VLR_FUZZ_TARGET(date_time_token, date_time_token_fuzzer::FuzzOne, date_time_token_fuzzer::Seeds)
