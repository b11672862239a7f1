#include "dbengine/expressions/vlr_lexer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_crc.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/foundation/vlr_utils.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/expressions/vlr_lexer_test_util.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using lexer_test::LexScript;
using lexer_test::Render;

// A script, and either its tokens ("kind:text@line.column", commands joined
// by " ; ") or the error it raises with the message's position.
struct TLexCase {
  const char16_t* Script;
  const char* Tokens;
  int32_t Code = 0;
  const char* Message = "";
};

const TLexCase kLexCases[] = {
    // Commands: one ";" outside parentheses ends one; empty ones are skipped;
    // columns start again at 1 in every command, lines run on.
    {u"select 1; select 2", "R(SELECT):select@1.1 I:1@1.8 ; R(SELECT):select@1.2 I:2@1.9"},
    {u"a;;b", "W:a@1.1 ; W:b@1.1"},
    {u";a", "W:a@1.1"},
    {u" ; ;\n;", ""},
    {u"a;\nb", "W:a@1.1 ; W:b@2.1"},
    {u"(a;b)", "(:(@1.1 W:a@1.2 W:b@1.4 ):)@1.5"},
    // Keywords by their upper-cased text; quoted, a keyword is a name.
    {u"abs(x)", "R(ABS):abs@1.1 (:(@1.4 W:x@1.5 ):)@1.6"},
    {u"absolute SeLeCt", "R(ABSOLUTE):absolute@1.1 R(SELECT):SeLeCt@1.10"},
    {u"[abs] 'abs' `abs`", "B:abs@1.1 Q:abs@1.7 BQ:abs@1.13"},
    {u"END-EXEC", "R(END):END@1.1 W:-@1.4 R(EXEC):EXEC@1.5"},
    // Letters outside ASCII upper-case into a keyword too; a word longer than
    // every keyword is none.
    {u"\u017Felect \u0131nt", "R(SELECT):\u017Felect@1.1 R(INT):\u0131nt@1.8"},
    {u"blobCompressionAlgorithm blobcompressionalgorithms",
     "R(BLOBCOMPRESSIONALGORITHM):blobCompressionAlgorithm@1.1 W:blobcompressionalgorithms@1.26"},
    // Quoted forms: a doubled closing character is one.
    {u"'it''s' \"a\"\"b\"", "Q:it's@1.1 Q:a\"b@1.9"},
    {u"[a]]b] `c``d`", "B:a]b@1.1 BQ:c`d@1.8"},
    {u"'a\nb' x", "Q:a\nb@1.1 W:x@2.4"},
    {u"'' x", "Q:@1.1 W:x@1.4"},
    // Numbers.
    {u"$FF 0xff", "I:255@1.1 I:255@1.5"},
    {u"$1E 0x1e", "F:30@1.1 F:30@1.5"},
    {u"1.5e3 .5 1e-5 1.2.3", "F:1.5e3@1.1 F:.5@1.7 F:1e-5@1.10 F:1.2.3@1.15"},
    {u"12abc", "I:12abc@1.1"},
    {u"5-3 a-b a+1", "I:5@1.1 W:-@1.2 I:3@1.3 W:a@1.5 W:-@1.6 W:b@1.7 W:a@1.9 W:+@1.10 I:1@1.11"},
    {u"$FFFFFFFFFFFFFFFF 0x0000000000000000001", "I:-1@1.1 I:1@1.19"},
    {u"12g", "", 30062, "Invalid numeric symbol 'g' at line 1, column 3"},
    {u"0X1F", "", 30062, "Invalid numeric symbol 'X' at line 1, column 2"},
    {u"1 'a' 12\n  7!", "", 30062, "Invalid numeric symbol '!' at line 2, column 4"},
    // "x" only after a lone leading "0"; hexadecimal digits only, at most 64
    // bits, at least one.
    {u"12x5", "", 30062, "Invalid numeric symbol 'x' at line 1, column 3"},
    {u"00x1", "", 30062, "Invalid numeric symbol 'x' at line 1, column 3"},
    {u"$1x", "", 30062, "Invalid numeric symbol 'x' at line 1, column 3"},
    {u"0x1x", "", 30062, "Invalid numeric symbol 'x' at line 1, column 4"},
    {u"$1.5", "", 30062, "Invalid numeric symbol '.' at line 1, column 3"},
    {u"0x1E+5", "", 30062, "Invalid numeric symbol '+' at line 1, column 5"},
    {u"a 0x", "", 30062, "Invalid numeric symbol 'x' at line 1, column 4"},
    {u"$)", "", 30062, "Invalid numeric symbol '$' at line 1, column 1"},
    {u"$10000000000000000", "", 30062, "Invalid numeric symbol '0' at line 1, column 18"},
    // Parameters and the assignment.
    {u"a := 5", "W:a@1.1 A::=@1.3 I:5@1.6"},
    {u"x:=1", "W:x@1.1 A::=@1.2 I:1@1.4"},
    {u":p1 : p2 :\"my name\" :'q''r' :`s`", "P:p1@1.1 P:p2@1.5 P:my name@1.10 P:q'r@1.21 P:s@1.29"},
    {u"a :", "W:a@1.1 W::@1.3"},
    {u":p.c", "P:p@1.1 .:.@1.3 W:c@1.4"},
    // Operators end with their operator; "&&" and "!" inside a word belong
    // to the word.
    {u"a != b", "W:a@1.1 W:!=@1.3 W:b@1.6"},
    {u"a<>b a<=b a>=b a||b", "W:a@1.1 W:<>@1.2 W:b@1.4 W:a@1.6 W:<=@1.7 W:b@1.9 W:a@1.11 W:>=@1.12 W:b@1.14 "
                             "W:a@1.16 W:||@1.17 W:b@1.19"},
    {u"x<5 x>5 x=5", "W:x@1.1 W:<@1.2 I:5@1.3 W:x@1.5 W:>@1.6 I:5@1.7 W:x@1.9 W:=@1.10 I:5@1.11"},
    {u"a<<b>>c==d", "W:a@1.1 W:<<@1.2 W:b@1.4 W:>>@1.5 W:c@1.7 W:==@1.8 W:d@1.10"},
    {u"a && b a&&b", "W:a@1.1 W:&&@1.3 W:b@1.6 W:a&&b@1.8"},
    {u"!a ~b a!", "W:!@1.1 W:a@1.2 W:~@1.4 W:b@1.5 W:a!@1.7"},
    {u"t.c count(*)", "W:t@1.1 .:.@1.2 W:c@1.3 R(COUNT):count@1.5 (:(@1.10 W:*@1.11 ):)@1.12"},
    // Comments; a carriage return takes no column.
    {u"a -- note", "W:a@1.1"},
    {u"a // note\nb--c\r\nd", "W:a@1.1 W:b@2.1 W:d@3.1"},
    {u"a /* x\n y */ b", "W:a@1.1 W:b@2.7"},
    {u"a /* open", "W:a@1.1"},
    {u"a\rb\r\nc", "W:a@1.1 W:b@1.2 W:c@2.1"},
    // Unbalanced parentheses and open quotes, at the end of a command.
    {u"a\n  (b", "", 30059, "Missing symbol ')' at line 2, column 3"},
    // The position is the last "(" read, closed or not.
    {u"f((x); g", "", 30059, "Missing symbol ')' at line 1, column 3"},
    {u"a)", "", 30060, "Unexpected symbol ')' found at line 1, column 2"},
    {u"x;\n 'abc", "", 30061, "Unterminated string at line 2, column 2"},
    {u"[a", "", 30061, "Unterminated string at line 1, column 1"},
    {u":'p", "", 30061, "Unterminated string at line 1, column 2"},
};

class TLexerTest : public ::testing::Test {
 protected:
  TMemoryManagerUsage FUsage;
};

TEST_F(TLexerTest, ScriptsGiveTheirTokensOrTheirError) {
  for (const TLexCase& c : kLexCases) {
    SCOPED_TRACE(U8(c.Script));
    const lexer_test::TLexed lexed = LexScript(c.Script);
    EXPECT_EQ(lexed.ErrorCode, c.Code);
    if (c.Code == 0) {
      EXPECT_EQ(Render(lexed), c.Tokens);
    } else {
      EXPECT_EQ(U8(lexed.ErrorMessage), std::string(c.Message) + " - Native error: " + std::to_string(c.Code));
    }
  }
}

TEST_F(TLexerTest, AWordWithAKeywordsCRCIsNoKeyword) {
  // Four bytes chosen so that the word's name CRC is SELECT's.
  const WideString word = u"E\u883C\u55AA";
  ASSERT_EQ(WideStringCRC32(word, true), WideStringCRC32(u"SELECT", false));
  const lexer_test::TLexed lexed = LexScript(word + u" " + LowerCaseWide(word));
  ASSERT_EQ(lexed.Commands.size(), 1u);
  for (const TToken& token : lexed.Commands[0]) {
    EXPECT_EQ(token.TokenType, tktString);
    EXPECT_EQ(token.ReservedWord, rwNone);
  }
}

TEST_F(TLexerTest, ParameterTokensHoldACopyOfTheirValue) {
  TVLRSQLParams params;
  TVLRSQLParam* p1 = params.AddCreated();
  p1->SetName(u"P1");
  p1->SetAsInteger(42);
  TVLRSQLParam* named = params.AddCreated();
  named->SetName(u"my name");
  named->SetAsWideString(u"text");

  const lexer_test::TLexed lexed = LexScript(u":p1 :'MY NAME' :missing", &params);
  p1->SetAsInteger(7);  // the tokens keep what the list held while tokenising
  ASSERT_EQ(lexed.Commands.size(), 1u);
  const std::vector<TToken>& tokens = lexed.Commands[0];
  ASSERT_EQ(tokens.size(), 3u);
  ASSERT_TRUE(tokens[0].ParamValue && tokens[1].ParamValue && tokens[2].ParamValue);
  EXPECT_EQ(tokens[0].ParamValue->GetAsInteger(), 42);
  EXPECT_EQ(U8(tokens[1].ParamValue->GetAsWideString()), "text");
  EXPECT_TRUE(tokens[2].ParamValue->IsNull());

  // Without a list a parameter has no value at all.
  const lexer_test::TLexed bare = LexScript(u":p1");
  EXPECT_EQ(bare.Commands.at(0).at(0).ParamValue, nullptr);
}

TEST_F(TLexerTest, ParsersMoveWithinTheCurrentCommand) {
  TVLRLexer lexer(u"a b c; d");
  ASSERT_TRUE(lexer.GetNextCommand());
  TToken token;
  ASSERT_TRUE(lexer.GetNextToken(token));  // looks at b, then stands on it
  EXPECT_EQ(U8(token.Text), "b");
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 1);
  EXPECT_TRUE(lexer.LookNextToken(token));
  EXPECT_EQ(U8(token.Text), "c");
  EXPECT_FALSE(lexer.GetNextToken(token) && lexer.GetNextToken(token));  // c, then past the end
  EXPECT_EQ(token.TokenType, tktNone);
  EXPECT_EQ(lexer.GetCurrentTokenNo(), 3);
  EXPECT_FALSE(lexer.GetCurrentToken(token));
  EXPECT_FALSE(lexer.SetCurrentTokenNo(-1, token));
  ASSERT_TRUE(lexer.SetCurrentTokenNo(0, token));  // back to a saved number
  EXPECT_EQ(U8(token.Text), "a");

  // A statement that rewrites its command.
  lexer.SetNumTokensInCurrentCommand(5);
  EXPECT_EQ(lexer.CurrentCommand().NumTokens(), 5);
  EXPECT_TRUE(lexer.SetCurrentTokenNo(4, token));
  EXPECT_EQ(token.TokenType, tktNone);
  EXPECT_TRUE(token.Text.empty());

  ASSERT_TRUE(lexer.GetNextCommand());
  EXPECT_EQ(lexer.CurrentCommandNo(), 1);
  EXPECT_TRUE(lexer.GetCurrentToken(token));
  EXPECT_EQ(U8(token.Text), "d");
  EXPECT_FALSE(lexer.GetNextCommand());
  EXPECT_FALSE(lexer.GetCurrentToken(token));
}

// Levels of every parser reading the lexer add up; past the limit 20420
// names where the level began, and the levels left on the way out are
// counted off again.
TEST_F(TLexerTest, ParsersNestUpToOneLimitOnTheLexer) {
  TVLRLexer lexer(u"a");
  ASSERT_TRUE(lexer.GetNextCommand());
  TToken token;
  lexer.GetCurrentToken(token);
  token.LineNum = 3;
  token.ColumnNum = 7;
  std::function<void(int32_t)> nest = [&](int32_t levels) {
    if (levels == 0) return;
    TVLRParseLevel level(lexer, token);
    nest(levels - 1);
  };
  nest(kMaxParseDepth);
  EXPECT_EQ(lexer.ParseDepthPeak(), kMaxParseDepth);
  EXPECT_EQ(test_util::Failure([&] { nest(kMaxParseDepth + 1); }),
            std::make_pair(20420, std::string("Expression nested too deeply at line 3, column 7 - Native error: 20420")));
  EXPECT_EQ(lexer.ParseDepth(), 0);
  // A chain's height counts from the depth it stands at.
  TVLRParseLevel outer(lexer, token);
  lexer.SetParseDepthPeak(1);
  lexer.NoteParseHeight(kMaxParseDepth - 1, token);
  EXPECT_EQ(lexer.ParseDepthPeak(), kMaxParseDepth);
  EXPECT_EQ(test_util::Failure([&] { lexer.NoteParseHeight(kMaxParseDepth, token); }).first, 20420);
}

TEST_F(TLexerTest, BooleanOperatorsAreKeywordsOrUnquotedSymbols) {
  struct TCase {
    const char16_t* Script;
    bool Expected;
  };
  const TCase cases[] = {
      {u"and", true},  {u"Between", true}, {u"in", true},  {u"IS", true},    {u"like", true},
      {u"or", true},   {u"not like", true}, {u"not in", false}, {u"not", false}, {u"xor", false},
      {u"=", true},    {u"==", true},       {u"<>", true},  {u"!=", true},    {u"<", true},
      {u">=", true},   {u"<=", true},       {u"+", false},  {u"'='", false},  {u"[<]", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Script));
    TVLRLexer lexer(c.Script);
    ASSERT_TRUE(lexer.GetNextCommand());
    EXPECT_EQ(lexer.VLRIsBoooleanOperator(), c.Expected);
  }
}

// The capture starts at the next command's first character and ends at the
// current position, taking a ";" and a carriage return that follow.
TEST_F(TLexerTest, CapturesGiveTheSourceOfTheCommandsRead) {
  struct TCase {
    const char16_t* Script;
    int32_t CommandsBefore;  // read before the capture starts
    int32_t CommandsInside;  // read while it runs
    const char* Captured;
  };
  const TCase cases[] = {
      {u"  ;CREATE X;\r\nNEXT", 0, 1, "CREATE X;\r\n"},
      {u"a; b c ;\n d; e", 1, 2, "b c ;\n d; "},
      {u"a;\tb", 1, 1, "b"},
      // At the very end of the script the capture stays inside the text.
      {u"CREATE X;", 0, 1, "CREATE X;"},
      {u"CREATE X", 0, 1, "CREATE X"},
      {u"a;  ", 1, 0, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Script));
    TVLRLexer lexer(c.Script);
    for (int32_t i = 0; i < c.CommandsBefore; ++i) ASSERT_TRUE(lexer.GetNextCommand());
    lexer.StartSaveScript();
    for (int32_t i = 0; i < c.CommandsInside; ++i) {
      ASSERT_TRUE(lexer.GetNextCommand());
      lexer.StartSaveScript();  // a running capture keeps its start
    }
    EXPECT_EQ(U8(lexer.StopSaveScript(true)), c.Captured);
    EXPECT_EQ(U8(lexer.StopSaveScript(true)), "");  // ended
  }

  TVLRLexer lexer(u"a; b");
  lexer.StartSaveScript();
  ASSERT_TRUE(lexer.GetNextCommand());
  EXPECT_EQ(U8(lexer.StopSaveScript(false)), "");
  lexer.StartSaveScript();  // a new capture after the ended one
  ASSERT_TRUE(lexer.GetNextCommand());
  EXPECT_EQ(U8(lexer.StopSaveScript(true)), "b");
}

TEST_F(TLexerTest, QuestionMarksBecomeNumberedParametersAndQuotesStayClosed) {
  const WideString script =
      u"select * from [t]]1] where a = ? and b = 'x\"?' and c = :`p``q` -- ?\n"
      u"or d in (?, `e`, $10);; update t set c = ?";
  const WideString converted = ConvertQuestionMarkParams(script);
  EXPECT_EQ(U8(converted),
            "select * from [t]]1] where a = :VLR_MS_Param0 and b = \"x\"\"?\" and c = :`p``q` "
            "or d in ( :VLR_MS_Param1 , `e` , 16 ) ; update t set c = :VLR_MS_Param2 ");
  EXPECT_TRUE(lexer_test::KeepsTokens(LexScript(script), LexScript(converted)));
}

TEST_F(TLexerTest, ConvertedScriptsKeepTheirTokens) {
  const char16_t* scripts[] = {
      u"? ?? a? ?b (?)",
      u"x = '?''' and y = \"\"\"\" and [a]]] = `b``` and :\"c`\" = ?",
      u"$FFFFFFFFFFFFFFFE ? 0x8000000000000000 $1E",
      u"? ; ; :",
      u"a := ?; b : c",
  };
  for (const char16_t* script : scripts) {
    SCOPED_TRACE(U8(script));
    EXPECT_TRUE(lexer_test::KeepsTokens(LexScript(script), LexScript(ConvertQuestionMarkParams(script))));
  }
  // Without a "?" word the text comes back as it was, comments and all.
  const WideString plain = u"select '?' /* ? */ from t;; -- x";
  EXPECT_EQ(ConvertQuestionMarkParams(plain), plain);
}

}  // namespace
}  // namespace vlr
