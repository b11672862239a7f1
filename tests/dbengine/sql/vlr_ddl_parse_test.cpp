// The data-definition statements as the dispatch parses them: column
// definitions with their given flags, table elements, every ALTER, RENAME
// and index form, the parse codes, the end check and the copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "dbengine/foundation/vlr_wide_string_list.h"
#include "dbengine/sql/vlr_ddl_alter_table.h"
#include "dbengine/sql/vlr_ddl_index_statements.h"
#include "dbengine/sql/vlr_ddl_table_statements.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using sql_test::ParseCommand;

// Base of the tests below. gtest builds a new fixture for each TEST_F, so a test starts with its
// own engine scope and nothing parsed in one test reaches the next.
class DDLParse : public ::testing::Test {
 protected:
  // Gives the parsed command as the class the test expects. The result refers into parsed, so the
  // caller keeps parsed in a named variable for as long as it reads the statement; the non-const
  // reference parameter also refuses a temporary.
  template <class Statement>
  static Statement& As(sql_test::TParsedCommand& parsed) {
    // The checked cast yields null both for a command of another class and for an empty Command
    // pointer, so either case ends in the throw below and not in a read through a wrong type.
    auto* statement = dynamic_cast<Statement*>(parsed.Command.get());
    if (statement == nullptr) throw std::runtime_error("another statement class");
    return *statement;
  }

  // Widens the narrow literal and hands it to ParseCommand. A syntax error has to leave this call
  // as an exception, because the failure checks further down wrap exactly this call to get at the
  // code and message.
  sql_test::TParsedCommand Parse(const char* text) { return ParseCommand(W(text)); }

  // A member and not a local, so the scope is up before the test body runs and is taken down after
  // the body's parsed commands are gone.
  sql_test::TSQLEngineScope FEngine;
};

// The given flags a case expects; every flag not named must stay clear.
enum TGiven : uint32_t {
  // The bit numbers must follow the order of the flags array in GivenFlags: gRequired is bit 2
  // because newRequired stands at index 2. Adding or moving an entry on one side only would
  // compare the wrong attributes without a compile error.
  gType = 1u << 0, gLength = 1u << 1, gRequired = 1u << 2, gIncrement = 1u << 3, gInitial = 1u << 4,
  // gAlgorithm comes before gMode here, as newBlobCompressionAlgorithm comes before
  // newBlobCompressionMode in the array, although the BLOB case below writes the mode first. The
  // order in the SQL text has no bearing on the bits.
  gAutoMin = 1u << 5, gAutoMax = 1u << 6, gCycled = 1u << 7, gBlockSize = 1u << 8, gAlgorithm = 1u << 9,
  gMode = 1u << 10, gDefault = 1u << 11, gMin = 1u << 12, gMax = 1u << 13, gPrimary = 1u << 14,
  gUnique = 1u << 15,
};

// Packs the "new..." booleans of one definition into a mask, so a single comparison checks both
// that the expected ones are set and that the others are clear. For "s VARCHAR(20) NOT NULL" the
// type, length and required flags give 1 + 2 + 4 = 7.
uint32_t GivenFlags(const TSQLFieldDef& d) {
  // Entry i becomes bit i, so this order is the one TGiven numbers. The entry paired with gInitial
  // is newAutoincLastValue, since INITIALVALUE is kept as the last value of the counter.
  const bool flags[] = {d.newFieldType, d.newLength, d.newRequired, d.newAutoincIncrement, d.newAutoincLastValue,
                        d.newAutoincMinValue, d.newAutoincMaxValue, d.newAutoincCycled, d.newBlobBlockSize,
                        d.newBlobCompressionAlgorithm, d.newBlobCompressionMode, d.newDefaultValue, d.newMinValue,
                        d.newMaxValue, d.newPrimaryKey, d.newUnique};
  uint32_t result = 0;
  for (size_t i = 0; i < std::size(flags); ++i) {
    // The shift uses an unsigned one, and sixteen entries stay well inside the 32 bits of the
    // result.
    if (flags[i]) result |= 1u << i;
  }
  return result;
}

// One column text with what its definition must hold. Length is 0 where the type carries none, and
// Given is the complete mask, not a minimum: a flag missing from it is an expected false.
struct TColumnCase {
  const char* Column;
  TVLRAdvancedFieldType Type;
  int32_t Length;
  uint32_t Given;
};

// One column per case, read back from CREATE TABLE t (<column>): its type,
// length and exactly the attributes the text gave.
TEST_F(DDLParse, ColumnTypesAndOptionsSetOnlyWhatTheTextGives) {
  // NUMERIC and DECIMAL pick their type by precision: 2 digits give Shortint, 3 and 4 Smallint, 9
  // Integer, 10 Largeint, and a scale other than 0 gives Extended. None of them sets the length
  // flag. An explicit NULL counts as given just like NOT NULL, and so do NOMINVALUE, NOMAXVALUE
  // and NOCYCLED. A type word inside AUTOINC(...) changes the field type and adds no flag.
  const TColumnCase cases[] = {
      {"Flags integer DEFAULT 0", aftInteger, 0, gType | gDefault},
      {"n NUMERIC(10,2)", aftExtended, 0, gType},
      {"n NUMERIC(10)", aftLargeint, 0, gType},
      {"n NUMERIC(9)", aftInteger, 0, gType},
      {"n DECIMAL(4)", aftSmallint, 0, gType},
      {"n NUMERIC(3)", aftSmallint, 0, gType},
      {"n NUMERIC(2)", aftShortint, 0, gType},
      {"n NUMERIC", aftInteger, 0, gType},
      {"n NUMERIC(5, 0)", aftInteger, 0, gType},
      {"g guid", aftChar, 38, gType | gLength},
      {"s VARCHAR(20) NOT NULL", aftString, 20, gType | gLength | gRequired},
      {"s [WIDECHAR](3) NULL", aftWideChar, 3, gType | gLength | gRequired},
      {"b BYTES(16)", aftBytes, 16, gType | gLength},
      {"b BLOB BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONMODE 5 BLOBCOMPRESSIONALGORITHM zlib", aftBlob, 0,
       gType | gBlockSize | gMode | gAlgorithm},
      {"d DOUBLE MINVALUE 1 MAXVALUE 9", aftDouble, 0, gType | gMin | gMax},
      {"d DOUBLE NOMINVALUE NOMAXVALUE", aftDouble, 0, gType | gMin | gMax},
      {"a INTEGER PRIMARY KEY DESC NOCASE", aftInteger, 0, gType | gPrimary},
      {"a INTEGER UNIQUE", aftInteger, 0, gType | gUnique},
      {"a INTEGER CONSTRAINT nn NOT NULL", aftInteger, 0, gType | gRequired},
      // A CONSTRAINT name before another option is passed over once.
      {"a INTEGER CONSTRAINT c DEFAULT 1 UNIQUE", aftInteger, 0, gType | gDefault | gUnique},
      // Unknown words are passed over while a name, keyword, "," or ")"
      // follows them: a column-level REFERENCES vanishes.
      {"a INTEGER REFERENCES u", aftInteger, 0, gType},
      {"a INTEGER foo", aftInteger, 0, gType},
      {"i AUTOINC", aftAutoInc, 0, gType},
      {"i AUTOINC(INCREMENT 2, INITIALVALUE 10 MINVALUE 1, MAXVALUE 100, CYCLED, SMALLINT)", aftAutoIncSmallint, 0,
       gType | gIncrement | gInitial | gAutoMin | gAutoMax | gCycled},
      {"i AUTOINC(LARGEINT)", aftAutoIncLargeint, 0, gType},
      {"i AUTOINC(AUTOINCWORD)", aftAutoIncWord, 0, gType},
      {"i AUTOINCBYTE(NOMINVALUE, NOMAXVALUE, NOCYCLED)", aftAutoIncByte, 0, gType | gAutoMin | gAutoMax | gCycled},
  };
  // The cases share one test body, so a failed ASSERT leaves the whole test and the later cases do
  // not run, while a failed EXPECT lets the loop go on.
  for (const TColumnCase& c : cases) {
    // Puts the column text into the failure message; without it a failure would show only this
    // loop's lines and not the case.
    SCOPED_TRACE(c.Column);
    // The joined string is a temporary that lives until the end of this full expression, which
    // covers the Parse call that reads its c_str().
    sql_test::TParsedCommand parsed = Parse(("CREATE TABLE t (" + std::string(c.Column) + ")").c_str());
    const auto& create = As<TVLRDDLCreateTable>(parsed);
    // Has to stop the test on a mismatch, because the next line reads definition 0. It also shows
    // that commas inside a type's parentheses, as in NUMERIC(10,2), do not split the column in
    // two.
    ASSERT_EQ(create.SQLFieldDefs().GetCount(), 1);
    const TSQLFieldDef& def = create.SQLFieldDefs().GetDef(0);
    EXPECT_EQ(def.FieldType, c.Type);
    EXPECT_EQ(def.Length, c.Length);
    // Equality of the whole mask, so an option that sets a flag the text did not ask for fails
    // here as surely as one that is lost.
    EXPECT_EQ(GivenFlags(def), c.Given);
  }
}

// Complements the flag test above: there only the fact that an attribute was given is compared,
// here the value stored for it.
TEST_F(DDLParse, ColumnValuesAreTheOnesWritten) {
  // Seven columns in one statement, so a value that leaked from one definition into the next would
  // show. The column order matters, since the checks below address the definitions by index 0 to
  // 6.
  sql_test::TParsedCommand parsed = Parse(
      "CREATE TABLE t (Flags integer DEFAULT 0, s VARCHAR(10) DEFAULT 'ab' || 'c', "
      "n LARGEINT DEFAULT NULL MINVALUE 5 MAXVALUE 99, "
      "i AUTOINC(INCREMENT 2, INITIALVALUE 10, MINVALUE 1, MAXVALUE 100, CYCLED), "
      "b BLOB BLOBCOMPRESSIONALGORITHM PPM BLOBBLOCKSIZE 512, "
      "c BLOB BLOBCOMPRESSIONALGORITHM lzma, "
      "k CHAR(2) PRIMARY KEY DESC NOCASE ASC)");
  const auto& create = As<TVLRDDLCreateTable>(parsed);
  const TSQLFieldDefs& defs = create.SQLFieldDefs();
  ASSERT_EQ(defs.GetCount(), 7);
  // The player's column: a 32-bit zero, nothing else.
  EXPECT_EQ(defs.GetDef(0).FieldName, u"Flags");
  // The value's type is checked apart from its number, because GetAsInteger could return 0 for a
  // value held in some other type.
  EXPECT_EQ(defs.GetDef(0).DefaultValue.DataType(), bftSignedInt32);
  EXPECT_EQ(defs.GetDef(0).DefaultValue.GetAsInteger(), 0);
  EXPECT_FALSE(defs.GetDef(0).DefaultValue.IsNull());
  // DEFAULT is evaluated once, into the column's stored type.
  EXPECT_EQ(defs.GetDef(1).DefaultValue.DataType(), bftVarchar);
  // The default is the expression 'ab' || 'c', and what is stored is its result "abc", not the
  // expression.
  EXPECT_EQ(defs.GetDef(1).DefaultValue.GetAsWideString(), u"abc");
  // DEFAULT NULL and no DEFAULT at all both leave a null value to look at; the flag is what tells
  // them apart, so it is checked together with IsNull.
  EXPECT_TRUE(defs.GetDef(2).newDefaultValue);
  EXPECT_TRUE(defs.GetDef(2).DefaultValue.IsNull());
  // MINVALUE and MAXVALUE after DEFAULT NULL also show that NULL ends the default expression and
  // does not swallow the options behind it.
  EXPECT_EQ(defs.GetDef(2).MinValue.GetAsInt64(), 5);
  EXPECT_EQ(defs.GetDef(2).MaxValue.GetAsInt64(), 99);
  const TSQLFieldDef& autoinc = defs.GetDef(3);
  EXPECT_EQ(autoinc.AutoincIncrement, 2);
  // INITIALVALUE 10 lands in AutoincLastValue; the definition has no separate field in these
  // checks for the initial value.
  EXPECT_EQ(autoinc.AutoincLastValue, 10);
  EXPECT_EQ(autoinc.AutoincMinValue, 1);
  EXPECT_EQ(autoinc.AutoincMaxValue, 100);
  EXPECT_TRUE(autoinc.AutoincCycled);
  // Here the algorithm is written before the block size, in the column table above after it; both
  // orders must parse. The name is matched to caPPM while the flag for it is covered by the mask
  // test.
  EXPECT_EQ(defs.GetDef(4).BlobCompressionAlgorithm, caPPM);
  EXPECT_EQ(defs.GetDef(4).BlobBlockSize, 512);
  // An unknown algorithm's name gives none, as given.
  EXPECT_TRUE(defs.GetDef(5).newBlobCompressionAlgorithm);
  // The flag above stays set although the value is caNone, so "lzma" reads as an algorithm that
  // was given and came to none, which differs from a column without the option.
  EXPECT_EQ(defs.GetDef(5).BlobCompressionAlgorithm, caNone);
  // PRIMARY KEY written on a column fills the same list as the PRIMARY KEY table element, so code
  // that reads the key need not know which form was used.
  ASSERT_EQ(create.PrimaryKeyFields().size(), 1u);
  EXPECT_EQ(create.PrimaryKeyFields()[0].FieldName, u"k");
  // The text says DESC NOCASE ASC: the later direction replaces the earlier one, so desc ends
  // false, while ASC leaves the nocase set in between untouched.
  EXPECT_FALSE(create.PrimaryKeyFields()[0].desc);
  EXPECT_TRUE(create.PrimaryKeyFields()[0].nocase);
}

TEST_F(DDLParse, TableElementsAndComment) {
  // Puts the optional parts in one statement: IF NOT EXISTS, MEMORY, a database prefix, column and
  // table level elements and the trailing COMMENT. The foreign keys differ on purpose in how they
  // are named and in which actions they give.
  sql_test::TParsedCommand parsed = Parse(
      "CREATE TABLE IF NOT EXISTS MEMORY db.t (a INTEGER UNIQUE, b VARCHAR(5) UNIQUE, "
      "CONSTRAINT pk PRIMARY KEY (a DESC, b NOCASE), "
      "CONSTRAINT fk FOREIGN KEY (a, b) REFERENCES u MATCH FULL ON DELETE CASCADE ON UPDATE SET NULL, "
      "FOREIGN KEY named (b) REFERENCES [v w] ON UPDATE NO ACTION) COMMENT 'the table'");
  const auto& create = As<TVLRDDLCreateTable>(parsed);
  EXPECT_TRUE(create.IfNotExists());
  EXPECT_TRUE(create.IntoMemory());
  EXPECT_EQ(create.DatabaseName(), "db");
  EXPECT_EQ(create.TableName(), u"t");
  EXPECT_EQ(create.Comment(), u"the table");
  // Only a and b count as columns; the three key elements in the same parenthesised list must not
  // add definitions.
  EXPECT_EQ(create.SQLFieldDefs().GetCount(), 2);
  // UNIQUE on a column is collected by name in the order of the columns, so b is at index 1.
  EXPECT_EQ(create.UniqueFields().Count(), 2);
  EXPECT_EQ(create.UniqueFields().GetStrings(1), u"b");
  // The name comes from the CONSTRAINT in front of PRIMARY KEY. The copy test below uses the other
  // form, where the name stands after KEY.
  EXPECT_EQ(create.PrimaryIndexName(), u"pk");
  ASSERT_EQ(create.PrimaryKeyFields().size(), 2u);
  EXPECT_TRUE(create.PrimaryKeyFields()[0].desc);
  EXPECT_TRUE(create.PrimaryKeyFields()[1].nocase);
  // The foreign keys are held through a pointer, so it is checked with an ASSERT before the count
  // and the entries are read through it.
  ASSERT_NE(create.ForeignKeyDefs(), nullptr);
  ASSERT_EQ(create.ForeignKeyDefs()->Count(), 2);
  const TVLRForeignKeyDef& fk = *create.ForeignKeyDefs()->Defs(0);
  EXPECT_EQ(fk.Name, u"fk");
  // The referencing columns are kept as one string joined by ";", so (a, b) becomes "a;b".
  EXPECT_EQ(fk.Columns, u"a;b");
  EXPECT_EQ(fk.ReferencedTableName, u"u");
  EXPECT_EQ(fk.MatchType, fkmtFull);
  EXPECT_EQ(fk.DeleteAction, fkaCascade);
  EXPECT_EQ(fk.UpdateAction, fkaSetNull);
  const TVLRForeignKeyDef& named = *create.ForeignKeyDefs()->Defs(1);
  // Without CONSTRAINT, the word between KEY and "(" is taken as the foreign key's name.
  EXPECT_EQ(named.Name, u"named");
  // Brackets allow a space in the name and are not part of what is stored.
  EXPECT_EQ(named.ReferencedTableName, u"v w");
  EXPECT_EQ(named.UpdateAction, fkaNoAction);
  // No ON DELETE was written, which gives fkaDefault. That is a different value from the
  // fkaNoAction of a written NO ACTION, so the two cases stay distinguishable after parsing.
  EXPECT_EQ(named.DeleteAction, fkaDefault);

  // A foreign key's constraint name does not name the primary index.
  sql_test::TParsedCommand second =
      Parse("CREATE TABLE t (a INTEGER PRIMARY KEY, CONSTRAINT fk FOREIGN KEY (a) REFERENCES u)");
  // The primary key is declared on column a without a name, so the index name stays empty even
  // though a CONSTRAINT name follows later in the statement.
  EXPECT_EQ(As<TVLRDDLCreateTable>(second).PrimaryIndexName(), u"");
}

// One ALTER text with what it must parse to. Forms that neither drop nor rename columns leave
// Names empty, which also asserts that those lists stay empty.
struct TAlterCase {
  const char* Text;
  TAlterType Type;
  int32_t Columns;  // column definitions parsed
  const char* Names;  // the drop list, or old>new of a rename, joined by ","
};

// Turns a name list into one comparable string: a and b give "a,b", and an empty list gives "".
std::string JoinNames(const TVLRWideStringList& list) {
  std::string result;
  for (int32_t i = 0; i < list.Count(); ++i) result += (i > 0 ? "," : "") + WideToUtf8(list.GetStrings(i));
  return result;
}

// Every ALTER form on one table; the same text with one word more fails at
// that word with 30246, and so does a second action.
TEST_F(DDLParse, EveryAlterFormParsesAndEndsWhereItsGrammarEnds) {
  // Several spellings map to one alter type: COLUMN may stand before the parenthesis, inside it or
  // not at all, and MODIFY and ALTER both give atModify. Adding a key gives its own constraint
  // type and 0 columns, even inside ADD ( ... ). TO directly after RENAME means the table, a name
  // there means a column.
  const TAlterCase cases[] = {
      {"ALTER TABLE tblData ADD (Flags integer DEFAULT 0)", atAdd, 1, ""},
      {"ALTER TABLE t ADD COLUMN (c INTEGER, d DOUBLE)", atAdd, 2, ""},
      {"ALTER TABLE t ADD (COLUMN c INTEGER)", atAdd, 1, ""},
      {"ALTER TABLE t DROP (a, b)", atDrop, 0, "a,b"},
      {"ALTER TABLE t DROP COLUMN a", atDrop, 0, "a"},
      {"ALTER TABLE t DROP COLUMN (a, b)", atDrop, 0, "a,b"},
      {"ALTER TABLE t DROP a", atDrop, 0, "a"},
      {"ALTER TABLE t MODIFY (a VARCHAR(30))", atModify, 1, ""},
      {"ALTER TABLE t ALTER COLUMN (a INTEGER NOT NULL)", atModify, 1, ""},
      {"ALTER TABLE t ALTER (a INTEGER NOT NULL)", atModify, 1, ""},
      {"ALTER TABLE t MODIFY COMMENT 'x'", atModify, 0, ""},
      {"ALTER TABLE t RENAME TO u", atRenameTable, 0, ""},
      {"ALTER TABLE t RENAME COLUMN a TO b", atRenameColumn, 0, "a>b"},
      {"ALTER TABLE t RENAME a TO b", atRenameColumn, 0, "a>b"},
      {"ALTER TABLE t DROP CONSTRAINT c CASCADE", atDropConstraint, 0, ""},
      {"ALTER TABLE t DROP CONSTRAINT c RESTRICT", atDropConstraint, 0, ""},
      {"ALTER TABLE t ADD PRIMARY KEY (a, b)", atAddConstraintPrimaryKey, 0, ""},
      {"ALTER TABLE t ADD (PRIMARY KEY (a))", atAddConstraintPrimaryKey, 0, ""},
      {"ALTER TABLE t ADD FOREIGN KEY (a) REFERENCES u", atAddConstraintForeignKey, 0, ""},
      {"ALTER TABLE t ADD CONSTRAINT f FOREIGN KEY (a) REFERENCES u ON DELETE SET DEFAULT",
       atAddConstraintForeignKey, 0, ""},
  };
  for (const TAlterCase& c : cases) {
    SCOPED_TRACE(c.Text);
    sql_test::TParsedCommand parsed = Parse(c.Text);
    const auto& alter = As<TVLRDDLAlterTable>(parsed);
    EXPECT_EQ(alter.AlterType(), c.Type);
    EXPECT_EQ(alter.SQLFieldDefs().GetCount(), c.Columns);
    std::string names = JoinNames(alter.DropColumnNamesList());
    // Only a column rename fills the old and new name lists, so the drop list's text is replaced
    // just for those cases; RENAME a TO b reads as "a>b".
    if (alter.RenameColumnOldNamesList().Count() > 0) {
      names = JoinNames(alter.RenameColumnOldNamesList()) + ">" + JoinNames(alter.RenameColumnNewNamesList());
    }
    EXPECT_EQ(names, c.Names);

    // The added word follows a complete statement, so the parser has to stop at the end of its
    // grammar and refuse the rest instead of ignoring it.
    const std::string trailing = std::string(c.Text) + " zz";
    const auto [code, message] = test_util::Failure([&] { Parse(trailing.c_str()); });
    EXPECT_EQ(code, 30246);
    // Positions count from 1 and name the token's first character. "ALTER TABLE t DROP a" has 20
    // characters and 23 with " zz"; the word begins at column 22, which is the size less 1.
    const std::string column = std::to_string(trailing.size() - 1);
    // The full message is compared, so the token's text and its position are checked along with
    // the code.
    EXPECT_EQ(message, sql_test::NativeMessage("Unexpected token 'zz' found at line 1, column " + column, 30246));
  }

  // The remaining checks read the values that the case table has no column for: the comment, the
  // constraint with its cascade choice, and the new table name.
  sql_test::TParsedCommand comment = Parse("ALTER TABLE t MODIFY COMMENT 'x'");
  // MODIFY COMMENT shares atModify with the column form, so this flag is what separates it from a
  // modification with no columns.
  EXPECT_TRUE(As<TVLRDDLAlterTable>(comment).ModifyComment());
  EXPECT_EQ(As<TVLRDDLAlterTable>(comment).Comment(), u"x");
  sql_test::TParsedCommand constraint = Parse("ALTER TABLE t DROP CONSTRAINT c CASCADE");
  EXPECT_EQ(As<TVLRDDLAlterTable>(constraint).DropConstraintName(), u"c");
  EXPECT_TRUE(As<TVLRDDLAlterTable>(constraint).DropConstraintCascade());
  sql_test::TParsedCommand rename = Parse("ALTER TABLE t RENAME TO u");
  EXPECT_EQ(As<TVLRDDLAlterTable>(rename).NewTableName(), u"u");
}

TEST_F(DDLParse, RenameAndTheOtherTableStatements) {
  // TABLE may be left out, keywords are accepted in lower case, and MEMORY may precede the old
  // name without becoming part of it.
  for (const char* text : {"RENAME TABLE a TO b", "RENAME a TO b", "rename table MEMORY a TO b"}) {
    SCOPED_TRACE(text);
    sql_test::TParsedCommand parsed = Parse(text);
    const auto& rename = As<TVLRDDLRenameTable>(parsed);
    // A standalone RENAME has its own statement class but reports the same alter type as ALTER
    // TABLE ... RENAME TO.
    EXPECT_EQ(rename.AlterType(), atRenameTable);
    EXPECT_EQ(rename.TableName(), u"a");
    EXPECT_EQ(rename.NewTableName(), u"b");
  }
  sql_test::TParsedCommand drop = Parse("DROP TABLE IF EXISTS t CASCADE");
  EXPECT_TRUE(As<TVLRDDLDropTable>(drop).Cascade());
  sql_test::TParsedCommand restrict_drop = Parse("DROP TABLE t RESTRICT");
  // RESTRICT is accepted as a word and shows up only as the cascade flag staying false.
  EXPECT_FALSE(As<TVLRDDLDropTable>(restrict_drop).Cascade());
  sql_test::TParsedCommand empty = Parse("EMPTY TABLE IF EXISTS MEMORY t");
  EXPECT_TRUE(As<TVLRDDLEmptyTable>(empty).IfExists());
  EXPECT_TRUE(As<TVLRDDLEmptyTable>(empty).IntoMemory());
}

TEST_F(DDLParse, IndexStatements) {
  // The three index fields cover options given, options reset to the plain form, and no options.
  // The MEMORY word stands after ON here, but directly before the table name in DROP INDEX below.
  sql_test::TParsedCommand create =
      Parse("CREATE UNIQUE INDEX IF NOT EXISTS idx ON MEMORY t (a DESC NOCASE, b ASC foo CASE, c)");
  const auto& index = As<TVLRDDLCreateIndex>(create);
  EXPECT_TRUE(index.Unique());
  EXPECT_TRUE(index.IfNotExists());
  EXPECT_TRUE(index.IntoMemory());
  EXPECT_EQ(index.IndexName(), u"idx");
  EXPECT_EQ(index.TableName(), u"t");
  // The next lines index entries 0 to 2, so a wrong count has to end the test here.
  ASSERT_EQ(index.VLRIndexFields().size(), 3u);
  EXPECT_TRUE(index.VLRIndexFields()[0].desc);
  EXPECT_TRUE(index.VLRIndexFields()[0].nocase);
  EXPECT_FALSE(index.VLRIndexFields()[1].desc);
  // For "b ASC foo CASE" the unknown word foo is passed over and CASE is still read after it,
  // leaving the field case-sensitive and ascending.
  EXPECT_FALSE(index.VLRIndexFields()[1].nocase);
  EXPECT_EQ(index.VLRIndexFields()[2].FieldName, u"c");

  sql_test::TParsedCommand drop = Parse("DROP INDEX IF EXISTS MEMORY t.idx");
  EXPECT_TRUE(As<TVLRDDLDropIndex>(drop).IfExists());
  // DROP INDEX names the table first, then "." and the index, so t.idx must not be read as a
  // database and a table.
  EXPECT_EQ(As<TVLRDDLDropIndex>(drop).TableName(), u"t");
  EXPECT_EQ(As<TVLRDDLDropIndex>(drop).IndexName(), u"idx");
}

// Pins code and message together for each point where a statement can break off. Many places use
// one code when the text ends and another when a wrong token stands there: a missing ON is 30270
// in "CREATE INDEX i" but 30271 in "CREATE INDEX i IN t (a)". Callers that look at the code can
// therefore tell the two apart.
TEST_F(DDLParse, ParseErrorsNameTheirTokenAndPosition) {
  // Columns count from 1 and point at the token's start, the opening quote for a string and the
  // sign for a signed number. At the end of the text the token is empty and the position is that
  // of the last token read: "CREATE INDEX IF" reports column 14, where IF begins. For AUTOINC
  // numbers 30291 means digits that do not fit and 30292 something that is no number. In CHECK (a
  // > 0) the word is passed over, so the error names the "(" after it.
  const sql_test::TParseFailureCase cases[] = {
      {"CREATE TABLE", 30249, "Blank SQL command"},
      {"CREATE TABLE IF EXISTS t (a int)", 12464, "Token 'NOT EXISTS' expected, but 'EXISTS' found at line 1, column 17"},
      {"CREATE TABLE IF NOT t (a int)", 12465, "Token 'EXISTS' expected, but 't' found at line 1, column 21"},
      {"CREATE TABLE t a INTEGER", 30226, "Token '(' expected, but 'INTEGER' found at line 1, column 18"},
      {"CREATE TABLE t (a INTEGER,)", 30227, "Field name expected, but ')' found at line 1, column 27"},
      {"CREATE TABLE t (a 'int')", 30228, "Field type expected, but 'int' found at line 1, column 19"},
      {"CREATE TABLE t (a INT)", 30232, "Unknown field type 'INT' at line 1, column 19"},
      {"CREATE TABLE t (a VARCHAR)", 30233, "'(' symbol expected, but ')' found at line 1, column 26"},
      {"CREATE TABLE t (a VARCHAR(x))", 30235, "Decimal constant expected, but 'x' found at line 1, column 27"},
      {"CREATE TABLE t (a VARCHAR(1 2))", 30236, "')' or ',' symbol expected, but '2' found at line 1, column 29"},
      {"CREATE TABLE t (a NUMERIC(x))", 12517, "Error - size expected, but 'x' found at line 1, column 27"},
      {"CREATE TABLE t (a NUMERIC(9 2))", 12518, "Token ', or )' expected, but '2' found at line 1, column 29"},
      {"CREATE TABLE t (a NUMERIC(9, x))", 12519, "Error - size expected, but 'x' found at line 1, column 30"},
      {"CREATE TABLE t (a NUMERIC(9, 2 3))", 12520, "')' symbol expected, but '3' found at line 1, column 32"},
      {"CREATE TABLE t (a AUTOINC(STEP 1))", 30294, "Unexpected token 'STEP' found at line 1, column 27"},
      {"CREATE TABLE t (a AUTOINC(INCREMENT x))", 30292, "Integer expected, but 'x' found at line 1, column 37"},
      {"CREATE TABLE t (a AUTOINC(INCREMENT 99999999999999999999))", 30291,
       "Integer expected, but '99999999999999999999' found at line 1, column 37"},
      {"CREATE TABLE t (a AUTOINC(INCREMENT -99999999999999999999))", 30291,
       "Integer expected, but '-99999999999999999999' found at line 1, column 37"},
      {"CREATE TABLE t (a AUTOINC(INCREMENT - x))", 30292, "Integer expected, but '-' found at line 1, column 37"},
      {"CREATE TABLE t (a AUTOINC(DOUBLE))", 30295, "Unsupported Autoinc DataType (DOUBLE) found at line 1, column 27"},
      {"CREATE TABLE t (a AUTOINCWORD(INTEGER))", 30294, "Unexpected token 'INTEGER' found at line 1, column 31"},
      {"CREATE TABLE t (a INTEGER NOT 1)", 2011, "'NULL' expected (for NOT NULL), but '1' found at line 1, column 31"},
      {"CREATE TABLE t (a INTEGER DEFAULT 1 DEFAULT 2)", 30299, "default value for column 'a' declared twice"},
      // The options' numbers: not the number they need, named as written
      // from where they begin.
      {"CREATE TABLE t (b BLOB BLOBBLOCKSIZE -5)", 20512,
       "Error - BLOB block size of 1 or more expected, but '-5' found at line 1, column 38"},
      {"CREATE TABLE t (b BLOB BLOBBLOCKSIZE 0)", 20512,
       "Error - BLOB block size of 1 or more expected, but '0' found at line 1, column 38"},
      {"CREATE TABLE t (b BLOB BLOBBLOCKSIZE 2147483648)", 20512,
       "Error - BLOB block size of 1 or more expected, but '2147483648' found at line 1, column 38"},
      {"CREATE TABLE t (b BLOB BLOBBLOCKSIZE x)", 20512,
       "Error - BLOB block size of 1 or more expected, but 'x' found at line 1, column 38"},
      {"CREATE TABLE t (b BLOB BLOBCOMPRESSIONMODE 300)", 20513,
       "Error - BLOB compression mode of 0 to 255 expected, but '300' found at line 1, column 44"},
      {"CREATE TABLE t (b BLOB BLOBCOMPRESSIONMODE 256)", 20513,
       "Error - BLOB compression mode of 0 to 255 expected, but '256' found at line 1, column 44"},
      {"CREATE TABLE t (b BLOB BLOBCOMPRESSIONMODE -1)", 20513,
       "Error - BLOB compression mode of 0 to 255 expected, but '-1' found at line 1, column 44"},
      {"CREATE TABLE t (b BLOB BLOBCOMPRESSIONMODE 1.5)", 20513,
       "Error - BLOB compression mode of 0 to 255 expected, but '1.5' found at line 1, column 44"},
      {"CREATE TABLE t (a DOUBLE MINVALUE 1.5)", 20514, "Integer expected, but '1.5' found at line 1, column 35"},
      {"CREATE TABLE t (a INTEGER MAXVALUE - x)", 20514, "Integer expected, but '-' found at line 1, column 36"},
      {"CREATE TABLE t (a INTEGER CHECK (a > 0))", 30229,
       "')' or ',' symbol expected, but '(' found at line 1, column 33"},
      {"CREATE TABLE t (PRIMARY KEY a b)", 30327, "'(' symbol expected, but 'b' found at line 1, column 31"},
      {"CREATE TABLE t (PRIMARY KEY (1))", 30244, "Field name expected, but '1' found at line 1, column 30"},
      {"CREATE TABLE t (PRIMARY KEY (a b))", 30245, "')' or ',' symbol expected, but 'b' found at line 1, column 32"},
      {"CREATE TABLE t (FOREIGN (a) REFERENCES u)", 11467, "Token 'KEY' expected, but '(' found at line 1, column 25"},
      {"CREATE TABLE t (FOREIGN KEY a REFERENCES u)", 11468,
       "'(' symbol expected, but 'REFERENCES' found at line 1, column 31"},
      {"CREATE TABLE t (FOREIGN KEY (1) REFERENCES u)", 11469,
       "Field name expected, but '1' found at line 1, column 30"},
      {"CREATE TABLE t (FOREIGN KEY (a b) REFERENCES u)", 11470,
       "')' or ',' symbol expected, but 'b' found at line 1, column 32"},
      {"CREATE TABLE t (FOREIGN KEY (a) u)", 11477, "Token 'REFERENCES' expected, but 'u' found at line 1, column 33"},
      {"CREATE TABLE t (FOREIGN KEY (a) REFERENCES 1)", 11478,
       "Table name expected, but '1' found at line 1, column 44"},
      {"CREATE TABLE t (FOREIGN KEY (a) REFERENCES u MATCH ALL)", 11471,
       "Token 'FULL or PARTIAL' expected, but 'ALL' found at line 1, column 52"},
      {"CREATE TABLE t (FOREIGN KEY (a) REFERENCES u ON INSERT CASCADE)", 11472,
       "Token 'UPDATE or DELETE' expected, but 'INSERT' found at line 1, column 49"},
      {"CREATE TABLE t (FOREIGN KEY (a) REFERENCES u ON DELETE CASCADE ON DELETE CASCADE)", 11473,
       "Token 'UPDATE' expected, but 'DELETE' found at line 1, column 67"},
      {"CREATE TABLE t (FOREIGN KEY (a) REFERENCES u ON DELETE SET ZERO)", 11474,
       "Token 'NULL or DEFAULT' expected, but 'ZERO' found at line 1, column 60"},
      {"CREATE TABLE t (FOREIGN KEY (a) REFERENCES u ON DELETE NO WAY)", 11475,
       "Token 'ACTION' expected, but 'WAY' found at line 1, column 59"},
      {"CREATE TABLE t (FOREIGN KEY (a) REFERENCES u ON DELETE IGNORE)", 11476,
       "Token 'CASCADE, SET NULL, SET DEFAULT or NO ACTION' expected, but 'IGNORE' found at line 1, column 56"},
      {"CREATE TABLE t (a INTEGER) COMMENT ,", 11963,
       "Error - table comment expected, but '','' found at line 1, column 36"},
      {"CREATE TABLE t (a INTEGER) x", 30246, "Unexpected token 'x' found at line 1, column 28"},
      {"CREATE TABLE t (a INTEGER) COMMENT 'c' x", 30246, "Unexpected token 'x' found at line 1, column 40"},
      {"DROP TABLE", 30251, "Blank SQL command"},
      {"DROP TABLE IF t", 12463, "Token 'EXISTS' expected, but 't' found at line 1, column 15"},
      {"DROP TABLE t CASCADE x", 30246, "Unexpected token 'x' found at line 1, column 22"},
      {"EMPTY TABLE", 12461, "Blank SQL command"},
      {"EMPTY TABLE IF t", 12462, "Token 'EXISTS' expected, but 't' found at line 1, column 16"},
      {"EMPTY TABLE t u v", 30246, "Unexpected token 'v' found at line 1, column 17"},
      {"ALTER TABLE", 30261, "Blank SQL command"},
      {"ALTER TABLE t", 30253, "ADD, DROP or ALTER keyword expected, but '' found at line 1, column 13"},
      {"ALTER TABLE t SET a", 30252, "ADD, DROP or ALTER keyword expected, but 'SET' found at line 1, column 15"},
      {"ALTER TABLE t ADD c INTEGER", 30226, "Token '(' expected, but 'c' found at line 1, column 19"},
      {"ALTER TABLE t ADD (c INTEGER) DROP COLUMN a", 30246, "Unexpected token 'DROP' found at line 1, column 31"},
      {"ALTER TABLE t DROP COLUMN a DROP COLUMN b", 30246, "Unexpected token 'DROP' found at line 1, column 29"},
      {"ALTER TABLE t RENAME a b", 30352, "Token 'TO' expected, but 'b' found at line 1, column 24"},
      {"ALTER TABLE t DROP CONSTRAINT 1", 11495, "Constraint name expected, but '1' found at line 1, column 31"},
      {"ALTER TABLE t DROP CONSTRAINT c NOW", 11496,
       "Token 'RESTRICT or CASCADE' expected, but 'NOW' found at line 1, column 33"},
      {"ALTER TABLE t ADD CONSTRAINT c PRIMARY KEY (a)", 30246,
       "Unexpected token 'CONSTRAINT' found at line 1, column 19"},
      {"RENAME TABLE", 30354, "Blank SQL command"},
      {"RENAME a b c", 30355, "Token 'TO' expected, but 'c' found at line 1, column 12"},
      {"RENAME a TO", 30161, "Unexpected end of SQL command found at line 1, column 10"},
      {"RENAME a TO b c", 30246, "Unexpected token 'c' found at line 1, column 15"},
      {"CREATE UNIQUE TABLE", 30268, "'INDEX' keyword expected, but 'TABLE' found at line 1, column 15"},
      {"CREATE UNIQUE 'x'", 30267, "'INDEX' keyword expected, but 'x' found at line 1, column 15"},
      {"CREATE INDEX", 30266, "Blank SQL command"},
      {"CREATE INDEX IF", 11236, "'NOT' keyword expected, but '' found at line 1, column 14"},
      {"CREATE INDEX IF EXISTS", 11237, "'NOT' keyword expected, but 'EXISTS' found at line 1, column 17"},
      {"CREATE INDEX IF NOT", 11238, "'EXISTS' keyword expected, but '' found at line 1, column 17"},
      {"CREATE INDEX IF NOT i", 11239, "'EXISTS' keyword expected, but 'i' found at line 1, column 21"},
      {"CREATE INDEX 1 ON t (a)", 30269, "index name expected, but '1' found at line 1, column 14"},
      {"CREATE INDEX i", 30270, "'ON' keyword expected, but '' found at line 1, column 14"},
      {"CREATE INDEX i IN t (a)", 30271, "'ON' keyword expected, but 'IN' found at line 1, column 16"},
      {"CREATE INDEX i ON 1 (a)", 30272, "Table name expected, but '1' found at line 1, column 19"},
      {"CREATE INDEX i ON MEMORY 1 (a)", 11301, "Table name expected, but '1' found at line 1, column 26"},
      {"CREATE INDEX i ON t a", 30273, "'(' symbol expected, but 'a' found at line 1, column 21"},
      {"CREATE INDEX i ON t (1)", 30274, "Field name expected, but '1' found at line 1, column 22"},
      {"CREATE INDEX i ON t (a) x", 30246, "Unexpected token 'x' found at line 1, column 25"},
      {"DROP INDEX", 30278, "Unexpected end of SQL command found at line 1, column 6"},
      {"DROP INDEX IF", 11241, "'EXISTS' keyword expected, but '' found at line 1, column 12"},
      {"DROP INDEX IF NOT", 11242, "'EXISTS' keyword expected, but 'NOT' found at line 1, column 15"},
      {"DROP INDEX IF EXISTS", 11243, "Unexpected end of SQL command found at line 1, column 15"},
      {"DROP INDEX MEMORY 1", 11302, "Table name expected, but '1' found at line 1, column 19"},
      {"DROP INDEX t", 30279, "Unexpected end of SQL command found at line 1, column 12"},
      {"DROP INDEX t i", 30280, "Token '.' expected, but 'i' found at line 1, column 14"},
      {"DROP INDEX t.", 30281, "Unexpected end of SQL command found at line 1, column 13"},
      {"DROP INDEX t.i x", 30246, "Unexpected token 'x' found at line 1, column 16"},
  };
  // The lambda drops the parsed command, since only the failure counts here.
  sql_test::ExpectParseFailures(cases, [&](const char* text) { Parse(text); });
}

// The numbers of the options read with the sign written before them (the
// lexer reads it as a token of its own), the lowest 64-bit number too.
TEST_F(DDLParse, NumbersOfTheOptionsReadWithTheirSign) {
  // Signs are tried on each kind of numeric option: column limits, AUTOINC settings and BLOB
  // settings.
  sql_test::TParsedCommand parsed = Parse(
      "CREATE TABLE t (n LARGEINT MINVALUE -9223372036854775808 MAXVALUE -1, "
      "i AUTOINC(INCREMENT -1, INITIALVALUE -5, MINVALUE -100, MAXVALUE +7), "
      "b BLOB BLOBBLOCKSIZE +1024 BLOBCOMPRESSIONMODE 255)");
  const TSQLFieldDefs& defs = As<TVLRDDLCreateTable>(parsed).SQLFieldDefs();
  ASSERT_EQ(defs.GetCount(), 3);
  // The digits alone are 9223372036854775808, one more than the highest int64 value, so they fit
  // only when the sign is taken into account before the range is judged.
  EXPECT_EQ(defs.GetDef(0).MinValue.GetAsInt64(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(defs.GetDef(0).MaxValue.GetAsInt64(), -1);
  EXPECT_EQ(defs.GetDef(1).AutoincIncrement, -1);
  EXPECT_EQ(defs.GetDef(1).AutoincLastValue, -5);
  EXPECT_EQ(defs.GetDef(1).AutoincMinValue, -100);
  // A plus sign is accepted as well and leaves 7 unchanged.
  EXPECT_EQ(defs.GetDef(1).AutoincMaxValue, 7);
  EXPECT_EQ(defs.GetDef(2).BlobBlockSize, 1024);
  // 255 is the upper end of the allowed range; the failure cases above show 256 and -1 refused.
  EXPECT_EQ(defs.GetDef(2).BlobCompressionMode, 255);
}

// A copy (as a routine or the processor keeps one) carries every parsed
// part and is of the same class.
TEST_F(DDLParse, CopiesCarryEverythingParsed) {
  // The texts are chosen so that the copied values differ from empty ones: names, a default of 7,
  // a comment, flags. A part left out of a copy then shows up as a lost value.
  const char* texts[] = {
      "CREATE TABLE IF NOT EXISTS t (a INTEGER DEFAULT 7 UNIQUE, PRIMARY KEY p (a), "
      "FOREIGN KEY (a) REFERENCES u) COMMENT 'c'",
      "ALTER TABLE t DROP (a, b)",
      "ALTER TABLE t RENAME a TO b",
      "RENAME t TO u",
      "DROP TABLE t CASCADE",
      "EMPTY TABLE IF EXISTS t",
      "CREATE UNIQUE INDEX i ON t (a DESC)",
      "DROP INDEX IF EXISTS t.i",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    sql_test::TParsedCommand parsed = Parse(text);
    // The copy is a separate object with its own owner, while parsed stays alive beside it, so the
    // two can be compared.
    std::unique_ptr<TVLRSQLCommand> copy = parsed.Command->MakeCopy(nullptr, nullptr);
    ASSERT_NE(copy, nullptr);
    // Compares the names' characters, not their pointers. It catches a class that inherits a
    // base's copy and would come back as that base.
    EXPECT_STREQ(copy->ClassName(), parsed.Command->ClassName());
    EXPECT_EQ(copy->TableName(), parsed.Command->TableName());
    // The casts choose the checks that fit the copy's class; a copy of another class yields null
    // and skips the block. The literals in this block belong to the one CREATE TABLE text of the
    // list.
    if (auto* create = dynamic_cast<TVLRDDLCreateTable*>(copy.get())) {
      EXPECT_TRUE(create->IfNotExists());
      EXPECT_EQ(create->Comment(), u"c");
      ASSERT_EQ(create->SQLFieldDefs().GetCount(), 1);
      EXPECT_EQ(create->SQLFieldDefs().GetDef(0).DefaultValue.GetAsInteger(), 7);
      // In PRIMARY KEY p (a) the name stands between KEY and the parenthesis, which names the
      // index without a CONSTRAINT.
      EXPECT_EQ(create->PrimaryIndexName(), u"p");
      EXPECT_EQ(create->UniqueFields().Count(), 1);
      // Guards the read of the first foreign key below against a copy that did not take the list
      // along.
      ASSERT_NE(create->ForeignKeyDefs(), nullptr);
      EXPECT_EQ(create->ForeignKeyDefs()->Defs(0)->ReferencedTableName, u"u");
    }
    if (auto* alter = dynamic_cast<TVLRDDLAlterTable*>(copy.get())) {
      // Two different ALTER texts reach this block, so the copy is compared with its source and
      // not with fixed values. A cast to a reference throws std::bad_cast if the source is of
      // another class.
      const auto& source = dynamic_cast<const TVLRDDLAlterTable&>(*parsed.Command);
      EXPECT_EQ(alter->AlterType(), source.AlterType());
      // For the DROP text both sides read "a,b", for the rename both are empty, so neither list
      // may gain or lose names on the way.
      EXPECT_EQ(JoinNames(alter->DropColumnNamesList()), JoinNames(source.DropColumnNamesList()));
      EXPECT_EQ(JoinNames(alter->RenameColumnNewNamesList()), JoinNames(source.RenameColumnNewNamesList()));
      EXPECT_EQ(alter->NewTableName(), source.NewTableName());
    }
    // The unique flag is part of the statement and the direction part of its field, so both levels
    // of the copy are looked at.
    if (auto* index = dynamic_cast<TVLRDDLCreateIndex*>(copy.get())) {
      EXPECT_TRUE(index->Unique());
      ASSERT_EQ(index->VLRIndexFields().size(), 1u);
      EXPECT_TRUE(index->VLRIndexFields()[0].desc);
    }
    // IF EXISTS and the index name are checked here; the table name t was already compared with
    // the source above.
    if (auto* drop = dynamic_cast<TVLRDDLDropIndex*>(copy.get())) {
      EXPECT_TRUE(drop->IfExists());
      EXPECT_EQ(drop->IndexName(), u"i");
    }
  }
}

}  // namespace
}  // namespace vlr
