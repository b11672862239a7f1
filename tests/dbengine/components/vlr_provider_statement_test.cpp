// The rewriting of a provider's statement into the engine's dialect: names
// between " @ " quotes, strings, bracketed and back-quoted names,
// parameters, commands.
#include "dbengine/components/vlr_provider_statement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

// Runs provider statements through TranslateProviderStatement under an engine scope and compares
// the whole output text. Tokens come back separated by single spaces, and a command ends in "
// ;\r\n" even when the input has no semicolon, while blank input gives an empty text.
TEST(ProviderStatementTest, TokensAreWrittenAgainInTheDialect) {
  components_test::TEngineScope engine;
  struct TCase {
    const char* Name;
    std::u16string Text;
    std::u16string Expected;
  };
  // A "]" that arrives between "@" quotes is doubled, so x]y becomes [x]]y], while a name already
  // in brackets keeps its doubling. Numbers written in hexadecimal come out in decimal: 0x1F is 31
  // and $10 is 16.
  const std::vector<TCase> cases = {
      {"names between @", u"delete from @ T @ where @ A @ is null", u"delete from [T] where [A] is null ;\r\n"},
      {"quotes inside strings", u"select 'it''s', \"a\"\"b\" from t",
       u"select \"it's\" , \"a\"\"b\" from t ;\r\n"},
      {"] inside names", u"select [a]]b] from @ x]y @", u"select [a]]b] from [x]]y] ;\r\n"},
      {"a quoted name between @", u"select * from @ 'Order Lines' @", u"select * from [Order Lines] ;\r\n"},
      {"back-quoted names stay quoted", u"select `a b`, `c``d` from t", u"select `a b` , `c``d` from t ;\r\n"},
      {"parameters", u"update t set a = :p, b = :'my name', c = :'it''s'",
       u"update t set a = :p , b = :'my name' , c = :'it''s' ;\r\n"},
      {"an @ without its closing @", u"select @ a from t", u"select [a] from t ;\r\n"},
      {"an @ with nothing after it", u"select x @", u"select x @ ;\r\n"},
      {"hexadecimal numbers", u"select 0x1F, $10", u"select 31 , 16 ;\r\n"},
      {"commands", u"delete from a; delete from b;", u"delete from a ;\r\ndelete from b ;\r\n"},
      {"nothing", u"  ", u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(TranslateProviderStatement(c.Text), c.Expected);
  }
}

TEST(ProviderStatementTest, TheLexersErrorsPassThrough) {
  components_test::TEngineScope engine;
  // The string is never closed, so the lexer fails with 30061, and that code has to reach the
  // caller unchanged.
  EXPECT_EQ(test_util::FailureCode([] { TranslateProviderStatement(u"select 'open"); }), 30061);
}

}  // namespace
}  // namespace vlr
