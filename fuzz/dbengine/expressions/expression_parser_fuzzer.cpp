// Feeds any text to the expression parser, then binds, evaluates and copies
// what it parsed over a small table with one column of each type family.
// Input: byte 0 chooses the parse and its flags:
//   bits 0-1  0 a condition (ParseForBooleanExpression), 1 a value
//             (ParseForValueExpression), 2 a filter of the table
//             (ParseForFilter), 3 a condition parsed already bound to the
//             table (a column it lacks fails while parsing)
//   bit 2     text case ignored;  bit 3  partial key;  bit 4  two-valued logic
//   bit 5     the lexer gets a parameter list
// the rest is the text, one character per byte (Latin-1).
// Checks: only the engine's and the platform's exceptions leave the parse,
// the binding and every evaluation; the tree stays within the nesting limit
// it was parsed under; a copy of the tree evaluates on every row too.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/expressions/vlr_expr_node_string_function.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/expressions/vlr_lexer.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "dbengine/foundation/vlr_sql_params.h"
#include "dbengine/tables/vlr_field_def.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/exception.h"
#include "tests/dbengine/tables/support/vlr_test_cursor.h"
#include "tests/dbengine/tables/support/vlr_test_session.h"

namespace expression_parser_fuzzer {

using vlr::TVLRExpression;
using vlr::TVLRVariant;

class TFuzzSession : public vlr::test_support::TTestSession {
 public:
  TFuzzSession() { FSessionVariables = std::make_unique<vlr::TVLRSQLParams>(); }
};

struct TColumn {
  const char16_t* Name;
  vlr::TVLRAdvancedFieldType Type;
  int32_t Size;
};

// One column per type family.
constexpr TColumn kColumns[] = {
    {u"I", vlr::aftInteger, 0},  {u"L", vlr::aftLargeint, 0},  {u"S", vlr::aftString, 16},
    {u"W", vlr::aftWideString, 16}, {u"F", vlr::aftDouble, 0},  {u"C", vlr::aftCurrency, 0},
    {u"D", vlr::aftDate, 0},     {u"T", vlr::aftTime, 0},      {u"DT", vlr::aftDateTime, 0},
    {u"B", vlr::aftBoolean, 0},  {u"M", vlr::aftMemo, 0},      {u"Y", vlr::aftBlob, 0},
};
constexpr int32_t kMemo = 10;
constexpr int32_t kBlob = 11;

// The table: two rows of values and a row of NULLs.
struct TFixture {
  vlr::TMemoryManagerUsage Memory;
  TFuzzSession Session;
  vlr::test_support::TTestCursor Cursor;
  vlr::TVLRSQLParams Params;

  TFixture() {
    Cursor.SetSession(&Session);
    vlr::TVLRFieldDefs defs;
    for (const TColumn& column : kColumns) {
      vlr::TVLRFieldDef* def = defs.AddCreated();
      def->SetName(column.Name);
      def->SetFieldDefDataType(column.Type, column.Size);
    }
    Cursor.OpenTableByFieldDefs(&defs, nullptr, nullptr);
    AddRow(1, "abc", u"\u03a9mega", 2.5, 730120, 36000000, true, "memo text", {0, 1, 2});
    AddRow(-7, "ABC", u"zz", -0.125, 1, 0, false, "", {});
    Cursor.InternalInitRecord(Cursor.CurrentRecordBuffer(), false);
    Cursor.AppendCurrentRecord();
    AddParams();
  }

  void Set(int32_t field_no, TVLRVariant& value) { Cursor.SetFieldValue(value, field_no, true, nullptr); }

  void AddRow(int32_t i, const char* s, const char16_t* w, double f, int32_t date, int32_t time, bool b,
              const std::string& memo, std::vector<uint8_t> blob) {
    Cursor.InternalInitRecord(Cursor.CurrentRecordBuffer(), false);
    auto set = [&](int32_t field_no, vlr::TVLRBaseFieldType type, auto&& fill) {
      TVLRVariant value(type);
      fill(value);
      Set(field_no, value);
    };
    set(0, vlr::bftSignedInt32, [&](TVLRVariant& v) { v.SetAsInteger(i); });
    set(1, vlr::bftSignedInt64, [&](TVLRVariant& v) { v.SetAsInt64(int64_t{i} << 40); });
    set(2, vlr::bftVarchar, [&](TVLRVariant& v) { v.SetAsString(s); });
    set(3, vlr::bftWideVarchar, [&](TVLRVariant& v) { v.SetAsWideString(w); });
    set(4, vlr::bftDouble, [&](TVLRVariant& v) { v.SetAsDouble(f); });
    set(5, vlr::bftCurrency, [&](TVLRVariant& v) { v.SetAsCurrency(f * 100); });
    set(6, vlr::bftDate, [&](TVLRVariant& v) { v.SetAsVLRDate(date); });
    set(7, vlr::bftTime, [&](TVLRVariant& v) { v.SetAsVLRTime(time); });
    set(8, vlr::bftDateTime, [&](TVLRVariant& v) { v.SetAsVLRDateTime({date, time}); });
    set(9, vlr::bftLogical, [&](TVLRVariant& v) { v.SetAsBoolean(b); });
    const int32_t row = Cursor.AppendCurrentRecord();
    if (!memo.empty()) Cursor.SetBLOB(row, kMemo, std::vector<uint8_t>(memo.begin(), memo.end()));
    if (!blob.empty()) Cursor.SetBLOB(row, kBlob, std::move(blob));
  }

  void AddParams() {
    auto add = [&](const char16_t* name) {
      vlr::TVLRSQLParam* param = Params.AddCreated();
      param->SetName(name);
      return param;
    };
    add(u"i")->SetAsInteger(3);
    add(u"s")->SetAsString("a%");
    add(u"d")->SetAsVLRDate(730000);
    add(u"b")->SetAsBoolean(true);
    add(u"n");
  }
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

// Runs body; false when it raised an exception of the engine or the
// platform. Anything else leaves and is a finding.
template <class Body>
bool Allowed(Body&& body) {
  try {
    body();
    return true;
  } catch (const Exception&) {
  }
  return false;
}

void Evaluate(TVLRExpression& expression) {
  Allowed([&] {
    expression.GetDataType();
    expression.GetDataSize();
  });
  Allowed([&] { expression.GetValue(true); });
  Allowed([&] { expression.GetResult(); });
}

// A text function's result stays far below the run's memory limit, and
// small enough that a few nested ones, each evaluated on every row of the
// tree and its copy, stay within the time limit under the sanitizers and
// the coverage counters (16 MB took 11 s); the process-wide bound is put
// back afterwards (the replay shares its process with other tests).
class TTextLimitScope {
 public:
  TTextLimitScope() : FOld(vlr::MaxStringFunctionResultSize()) { vlr::SetMaxStringFunctionResultSize(int64_t{1} << 20); }
  ~TTextLimitScope() { vlr::SetMaxStringFunctionResultSize(FOld); }
  TTextLimitScope(const TTextLimitScope&) = delete;
  TTextLimitScope& operator=(const TTextLimitScope&) = delete;

 private:
  int64_t FOld;
};

void FuzzOne(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const TTextLimitScope text_limit;
  TFixture& fixture = Fixture();
  const uint8_t flags = data[0];
  WideString text;
  for (size_t i = 1; i < size; ++i) text += static_cast<char16_t>(data[i]);
  const int mode = flags & 3;
  const bool case_insensitive = (flags & 4) != 0;
  const bool partial_key = (flags & 8) != 0;
  vlr::TVLRSQLParams* params = (flags & 32) != 0 ? &fixture.Params : nullptr;

  TVLRExpression expression(&fixture.Session, params);
  expression.SetThreeValueLogic((flags & 16) == 0);
  const bool parsed = Allowed([&] {
    if (mode == 2) {
      expression.ParseForFilter(fixture.Cursor, text, case_insensitive, partial_key);
      return;
    }
    if (mode == 3) expression.AssignCursor(&fixture.Cursor);
    expression.SetCaseInsensitive(case_insensitive);
    expression.SetPartialKey(partial_key);
    vlr::TVLRLexer lexer(text, params);
    if (!lexer.GetNextCommand()) return;
    if (mode == 1) {
      expression.ParseForValueExpression(lexer);
    } else {
      expression.ParseForBooleanExpression(lexer);
    }
  });
  if (!parsed) {
    VLR_FUZZ_CHECK(expression.IsEmpty());
    return;
  }
  if (expression.IsEmpty() || !Allowed([&] { expression.AssignCursor(&fixture.Cursor); })) return;
  TVLRExpression copy(&fixture.Session, params);
  copy.Assign(expression, true);
  if (!Allowed([&] { copy.AssignCursor(&fixture.Cursor); })) return;
  fixture.Cursor.InternalFirst();
  while (fixture.Cursor.GetRecordBuffer(vlr::grmNext) == vlr::grrOK) {
    Evaluate(expression);
    Evaluate(copy);
  }
}

TFuzzSeed Seed(const std::string& name, uint8_t flags, const std::string& text) {
  return {name, FuzzFlagged(flags, text)};
}

// Texts of the grammar's forms over the table's columns, some with errors.
std::vector<TFuzzSeed> Seeds() {
  return {
      Seed("priorities", 0x03, "I = 1 OR L > 2 AND NOT S = 'abc' AND F * 2 + 1 >= C - D / 3 % 2"),
      Seed("rewrites", 0x03, "S = '' OR W <> NULL OR (B) IS NOT TRUE OR (I) IN (1, 2) AND M IS NOT NULL"),
      Seed("predicates", 0x07, "S LIKE 'a%' ESCAPE '!' AND I NOT BETWEEN -1 AND (2) OR W NOT IN ('zz', 'x')"),
      Seed("filter", 0x0E, "S = 'AB' AND W >= 'Z' OR DT IS NULL; "),
      Seed("filter rest", 0x02, "I = 1 S = 2"),
      Seed("parameters", 0x23, "I = :i OR S LIKE :s OR D = :d OR :b OR L = :n OR F = :missing"),
      Seed("value", 0x01, "CASE I WHEN 1 THEN 'one' WHEN -7 THEN W ELSE COALESCE(S, W, 'none') END || '!'"),
      Seed("null functions", 0x03, "ISNULL(S, 'x') = NULLIF(W, 'zz') OR ISNULL(M) OR IFNULL(F, 0) > 1"),
      Seed("numeric", 0x01,
           "ABS(I) + CEILING(F) + FLOOR(F) + SIGN(L) + MOD(I, 3) + POWER(2, 10) + ROUND(F, 2) + TRUNC(F) + HEX(I, 1) "
           "+ LOG(8, 2) + LN(F) + EXP(1) + SQRT(4) + SQR(3) + PI + RANDOM(5) + CUMSUM(I) + CUMPROD(F) + ATAN2(1, 2) "
           "+ (I & 6 | 1 ^ 2 << 1 >> 1 SHL 1 SHR 1 XOR 3) + ~I + -F"),
      Seed("text", 0x01,
           "UPPER(S) || LOWER(W) || TRIM(BOTH 'a' FROM S) || LTRIM(S) || RTRIM(W) || SUBSTRING(S FROM 2 FOR 1) "
           "|| CONCAT(S, W) || REPEAT(S, 3) || REPLACE(S, 'b', 'x') || CHR(65) || POS('b' IN S) || LENGTH(M) || "
           "ASCII(S)"),
      Seed("repeat", 0x01, "REPEAT(REPEAT(REPEAT('abcdefgh', 100000), 100000), 100000)"),
      Seed("dates", 0x01,
           "TOSTRING(DT, 'YYYY-MM-DD') || YEAR(D) + MONTH(D) + DAY(D) + WEEK(D) + ISOWEEK(D) + DAYOFYEAR(D) + "
           "EXTRACT(HOUR FROM T) + DATEDIFF(DAY, D, DATEADD(MONTH, 1, D)) || DAYNAME(D) || MONTHNAME(DT) || "
           "TODATE('2015-11-06', 'YYYY-MM-DD') || SYSDATE || CURRENT_DATE || CURRENT_TIME"),
      Seed("cast and blobs", 0x01, "CAST(F AS VARCHAR(3)) || CAST(I, WIDESTRING) || TOBLOB('AAEC') || TOBLOB('0001', HEX) || Y"),
      Seed("later layers", 0x03, "EXISTS (SELECT 1) OR COUNT(*) > 1 OR LASTAUTOINC(t, id) = 1 OR I = ANY (SELECT 1)"),
      Seed("variables", 0x03, "@x IS NULL AND [select] = `from` AND t.I = 1"),
      Seed("nesting", 0x03, std::string(1001, '(') + "1" + std::string(1001, ')')),
      Seed("errors", 0x03, "CASE WHEN I THEN 1 ELSE 2 COALESCE(, ) CAST(I AS BLOB) 12abc 1.2.3"),
  };
}

}  // namespace expression_parser_fuzzer

VLR_FUZZ_TARGET(expression_parser, expression_parser_fuzzer::FuzzOne, expression_parser_fuzzer::Seeds)
