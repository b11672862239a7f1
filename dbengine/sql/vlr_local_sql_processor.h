// TVLRLocalSQLProcessor: runs a whole SQL script. OpenQuery parses each
// command, executes it, sums the rows the commands affected and answers the
// result cursor of the last command (null when the last makes none).
//
// A script without parameters is parsed again on every run; its last
// command stays until the next run, so that its result stays readable. A
// script with parameters keeps its parsed commands: later runs execute the
// same command objects again (ReExecSQL), the parameters' new values given
// to them first when they changed. So does a script of one query without
// parameters when its caller asked (HoldPlainQuery), the query's tree read
// only the tables of a database file the session works on (no view result,
// sub-query or routine) and the file's catalog has not changed since the
// tree was built. A failure, or another text given to PrepareStatement,
// forgets every parsed command; the next run starts from the text.
//
// Not thread-safe: a processor serves one query component or session.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/sql/vlr_base_sql_processor.h"

namespace vlr {

class TVLRSQLCommand;

// Parser levels a nested query takes: a query opened within another (a
// view over a view) costs far more stack than one expression level.
inline constexpr int32_t kQueryNestingLevels = 50;

// The parser levels the queries and routine calls this thread is in hold
// together: a text parsed now starts there, and what they hold stays within
// kMaxParseDepth.
int32_t HeldParseLevels();
void SetHeldParseLevels(int32_t levels);

// Holds levels more for the life of the object (the caller has checked that
// they fit).
class TVLRHeldParseLevels {
 public:
  explicit TVLRHeldParseLevels(int32_t levels);
  ~TVLRHeldParseLevels();
  TVLRHeldParseLevels(const TVLRHeldParseLevels&) = delete;
  TVLRHeldParseLevels& operator=(const TVLRHeldParseLevels&) = delete;

 private:
  int32_t FOuter;
};

class TVLRLocalSQLProcessor : public TVLRBaseSQLProcessor {
 public:
  // A processor without query component: the session's context comes
  // through DefaultDatabaseParams; case_insensitive sets the case rule.
  explicit TVLRLocalSQLProcessor(bool case_insensitive = false);
  ~TVLRLocalSQLProcessor() override;

  // The tables the queries read are added to table_names. A query opened
  // while another is parsed or run counts kQueryNestingLevels toward the
  // parsers' one limit (20420), so a cycle of views ends there.
  TVLRCursor* OpenQuery(TVLRWideStringList* table_names) override;
  // The last query's result cursor leaves its result table for the caller.
  std::unique_ptr<TVLRCursor> ResetRootAOCursorInResultDataset() override;
  // Every held command takes the parameters' values.
  void UpdateParams() override;
  bool HoldsCommands() const override { return FHoldCommands && !FQueryList.empty(); }
  // False while every held command takes its values from the parameters
  // itself at each run.
  bool WatchesParams() const override;

  // The command being run, or the last command of the last run.
  TVLRSQLCommand* Query() const { return FQuery.get(); }
  // The last command of the last run, held or not (null before a run).
  TVLRSQLCommand* LastCommand() const;
  // The parsed commands of a script with parameters, in script order.
  const std::vector<std::unique_ptr<TVLRSQLCommand>>& QueryList() const { return FQueryList; }
  // A structure change of session comes next: every processor of the
  // session holding a query without parameters whose result nobody reads
  // lets go of it and of the tables it holds open (its next run builds it
  // again).
  static void LetGoOfPlainQueries(const TVLRBaseSession* session);

 private:
  // Parses and runs the script from its text.
  TVLRCursor* RunScript(TVLRWideStringList* table_names);
  // Runs the held commands again.
  TVLRCursor* RunHeldCommands(TVLRWideStringList* table_names);
  // Counts the command's rows; its result cursor, at its start, or null.
  TVLRCursor* CompleteCommand(TVLRSQLCommand& command, TVLRWideStringList* table_names);
  // The change count of the session's database catalog (0: none kept).
  uint32_t CatalogChangeCount() const;
  // Marks the held command as a query without parameters (or not), listing
  // the processor among those LetGoOfPlainQueries reaches.
  void SetHeldPlainQuery(bool value);

  std::unique_ptr<TVLRSQLCommand> FQuery;
  std::vector<std::unique_ptr<TVLRSQLCommand>> FQueryList;
  // The script had parameters: its commands are held in FQueryList.
  bool FHoldCommands = false;
  // The held command is a query without parameters, built while the
  // catalog's change count was FHeldCatalogCount.
  bool FHeldPlainQuery = false;
  uint32_t FHeldCatalogCount = 0;
};

}  // namespace vlr
