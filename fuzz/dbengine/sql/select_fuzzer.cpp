// Feeds a SELECT or GET text (anything else is skipped) to the SQL
// processor's dispatch, command by command, and copies every query it
// parses. Input: byte 0 holds flags (bit 0: the end check off, as for a
// stored view; bit 1: text case ignored); the rest is the script, one
// character per byte (Latin-1).
// Checks: only the engine's and the platform's exceptions leave; a parsed
// query's copy holds the same clauses.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_sql_select.h"
#include "dbengine/sql/vlr_sql_union.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace {

// The first word, upper-cased ASCII.
std::string FirstWord(const uint8_t* data, size_t size) {
  size_t i = 0;
  while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
  std::string word;
  for (; i < size && word.size() < 8; ++i) {
    const auto c = static_cast<char>(data[i]);
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) break;
    word += static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
  }
  return word;
}

void CheckCopy(const vlr::TVLRSQLCommand& command) {
  const auto* query = dynamic_cast<const vlr::TVLRSQLUnion*>(&command);
  if (query == nullptr) return;
  std::unique_ptr<vlr::TVLRSQLCommand> copy = command.MakeCopy(nullptr, nullptr);
  const auto* query_copy = dynamic_cast<const vlr::TVLRSQLUnion*>(copy.get());
  VLR_FUZZ_CHECK(query_copy != nullptr);
  const vlr::TVLRSQLSelect& a = *query->RootNode()->SelectCommand;
  const vlr::TVLRSQLSelect& b = *query_copy->RootNode()->SelectCommand;
  VLR_FUZZ_CHECK(a.SelectList().size() == b.SelectList().size());
  VLR_FUZZ_CHECK(a.FromTables().size() == b.FromTables().size());
  VLR_FUZZ_CHECK(a.GroupByFields().Count() == b.GroupByFields().Count());
  VLR_FUZZ_CHECK(a.OrderBySpecs().size() == b.OrderBySpecs().size());
  VLR_FUZZ_CHECK((a.SearchCondition() == nullptr) == (b.SearchCondition() == nullptr));
  VLR_FUZZ_CHECK(a.IntoTable() == b.IntoTable());
  VLR_FUZZ_CHECK(query->IntoTable() == query_copy->IntoTable());
}

void FuzzOne(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const std::string word = FirstWord(data + 1, size - 1);
  if (word != "SELECT" && word != "GET") return;
  static vlr::TMemoryManagerUsage memory;
  WideString text;
  for (size_t i = 1; i < size; ++i) text += static_cast<char16_t>(data[i]);
  vlr::TVLRLocalSQLProcessor processor((data[0] & 2) != 0);
  processor.SetCheckStatementEnd((data[0] & 1) == 0);
  try {
    vlr::TVLRLexer lexer(text);
    while (lexer.GetNextCommand()) {
      vlr::TToken token;
      if (!lexer.GetCurrentToken(token)) continue;
      std::unique_ptr<vlr::TVLRSQLCommand> command = processor.ParseSQLCommand(lexer, token);
      CheckCopy(*command);
    }
  } catch (const Exception&) {
  }
}

std::vector<uint8_t> SeedBytes(uint8_t flags, const std::string& text) {
  std::vector<uint8_t> bytes{flags};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

// Queries of every clause, some with errors.
std::vector<TFuzzSeed> Seeds() {
  return {
      {"player", SeedBytes(0, "select ID from tblData order by ID")},
      {"clauses", SeedBytes(0, "SELECT DISTINCT TOP 5, 2 a AS x, t.b, c + 1 \"y z\", t.* INTO MEMORY db.u u2 FROM "
                               "MEMORY db.t AS t WHERE x > 1 AND b LIKE 'a%' GROUP BY a, t.b HAVING a < 9 "
                               "ORDER BY 1 DESC NOCASE, t.b ASC, x")},
      {"index", SeedBytes(2, "select * from [my table] order by index idx")},
      {"get", SeedBytes(0, "GET TABLES 2; get tables x; GET TABLES")},
      {"view", SeedBytes(1, "SELECT * FROM t LIMIT 5")},
      {"errors", SeedBytes(0, "SELECT a FROM t INTO u; SELECT TOP x a FROM t; SELECT a FROM t, u; "
                              "SELECT a FROM t WHER x = 1; SELECT a FROM t ORDER BY a,")},
  };
}

}  // namespace

VLR_FUZZ_TARGET(select, FuzzOne, Seeds)
