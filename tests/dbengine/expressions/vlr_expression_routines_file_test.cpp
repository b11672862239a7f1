// Expressions over a database file that holds stored routines, before the
// routines themselves can be parsed: a name is never a routine, so the
// expressions parse and run, while every other question about routines is
// still refused.
#include <gtest/gtest.h>

#include <memory>

#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_expressions.h"
#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/tables/vlr_advanced_table_data.h"
#include "tests/dbengine/expressions/vlr_parser_test_util.h"
#include "tests/dbengine/tables/disk/disk_database_fixture.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr::expressions_test {
namespace vlr_expression_routines_file_test {

// The local engine's session as far as calls go: the database's
// stored-function manager answers which names are routines.
class TRoutinesSession : public test_support::TTestSession, public IVLRLocalSession {
 public:
  explicit TRoutinesSession(TVLRDatabaseData& database) : FDatabase(database) {}
  TVLRTransaction* Transaction() const override { return nullptr; }
  TVLRStoredFunctionRef ParseStoredFunctionParams(TVLRLexer& lexer, IVLRStoredFunction* parent, TToken& token,
                                                std::unique_ptr<TVLRStoredFunctionCallParams>& params) override {
    return FDatabase.ParseStoredFunctionParams(this, lexer, parent, token, params);
  }

 private:
  TVLRDatabaseData& FDatabase;
};

class RoutinesFileTest : public disk_test::DiskDatabaseTest {};

TEST_F(RoutinesFileTest, ExpressionsOverAFileWithRoutinesParseAndRun) {
  CreateFile();
  auto connection = NewSession();
  db->ConnectSession(connection.get());
  OpenSharedHandle()->WriteSFMHeader({1, 9});
  // Another question about routines is still refused.
  EXPECT_EQ(test_util::FailureCode([&] { db->FindStoredFunction(u"f"); }), 10494);

  TRoutinesSession session(*db);
  TVLRExpression expression(&session, nullptr);
  ParseText(expression, "f = 1 OR 2 > 1");
  EXPECT_EQ(Shape(expression), "OR(EQ(f,1i),GT(2i,1i))");
  ParseText(expression, "2 > 1");
  EXPECT_TRUE(expression.GetResult());
  // A call is a name before "(", which nothing reads.
  EXPECT_EQ(test_util::FailureCode([&] { ParseText(expression, "f(1) = 1"); }), 12525);
  db->DisconnectSession(connection.get());
}

}  // namespace vlr_expression_routines_file_test
}  // namespace vlr::expressions_test
