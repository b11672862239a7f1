// Matches arbitrary texts against arbitrary LIKE patterns, ANSI and wide. The
// input is a flag byte (bit 0: case-insensitive), then the text and the
// pattern, split at the first byte 0x01 (no split: all text, empty pattern);
// the wide matcher gets both as UTF-8. The matchers raise nothing. Their
// case-sensitive answers must agree with a small model of the matching rules
// (over printable ASCII for the wide one, whose "%" test goes through the
// locale), and ignoring case may only add matches. The options' timeout is
// the point of the run: the time of one match stays bounded by the text's
// length times the pattern's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/foundation/vlr_like.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/text.h"

namespace like_fuzzer {

// The matching rules with a table of solved (text, pattern) positions.
template <class Char>
class TLikeModel {
 public:
  TLikeModel(std::basic_string_view<Char> s, std::basic_string_view<Char> p)
      : FS(s.substr(0, s.find(Char(0)))), FP(p.substr(0, p.find(Char(0)))),
        FSolved((FS.size() + 1) * (FP.size() + 1), kUnknown) {}

  bool Matches() { return Match(0, 0); }

 private:
  static constexpr uint8_t kUnknown = 2;

  bool Match(size_t i, size_t j) {
    uint8_t& solved = FSolved[i * (FP.size() + 1) + j];
    if (solved == kUnknown) solved = Solve(i, j) ? 1 : 0;
    return solved == 1;
  }
  bool Solve(size_t i, size_t j) {
    if (FP.size() - j == 1 && FP[j] == Char('%')) return true;
    if (i == FS.size()) return j == FP.size();
    if (j == FP.size()) return false;
    if (FP[j] == Char('%')) {
      for (size_t k = i; k < FS.size(); ++k) {
        if (Match(k, j + 1)) return true;
      }
      return false;
    }
    return (FP[j] == Char('_') || FP[j] == FS[i]) && Match(i + 1, j + 1);
  }

  std::basic_string_view<Char> FS;
  std::basic_string_view<Char> FP;
  std::vector<uint8_t> FSolved;
};

bool IsPrintableAscii(WideStringView text) {
  for (char16_t c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

void FuzzOne(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const bool case_insensitive = (data[0] & 1) != 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = rest.find('\x01');
  const std::string_view s = rest.substr(0, split);
  const std::string_view pattern = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);

  const bool ansi = vlr::LikeCompareAnsi(s, pattern, false);
  VLR_FUZZ_CHECK(ansi == TLikeModel<char>(s, pattern).Matches());
  if (case_insensitive) VLR_FUZZ_CHECK(!ansi || vlr::LikeCompareAnsi(s, pattern, true));

  const WideString ws = Utf8ToWide(s);
  const WideString wpattern = Utf8ToWide(pattern);
  const bool wide = vlr::LikeCompareWide(ws, wpattern, false);
  if (IsPrintableAscii(ws) && IsPrintableAscii(wpattern)) {
    VLR_FUZZ_CHECK(wide == TLikeModel<char16_t>(ws, wpattern).Matches());
  }
  if (case_insensitive) VLR_FUZZ_CHECK(!wide || vlr::LikeCompareWide(ws, wpattern, true));
}

// Texts and patterns as SQL writes them, and the slow shape: many "%" over a
// long text that almost matches.
std::vector<TFuzzSeed> Seeds() {
  struct TCase {
    const char* Name;
    bool CaseInsensitive;
    std::string Text;
    std::string Pattern;
  };
  const TCase cases[] = {
      {"prefix", false, "Kestrova File", "Kes%"},
      {"underscores-ci", true, "ABC-123", "a_c-%3"},
      {"inner-percents", false, "the quick brown fox", "%qu%b_o%x"},
      {"umlaut-ci", true, "\xc3\x84rger \xe4\xb8\xad", "%\xc3\xa4RGER%"},
      {"backtracking", false, std::string(200, 'a') + "b", "%a%a%a%a%a%a%a%a%c"},
  };
  std::vector<TFuzzSeed> seeds;
  for (const TCase& c : cases) {
    std::vector<uint8_t> input = {static_cast<uint8_t>(c.CaseInsensitive ? 1 : 0)};
    const std::string both = c.Text + '\x01' + c.Pattern;
    input.insert(input.end(), both.begin(), both.end());
    seeds.push_back({c.Name, std::move(input)});
  }
  return seeds;
}

}  // namespace like_fuzzer

VLR_FUZZ_TARGET(like, like_fuzzer::FuzzOne, like_fuzzer::Seeds)
