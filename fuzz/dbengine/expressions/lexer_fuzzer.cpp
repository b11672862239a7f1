// Feeds any UTF-16 text to the SQL lexer, with and without a parameter list,
// and reads every command. Input: byte 0 holds flags (bit 0: a parameter
// list; bits 1 to 7: which commands a source capture starts before, by
// command number mod 7, every second one ending after its command); the rest
// is the script in UTF-16LE. Checks: positions and captures lie inside the
// text, keywords are what their text says, parameter values are the list's,
// only the lexer's own errors (30059 to 30062) are raised, and
// ConvertQuestionMarkParams gives the same tokens with each "?" named.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/foundation/vlr_constants.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/foundation/vlr_utils.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/expressions/vlr_lexer_test_util.h"

namespace lexer_fuzzer {

using vlr::TToken;

const vlr::TVLRSQLParams& Params() {
  static vlr::TMemoryManagerUsage usage;
  static vlr::TVLRSQLParams params;
  if (params.Count() == 0) {
    vlr::TVLRSQLParam* number = params.AddCreated();
    number->SetName(u"P1");
    number->SetAsInteger(42);
    vlr::TVLRSQLParam* text = params.AddCreated();
    text->SetName(u"my name");
    text->SetAsWideString(u"text");
    params.AddCreated()->SetName(u"VLR_MS_Param0");  // a null
  }
  return params;
}

struct TTextBounds {
  int32_t Lines;
  int32_t Columns;  // a command's columns count from its own start
  bool Holds(int32_t line, int32_t column) const {
    return line >= 1 && line <= Lines && column >= 1 && column <= Columns;
  }
};

void CheckToken(const TToken& token, const TTextBounds& bounds, const vlr::TVLRSQLParams* params) {
  VLR_FUZZ_CHECK(token.TokenType != vlr::tktNone);
  VLR_FUZZ_CHECK(bounds.Holds(token.LineNum, token.ColumnNum));
  if (token.TokenType == vlr::tktReservedWord) {
    VLR_FUZZ_CHECK(token.ReservedWord < vlr::rwNone);
    VLR_FUZZ_CHECK(vlr::UpperCaseWide(token.Text) == vlr::GetReservedWordText(token.ReservedWord));
  } else {
    VLR_FUZZ_CHECK(token.ReservedWord == vlr::rwNone);
  }
  if (token.TokenType != vlr::tktParameter || params == nullptr) {
    VLR_FUZZ_CHECK(token.ParamValue == nullptr);
    return;
  }
  VLR_FUZZ_CHECK(token.ParamValue != nullptr);
  const vlr::TVLRSQLParam* param = params->GetParamByName(token.Text);
  VLR_FUZZ_CHECK(token.ParamValue->IsNull() == (param == nullptr || param->IsNull()));
}

// The position every lexer message ends with.
void CheckErrorPosition(const vlr::EVLRException& e, const TTextBounds& bounds) {
  const std::string message = U8(e.Message());
  const size_t at = message.rfind(" at line ");
  VLR_FUZZ_CHECK(at != std::string::npos);
  int line = 0;
  int column = 0;
  VLR_FUZZ_CHECK(std::sscanf(message.c_str() + at, " at line %d, column %d", &line, &column) == 2);
  VLR_FUZZ_CHECK(bounds.Holds(line, column));
}

void ReadScript(const WideString& text, uint8_t flags, const vlr::TVLRSQLParams* params) {
  TTextBounds bounds{1, static_cast<int32_t>(text.size()) + 1};
  for (char16_t c : text) bounds.Lines += c == u'\n';
  vlr::TVLRLexer lexer(text, params);
  try {
    for (int32_t command = 0;; ++command) {
      const bool capture = (flags >> (1 + command % 7) & 1) != 0;
      if (capture) lexer.StartSaveScript();
      if (!lexer.GetNextCommand()) break;
      for (const TToken& token : lexer.CurrentCommand().Tokens) CheckToken(token, bounds, params);
      if (capture && command % 2 == 1) VLR_FUZZ_CHECK(text.find(lexer.StopSaveScript(true)) != WideString::npos);
    }
    VLR_FUZZ_CHECK(text.find(lexer.StopSaveScript(true)) != WideString::npos);
  } catch (const vlr::EVLRException& e) {
    VLR_FUZZ_CHECK(e.NativeError() >= 30059 && e.NativeError() <= 30062);
    CheckErrorPosition(e, bounds);
  }
}

void CheckQuestionMarks(const WideString& text) {
  const vlr::lexer_test::TLexed lexed = vlr::lexer_test::LexScript(text);
  WideString converted;
  try {
    converted = vlr::ConvertQuestionMarkParams(text);
  } catch (const vlr::EVLRException& e) {
    VLR_FUZZ_CHECK(e.NativeError() == lexed.ErrorCode);
    return;
  }
  VLR_FUZZ_CHECK(lexed.ErrorCode == 0);
  bool has_question_mark = false;
  for (const auto& command : lexed.Commands) {
    for (const TToken& token : command) has_question_mark |= token.TokenType == vlr::tktString && token.Text == u"?";
  }
  if (!has_question_mark) {
    VLR_FUZZ_CHECK(converted == text);
    return;
  }
  VLR_FUZZ_CHECK(vlr::lexer_test::KeepsTokens(lexed, vlr::lexer_test::LexScript(converted)));
}

void FuzzOne(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const vlr::TVLRSQLParams& params = Params();
  const WideString text = FuzzUtf16(data + 1, size - 1);
  ReadScript(text, data[0], (data[0] & 1) != 0 ? &params : nullptr);
  CheckQuestionMarks(text);
}

TFuzzSeed Seed(const std::string& name, uint8_t flags, WideStringView script) {
  std::vector<uint8_t> bytes{flags};
  const std::vector<uint8_t> text = FuzzUtf16Bytes(script);
  bytes.insert(bytes.end(), text.begin(), text.end());
  return {name, bytes};
}

// Scripts of the dialect's lexical forms, some with errors.
std::vector<TFuzzSeed> Seeds() {
  return {
      Seed("select", 0x00, u"SELECT a, b.c FROM [t]]1] WHERE x<5 AND y >= 'it''s' -- note\n;"),
      Seed("parameters", 0x01, u"UPDATE t SET a = :p1, b = : 'my name', c = :\"x\" WHERE d = ?; DELETE FROM t WHERE e = ?"),
      Seed("numbers", 0x00, u"SELECT $FF, 0x1e, 1.5e-3, .5, 12abc, $FFFFFFFFFFFFFFFF FROM t"),
      Seed("routine", 0xFE,
           u"CREATE FUNCTION f(a INTEGER) RETURNS INTEGER\r\nBEGIN\r\n  VAR x := a * 2;\r\n  RESULT := x;\r\nEND;\r\n"
           u"SELECT f(1);;/* block\ncomment */ SELECT `q``x`"),
      Seed("operators", 0x03, u"a != b <> c || d && e << f >> g == h ! ~ i; ; (j; k)"),
      Seed("errors", 0x00, u"SELECT (1; SELECT 0x; SELECT 'open"),
  };
}

}  // namespace lexer_fuzzer

VLR_FUZZ_TARGET(lexer, lexer_fuzzer::FuzzOne, lexer_fuzzer::Seeds)
