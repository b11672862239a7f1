// Feeds any UTF-16 text to the rewriting of a provider's statement. Input:
// the text in UTF-16LE. Checks: the rewriting raises exactly when the lexer
// does, with its code; otherwise the result lexes to the text's tokens, each
// "@" name "@" (and an "@" before a last token) becoming one bracketed name
// of that token's text, command for command.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/components/vlr_provider_statement.h"
#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/foundation/vlr_exception.h"
#include "fuzz/fuzz_target.h"
#include "tests/dbengine/expressions/vlr_lexer_test_util.h"

namespace provider_statement_fuzzer {

using vlr::TToken;

bool IsNameQuote(const TToken& token) { return token.TokenType == vlr::tktString && token.Text == u"@"; }

// The tokens the rewriting must give for one command of the text.
std::vector<TToken> Expected(const std::vector<TToken>& tokens) {
  std::vector<TToken> expected;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (IsNameQuote(tokens[i]) && i + 1 < tokens.size()) {
      TToken name;
      name.TokenType = vlr::tktBracketedString;
      name.Text = tokens[++i].Text;
      expected.push_back(name);
      if (i + 1 < tokens.size() && IsNameQuote(tokens[i + 1])) ++i;
    } else {
      expected.push_back(tokens[i]);
    }
  }
  return expected;
}

void FuzzOne(const uint8_t* data, size_t size) {
  const WideString text = FuzzUtf16(data, size);
  const vlr::lexer_test::TLexed lexed = vlr::lexer_test::LexScript(text);
  WideString translated;
  try {
    translated = vlr::TranslateProviderStatement(text);
  } catch (const vlr::EVLRException& e) {
    VLR_FUZZ_CHECK(e.NativeError() == lexed.ErrorCode);
    return;
  }
  VLR_FUZZ_CHECK(lexed.ErrorCode == 0);
  const vlr::lexer_test::TLexed again = vlr::lexer_test::LexScript(translated);
  VLR_FUZZ_CHECK(again.ErrorCode == 0);
  VLR_FUZZ_CHECK(again.Commands.size() == lexed.Commands.size());
  for (size_t c = 0; c < lexed.Commands.size(); ++c) {
    const std::vector<TToken> want = Expected(lexed.Commands[c]);
    const std::vector<TToken>& got = again.Commands[c];
    VLR_FUZZ_CHECK(want.size() == got.size());
    for (size_t t = 0; t < want.size(); ++t) {
      VLR_FUZZ_CHECK(want[t].TokenType == got[t].TokenType);
      VLR_FUZZ_CHECK(want[t].Text == got[t].Text);
    }
  }
}

TFuzzSeed Seed(const std::string& name, WideStringView text) { return {name, FuzzUtf16Bytes(text)}; }

std::vector<TFuzzSeed> Seeds() {
  return {
      Seed("delete", u"delete from @ T @ where @ A @ is null"),
      Seed("names", u"select @ a]b @, [c]]d], `e f`, @ 'g h' @ from @ x @ ; update @ t @ set @ v @ = :p"),
      Seed("quotes", u"insert into t values ('it''s', \"say \"\"hi\"\"\", :'my name', 0x1F, 1.5e-3)"),
      Seed("unclosed", u"select @ a from t where b = @"),
      Seed("error", u"select 'open"),
  };
}

}  // namespace provider_statement_fuzzer

VLR_FUZZ_TARGET(provider_statement, provider_statement_fuzzer::FuzzOne, provider_statement_fuzzer::Seeds)
