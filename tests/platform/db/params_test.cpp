// Parameters: finding the marks of an SQL text where the engine's SQL would
// read them (and nowhere else), and the values a parameter carries.
#include <gtest/gtest.h>

#include <vector>

#include "platform/db/params.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"

namespace params_test {

// ParseSQL returns the text with each mark replaced by a question mark and lists the parameters in
// the order in which their names first appear.
TEST(ParamsTest, ParseSQLFindsMarksOutsideQuotesAndComments) {
  struct TCase {
    const char* Name;
    const char16_t* Sql;
    const char16_t* Parsed;
    std::vector<WideString> Names;
  };
  // A name met again in another case adds no second parameter, and the first spelling stays: :x
  // and :X give x. A double colon is written out as one colon and starts no name, so a::int
  // becomes a:int. Inside a quoted name a doubled quote stands for one, so 'it''s' is listed as
  // it's.
  const std::vector<TCase> cases = {
      {"plain", u"select * from t where a = :a and b=:B2", u"select * from t where a = ? and b=?", {u"a", u"B2"}},
      {"one parameter per name, any case", u"a=:x or b=:X or c=:y", u"a=? or b=? or c=?", {u"x", u"y"}},
      {"names end at operators and punctuation", u"f(:p1,:p2)+:p3||:p4.x;", u"f(?,?)+?||?.x;",
       {u"p1", u"p2", u"p3", u"p4"}},
      {"blanks after the colon", u"a = :  p1", u"a = ?", {u"p1"}},
      {"single-quoted text", u"s = ':x' and t = 'it''s :y'", u"s = ':x' and t = 'it''s :y'", {}},
      {"double-quoted and bracketed names", u"\"a:b\" = [c:d] and `e:f` = :g", u"\"a:b\" = [c:d] and `e:f` = ?",
       {u"g"}},
      {"line comments", u"-- :a\n:b // :c\n:d", u"-- :a\n? // :c\n?", {u"b", u"d"}},
      {"block comment", u"/* :a \n :b */ :c", u"/* :a \n :b */ ?", {u"c"}},
      {"unclosed comment and quote run to the end", u":a /* :b", u"? /* :b", {u"a"}},
      {"unclosed quote", u":a ':b", u"? ':b", {u"a"}},
      {"double colon is a colon", u"select a::int, b ::c", u"select a:int, b :c", {}},
      {"assignment and a lone colon", u"x := 1; y : ; z:", u"x := 1; y : ; z:", {}},
      {"quoted names", u"a = :\"my param\" and b = :'it''s'", u"a = ? and b = ?", {u"my param", u"it's"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TParams params;
    // A parameter left from before must be gone after the parse, as the second argument is true.
    params.CreateParam(ftInteger, u"old", ptInput);
    EXPECT_EQ(params.ParseSQL(c.Sql, true), c.Parsed);
    std::vector<WideString> names;
    for (int32_t i = 0; i < params.Count(); ++i) {
      names.push_back(params[i].Name);
      // A parsed mark says nothing of type or direction, so both stay unknown until a value is
      // set.
      EXPECT_EQ(params[i].DataType, ftUnknown);
      EXPECT_EQ(params[i].ParamType, ptUnknown);
    }
    EXPECT_EQ(names, c.Names);
  }
  TParams kept;
  kept.CreateParam(ftInteger, u"old", ptInput);
  // With false the text is still converted, but the list is left as it was: new is not added and
  // old remains.
  EXPECT_EQ(kept.ParseSQL(u"a = :new", false), u"a = ?");
  ASSERT_EQ(kept.Count(), 1);
  EXPECT_EQ(kept[0].Name, u"old");
  // A quoted name with nothing between its quotes is refused.
  EXPECT_THROW(kept.ParseSQL(u"a = :\"\"", true), EDatabaseError);
}

// Setting a value decides the parameter's type and marks it as bound. Lookups by name ignore case
// throughout.
TEST(ParamsTest, ValuesCarryTheirTypeAndTravelByName) {
  TParams params;
  params.ParseSQL(u"insert into t values (:Id, :Name, :When, :Data, :Note, :Flag)", true);
  EXPECT_FALSE(params.ParamByName(u"id").Bound);
  EXPECT_TRUE(params.ParamByName(u"ID").IsNull());
  params.ParamByName(u"id").SetAsInteger(12);
  params.ParamByName(u"name").SetAsWideString(u"\u20ac");
  params.ParamByName(u"when").SetAsDateTime(EncodeDate(2020, 2, 29));
  params.ParamByName(u"data").SetAsBlob({0, 255});
  params.ParamByName(u"note").SetAsMemo(u"caf\u00e9");
  // The parameter had no type yet, so it takes the boolean one from the variant.
  params.ParamByName(u"flag").SetValue(Variant(true));
  struct TExpected {
    const char16_t* Name;
    TFieldType Type;
    WideString Text;
  };
  // BLOB text has one character per byte, so 0 and 255 become U+0000 and U+00FF. The length 2 must
  // be given because the literal would otherwise end at its first zero.
  const std::vector<TExpected> expected = {{u"Id", ftInteger, u"12"},     {u"Name", ftWideString, u"\u20ac"},
                                           {u"When", ftDateTime, u"2/29/2020"}, {u"Data", ftBlob, WideString(u"\0\u00ff", 2)},
                                           {u"Note", ftMemo, u"caf\u00e9"},   {u"Flag", ftBoolean, u"True"}};
  for (const TExpected& e : expected) {
    SCOPED_TRACE(std::string(e.Name, e.Name + std::char_traits<char16_t>::length(e.Name)));
    const TParam& param = params.ParamByName(e.Name);
    EXPECT_EQ(param.DataType, e.Type);
    EXPECT_TRUE(param.Bound);
    EXPECT_EQ(param.AsString(), e.Text);
  }
  EXPECT_EQ(params.ParamByName(u"data").AsBytes(), (TBytes{0, 255}));
  // The memo went in as wide text but is held in ANSI form, with one byte, E9, for the accented
  // letter.
  EXPECT_EQ(params.ParamByName(u"note").AsBytes(), (TBytes{'c', 'a', 'f', 0xE9}));
  EXPECT_EQ(params.ParamByName(u"id").AsFloat(), 12.0);

  try {
    params.ParamByName(u"missing");
    FAIL();
  } catch (const EDatabaseError& error) {
    EXPECT_EQ(error.Message(), u"Parameter 'missing' not found");
  }

  // A new list keeps the values of the parameters that keep their names.
  TParams reparsed;
  reparsed.ParseSQL(u"update t set note = :NOTE where id = :id and x = :x", true);
  // Values are matched by name without regard to case. The new list keeps its own spelling, NOTE,
  // and x, which has no partner in the old list, stays unbound.
  reparsed.AssignValues(params);
  EXPECT_EQ(reparsed.ParamByName(u"note").AsString(), u"caf\u00e9");
  EXPECT_EQ(reparsed.ParamByName(u"note").Name, u"NOTE");
  EXPECT_EQ(reparsed.ParamByName(u"id").AsInteger(), 12);
  EXPECT_FALSE(reparsed.ParamByName(u"x").Bound);

  TParams copy(params);
  EXPECT_TRUE(copy.IsEqual(params));
  copy.ParamByName(u"id").Clear();
  EXPECT_FALSE(copy.IsEqual(params));
  EXPECT_EQ(params.ParamByName(u"id").AsInteger(), 12);  // a deep copy
}

}  // namespace params_test
