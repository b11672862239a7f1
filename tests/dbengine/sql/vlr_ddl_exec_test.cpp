// The table and index statements run on an in-memory database: CREATE TABLE
// read back from the stored table, the existence cases and their codes,
// DROP, EMPTY and RENAME, CREATE and DROP INDEX, the ALTER forms that work
// on the table in place, a compression mode no algorithm writes refused, and
// each statement's copy run as the original.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/components/vlr_adv_field_def.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_table.h"
#include "dbengine/sql/vlr_local_sql_processor.h"
#include "dbengine/sql/vlr_sql_command.h"
#include "platform/db/index_defs.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/vlr_engine_test_util.h"

namespace vlr {
namespace {

using test_util::Failure;
using test_util::FailureCode;

// Statements run against one connected in-memory session, and their effect is read back through
// separate table components, so the checks see what was stored and not what the statement object
// remembers.
class DDLExec : public ::testing::Test {
 protected:
  DDLExec() {
    FSession = components_test::NewMemorySession();
    FSession->SetConnected(true);
  }

  // Each script gets a processor of its own, so nothing but the database carries over from one Run
  // to the next. The database parameters are set up before the statement is prepared.
  void Run(const std::string& script) {
    TVLRLocalSQLProcessor processor;
    FSession->SetDatabaseParams(processor.DefaultDatabaseParams());
    processor.PrepareStatement(W(script));
    processor.ExecuteQuery();
  }

  // The statement's copy, made and run after the original and its lexer
  // are gone, as a routine runs its statements.
  void RunCopy(const std::string& statement) {
    TVLRLocalSQLProcessor processor;
    FSession->SetDatabaseParams(processor.DefaultDatabaseParams());
    // Declared outside the block so that the copy outlives the parsed original; a pointer it still
    // shared with the original or its lexer would dangle when it runs.
    std::unique_ptr<TVLRSQLCommand> copy;
    {
      sql_test::TParsedCommand parsed = sql_test::ParseCommand(processor, W(statement));
      copy = parsed.Command->MakeCopy(FSession.get(), nullptr);
    }
    bool read_only = false;
    copy->ExecSQL(true, false, read_only);
  }

  // A closed table component of the in-memory table, its definitions read.
  static std::unique_ptr<TVLRTable> Stored(const char* name) {
    auto table = std::make_unique<TVLRTable>();
    table->SetInMemory(true);
    table->SetTableName(W(name));
    table->IndexDefs().Update();
    return table;
  }

  static bool Exists(const char* name) {
    TVLRTable table;
    table.SetInMemory(true);
    table.SetTableName(W(name));
    return table.Exists();
  }

  // Writes each index as one line to compare, for example "ia (a;b) desc (a) nocase (b) unique":
  // all fields, then those that are descending, then those that ignore case, then the options.
  static std::vector<std::string> IndexLines(const char* name) {
    std::unique_ptr<TVLRTable> table = Stored(name);
    std::vector<std::string> lines;
    for (int32_t i = 0; i < table->IndexDefs().Count(); ++i) {
      const TIndexDef& def = table->IndexDefs()[i];
      lines.push_back(WideToUtf8(def.Name) + " (" + WideToUtf8(def.Fields) + ") desc (" + WideToUtf8(def.DescFields) +
                      ") nocase (" + WideToUtf8(def.CaseInsFields) + ")" +
                      (def.Options.Contains(ixPrimary) ? " primary" : "") +
                      (def.Options.Contains(ixUnique) ? " unique" : ""));
    }
    return lines;
  }

  // Declared before the session, so the engine is set up first and is torn down only after the
  // session is gone.
  sql_test::TSQLEngineScope FEngine;
  std::unique_ptr<TVLRLocalSession> FSession;
};

// What a column definition should read back as. Size is 0 for the types that keep no length, such
// as integers and blobs.
struct TStoredColumn {
  const char* Name;
  TVLRAdvancedFieldType Type;
  int32_t Size;
  bool Required;
};

// One statement covers column types, autoincrement, defaults, blob settings, constraints and the
// comment. Some SQL types are stored as another type: GUID as 38 characters, NUMERIC(10,2) as
// extended and NUMERIC(3) as a smallint.
TEST_F(DDLExec, CreateTableStoresWhatTheStatementDescribes) {
  Run("CREATE TABLE t1 (id AUTOINC(INCREMENT 2, INITIALVALUE 10, CYCLED), name VARCHAR(30) NOT NULL DEFAULT 'x', "
      "g GUID, n NUMERIC(10,2), small NUMERIC(3), "
      "b BLOB BLOBCOMPRESSIONALGORITHM BZIP BLOBCOMPRESSIONMODE 6 BLOBBLOCKSIZE 1024, "
      "flags INTEGER DEFAULT 0, code CHAR(5) UNIQUE, PRIMARY KEY (id DESC, name NOCASE)) COMMENT 'made'");
  std::unique_ptr<TVLRTable> table = Stored("t1");
  const TStoredColumn columns[] = {
      {"id", aftAutoInc, 0, false},      {"name", aftString, 30, true}, {"g", aftChar, 38, false},
      {"n", aftExtended, 0, false},      {"small", aftSmallint, 0, false}, {"b", aftBlob, 0, false},
      {"flags", aftInteger, 0, false},   {"code", aftChar, 5, false},
  };
  const TVLRAdvFieldDefs& defs = table->AdvFieldDefs();
  // Stops the test here on a wrong count, as the loop indexes the expected columns with the
  // definitions' own count.
  ASSERT_EQ(defs.Count(), static_cast<int32_t>(std::size(columns)));
  for (int32_t i = 0; i < defs.Count(); ++i) {
    SCOPED_TRACE(columns[i].Name);
    EXPECT_EQ(defs.Defs(i).Name, W(columns[i].Name));
    EXPECT_EQ(defs.Defs(i).DataType, columns[i].Type);
    EXPECT_EQ(defs.Defs(i).Size, columns[i].Size);
    EXPECT_EQ(defs.Defs(i).Required, columns[i].Required);
  }
  EXPECT_EQ(defs.Defs(0).AutoincIncrement, 2);
  EXPECT_EQ(defs.Defs(0).AutoincInitialValue, 10);
  EXPECT_TRUE(defs.Defs(0).AutoincCycled);
  EXPECT_EQ(defs.Defs(1).DefaultValue().GetAsWideString(), u"x");
  EXPECT_EQ(defs.Defs(5).BlobCompressionAlgorithm, caBZIP);
  EXPECT_EQ(defs.Defs(5).BlobCompressionMode, 6);
  EXPECT_EQ(defs.Defs(5).BlobBlockSize, 1024);
  // DEFAULT 0 must be kept as a value of its own and not be lost as a column without a default, so
  // null is ruled out before the number is compared.
  EXPECT_FALSE(defs.Defs(6).DefaultValue().IsNull());
  EXPECT_EQ(defs.Defs(6).DefaultValue().GetAsInteger(), 0);
  EXPECT_EQ(FSession->GetTableComment(u"t1"), u"made");

  // Generated index names: the prefix, then a unique suffix.
  const std::vector<std::string> indexes = IndexLines("t1");
  // One index comes from the primary key and one from the UNIQUE column. Their order is not
  // assumed, so the loop finds them by prefix and the two flags prove that both were seen.
  ASSERT_EQ(indexes.size(), 2u);
  bool primary = false;
  bool unique = false;
  for (const std::string& line : indexes) {
    // rfind with position 0 matches only at the start of the line, so it tests the prefix and
    // leaves the generated suffix open.
    if (line.rfind("C_PK$id$name", 0) == 0) {
      primary = true;
      EXPECT_NE(line.find("(id;name) desc (id) nocase (name) primary"), std::string::npos) << line;
    }
    if (line.rfind("C_Unique$code", 0) == 0) {
      unique = true;
      EXPECT_NE(line.find("(code) desc () nocase () unique"), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(primary);
  EXPECT_TRUE(unique);
}

TEST_F(DDLExec, ExistenceCasesOfTheTableStatements) {
  Run("CREATE TABLE t (a INTEGER)");
  Run("INSERT INTO t VALUES (1)");
  // IF NOT EXISTS leaves the table and its rows; without it 30247.
  Run("CREATE TABLE IF NOT EXISTS t (b DOUBLE)");
  // The column is still a and not b, so the second CREATE changed nothing.
  EXPECT_EQ(Stored("t")->AdvFieldDefs().Defs(0).Name, u"a");
  const auto [code, message] = Failure([&] { Run("CREATE TABLE t (b DOUBLE)"); });
  EXPECT_EQ(code, 30247);
  EXPECT_EQ(message, sql_test::NativeMessage("Cannot create table. Table 't' already exists", 30247));
  // A failure of the component is wrapped.
  const auto [wrapped, wrapped_message] = Failure([&] { Run("CREATE TABLE u (a INTEGER, a INTEGER)"); });
  EXPECT_EQ(wrapped, 30248);
  // Only the opening is compared, as the component's own message follows the quote.
  EXPECT_EQ(wrapped_message.rfind("Error creating table: '", 0), 0u) << wrapped_message;

  Run("EMPTY TABLE t");
  {
    // The block ends the component before the renames below, so no open table stands in their way.
    std::unique_ptr<TVLRTable> table = Stored("t");
    table->Open();
    EXPECT_EQ(table->RecordCount(), 0);
  }
  // Without IF EXISTS a missing table is an error for EMPTY TABLE, unlike for DROP TABLE further
  // down.
  EXPECT_EQ(FailureCode([&] { Run("EMPTY TABLE missing"); }), 12457);
  Run("EMPTY TABLE IF EXISTS missing");
  // Both spellings of a rename are run in a chain, t to t2 to t3, and the old names must be gone
  // each time.
  Run("RENAME TABLE t TO t2");
  Run("ALTER TABLE t2 RENAME TO t3");
  EXPECT_FALSE(Exists("t"));
  EXPECT_FALSE(Exists("t2"));
  EXPECT_TRUE(Exists("t3"));
  Run("ALTER TABLE t3 RENAME COLUMN a TO z");
  EXPECT_EQ(Stored("t3")->AdvFieldDefs().Defs(0).Name, u"z");
  Run("ALTER TABLE t3 MODIFY COMMENT 'note'");
  EXPECT_EQ(FSession->GetTableComment(u"t3"), u"note");
  // A missing table is no error for DROP TABLE.
  Run("DROP TABLE missing");
  Run("DROP TABLE IF EXISTS t3 CASCADE");
  EXPECT_FALSE(Exists("t3"));
  // ALTER reports a missing table under its own code, 30265.
  EXPECT_EQ(FailureCode([&] { Run("ALTER TABLE missing RENAME TO other"); }), 30265);
}

// A column whose algorithm cannot compress at its mode would refuse every
// value: the table is refused (the component's 20681 inside 30248); the
// modes each algorithm writes are kept, and a value reads back.
TEST_F(DDLExec, ACompressionModeTheAlgorithmCannotWriteIsRefused) {
  struct TModeCase {
    const char* Column;
    bool Refused;
  };
  // ZLIB takes mode 0 but BZIP and PPM do not, and BZIP with no mode given is refused as well. A
  // string column is checked like a blob. A mode without an algorithm is not checked, so 12 passes
  // there although ZLIB refuses 10.
  const TModeCase cases[] = {
      {"b BLOB BLOBCOMPRESSIONALGORITHM BZIP BLOBCOMPRESSIONMODE 0", true},
      {"b BLOB BLOBCOMPRESSIONALGORITHM BZIP", true},
      {"b MEMO BLOBCOMPRESSIONALGORITHM PPM BLOBCOMPRESSIONMODE 0", true},
      {"b BLOB BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 10", true},
      {"b BLOB BLOBCOMPRESSIONALGORITHM PPM BLOBCOMPRESSIONMODE 255", true},
      {"b VARCHAR(20) BLOBCOMPRESSIONALGORITHM BZIP", true},
      {"b BLOB BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 0", false},
      {"b BLOB BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 9", false},
      {"b BLOB BLOBCOMPRESSIONALGORITHM BZIP BLOBCOMPRESSIONMODE 1", false},
      {"b MEMO BLOBCOMPRESSIONALGORITHM PPM BLOBCOMPRESSIONMODE 9", false},
      {"b BLOB BLOBCOMPRESSIONMODE 12", false},
  };
  for (const TModeCase& c : cases) {
    SCOPED_TRACE(c.Column);
    const std::string create = std::string("CREATE TABLE m (a INTEGER, ") + c.Column + ")";
    // Failure answers code 0 when nothing was raised, so one call serves the refused and the
    // accepted cases.
    const auto [code, message] = Failure([&] { Run(create); });
    if (c.Refused) {
      EXPECT_EQ(code, 30248);
      EXPECT_NE(message.find("Native error: 20681"), std::string::npos) << message;
      // A refusal must leave no table behind; a leftover m would also make the next case fail with
      // the wrong error.
      EXPECT_FALSE(Exists("m"));
      continue;
    }
    ASSERT_EQ(code, 0) << message;
    Run("INSERT INTO m VALUES (1, 'some text some text')");
    // Run gives no rows back, so the SELECT needs a processor here. Reading the text back shows
    // that the value passes through compression and decompression unchanged.
    TVLRLocalSQLProcessor processor;
    FSession->SetDatabaseParams(processor.DefaultDatabaseParams());
    EXPECT_EQ(sql_test::QueryRows(processor, u"SELECT b FROM m"), std::vector<std::string>{"some text some text"});
    // Frees the name m for the next case.
    Run("DROP TABLE m");
  }
}

TEST_F(DDLExec, IndexStatements) {
  Run("CREATE TABLE t (a INTEGER, b VARCHAR(10))");
  Run("CREATE UNIQUE INDEX ia ON t (a DESC, b NOCASE)");
  Run("CREATE INDEX ib ON t (b)");
  // DESC and NOCASE belong to single fields: a is descending and b ignores case, though both are
  // in the same index.
  EXPECT_EQ(IndexLines("t"), (std::vector<std::string>{"ia (a;b) desc (a) nocase (b) unique", "ib (b) desc () nocase ()"}));
  // IF NOT EXISTS over an existing index does nothing; without it the
  // component's failure passes through.
  Run("CREATE INDEX IF NOT EXISTS ib ON t (a)");
  EXPECT_NE(FailureCode([&] { Run("CREATE INDEX ib ON t (a)"); }), 0);
  Run("DROP INDEX t.ib");
  Run("DROP INDEX IF EXISTS t.ib");
  // The index is already gone, so the plain form fails where IF EXISTS passed just before.
  EXPECT_NE(FailureCode([&] { Run("DROP INDEX t.ib"); }), 0);
  EXPECT_EQ(IndexLines("t"), (std::vector<std::string>{"ia (a;b) desc (a) nocase (b) unique"}));
}

TEST_F(DDLExec, ForeignKeysAddedAndDroppedByAlter) {
  Run("CREATE TABLE parent (p INTEGER, PRIMARY KEY (p))");
  Run("CREATE TABLE child (c INTEGER, p INTEGER)");
  Run("INSERT INTO parent VALUES (1)");
  // The reference names no column of parent, so it rests on the parent's primary key p.
  Run("ALTER TABLE child ADD CONSTRAINT fk FOREIGN KEY (p) REFERENCES parent ON DELETE CASCADE");
  std::unique_ptr<TVLRTable> child = Stored("child");
  ASSERT_EQ(child->ForeignKeyDefs().Count(), 1);
  EXPECT_EQ(child->ForeignKeyDefs().Defs(0)->Name, u"fk");
  EXPECT_EQ(child->ForeignKeyDefs().Defs(0)->DeleteAction, fkaCascade);
  Run("INSERT INTO child VALUES (1, 1)");
  // No parent row has p = 5, so the key refuses the row. The same INSERT succeeds at the end of
  // the test, which shows that dropping the constraint also ends the check.
  EXPECT_ANY_THROW(Run("INSERT INTO child VALUES (2, 5)"));
  Run("ALTER TABLE child DROP CONSTRAINT fk RESTRICT");
  // A new component is made here because child took its definitions while the key still existed.
  EXPECT_EQ(Stored("child")->ForeignKeyDefs().Count(), 0);
  Run("INSERT INTO child VALUES (2, 5)");
}

// Each kind of statement runs as a copy, and the checks look at parts that a copy could lose:
// default values, constraints, index fields and new names. The steps build on each other, so their
// order matters.
TEST_F(DDLExec, CopiesRunAsTheOriginals) {
  RunCopy("CREATE TABLE t (a INTEGER DEFAULT 3, b VARCHAR(4) UNIQUE, n DOUBLE, PRIMARY KEY p (a))");
  EXPECT_EQ(Stored("t")->AdvFieldDefs().Defs(0).DefaultValue().GetAsInteger(), 3);
  // The primary key and the UNIQUE column give two indexes; the copied CREATE INDEX makes it three
  // and the copied DROP INDEX two again.
  EXPECT_EQ(IndexLines("t").size(), 2u);
  RunCopy("CREATE INDEX ib ON t (b DESC)");
  EXPECT_EQ(IndexLines("t").size(), 3u);
  RunCopy("DROP INDEX t.ib");
  EXPECT_EQ(IndexLines("t").size(), 2u);
  // Gives the copied EMPTY TABLE a row to remove; b and n are left out and take no value.
  Run("INSERT INTO t (a) VALUES (1)");
  RunCopy("EMPTY TABLE t");
  RunCopy("ALTER TABLE t RENAME COLUMN n TO m");
  EXPECT_EQ(Stored("t")->AdvFieldDefs().Defs(2).Name, u"m");
  RunCopy("ALTER TABLE t ADD (z INTEGER DEFAULT 4)");
  // Defs(3) below exists only if the column was added, so a wrong count ends the test first.
  ASSERT_EQ(Stored("t")->AdvFieldDefs().Count(), 4);
  EXPECT_EQ(Stored("t")->AdvFieldDefs().Defs(3).DefaultValue().GetAsInteger(), 4);
  RunCopy("ALTER TABLE t DROP (z)");
  EXPECT_EQ(Stored("t")->AdvFieldDefs().Count(), 3);
  RunCopy("RENAME t TO u");
  EXPECT_TRUE(Exists("u"));
  RunCopy("DROP TABLE u");
  EXPECT_FALSE(Exists("u"));
}

}  // namespace
}  // namespace vlr
