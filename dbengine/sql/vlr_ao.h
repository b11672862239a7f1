// TVLRAO: the base of the query plan's operators (table source, join, set
// operation, grouping). An operator exposes its columns as field links to
// its children's columns, a dataset's fields or computed expressions; it
// resolves column names over them and reads the current row's values
// through them, and it owns its children, filter and links.
//
// Not thread-safe: a plan belongs to one statement.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "dbengine/expressions/vlr_ao_interface.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/foundation/vlr_integer_array.h"
#include "dbengine/foundation/vlr_variant.h"
#include "dbengine/sql/vlr_field_link.h"
#include "dbengine/sql/vlr_fields.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRCursor;
class TVLRDistinctRowSet;
class TVLRExprNode;
class TVLRResultRowWriter;
class TVLRTable;
class TVLRWideStringList;

// Only adaByRecordHash is chosen; the others name forms a plan may take.
enum TVLRDistinctAlgorithm : uint8_t { adaNone, adaBySourceIndex, adaByDestIndex, adaByRecordHash };

// One column of a result table's ordering index: the output column's link,
// its name in the result table, direction and case rule.
struct TVLRResultIndexColumn {
  int32_t LinkNo = -1;
  WideString Name;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// A column of a result table as it is made: a table kept from a run is
// filled again only for the same columns.
struct TVLRResultColumnDef {
  WideString Name;
  TVLRAdvancedFieldType FieldType = aftUnknown;
  int32_t FieldSize = 0;
  uint8_t BLOBCompressionAlgorithm = 0;
  uint8_t BLOBCompressionMode = 0;
  int32_t BLOBBlockSize = 0;
  bool operator==(const TVLRResultColumnDef&) const = default;
};

// An output column whose bytes a fill copies from its source dataset's row
// into the result's record image: a column of one base type and size on
// both sides (a number, date, time, logical, currency or text), where a trip
// through a value, read and written without a cast, leaves the same bytes:
// a plain column's as they are, a text field's but for its last Terminator
// bytes, which become zeros. Source null: the column takes that trip.
struct TVLRStraightColumn {
  TVLRDataSet* Source = nullptr;
  int32_t From = 0;  // the source's full field number
  int32_t FromOffset = 0;
  int32_t ToOffset = 0;
  int32_t Size = 0;
  int32_t Terminator = 0;
};

// Called with each expression of a tree and the operator that holds it.
using TVLRExpressionVisitor = std::function<void(TVLRExpression& expression, TVLRAO& owner)>;

class TVLRAO : public IVLRAO {
 public:
  // The children are given to the operator (either may be null).
  TVLRAO(TVLRBaseSession* session, TVLRSQLParams* params, WideStringView table_name, WideStringView table_alias,
         std::unique_ptr<TVLRAO> left_ao, std::unique_ptr<TVLRAO> right_ao);
  virtual ~TVLRAO();
  TVLRAO(const TVLRAO&) = delete;
  TVLRAO& operator=(const TVLRAO&) = delete;

  // ---- set-up before execution ----
  // Takes the filter over, giving it the operator's case rule.
  void SetFilter(std::unique_ptr<TVLRExpression> filter) override;
  // The named result table of SELECT ... INTO.
  void SetResultTable(bool in_memory, WideStringView table_name, AnsiStringView database_name);
  // A negative first row means the first.
  void SetTopRowCount(int32_t first_row_no, int32_t top_row_count);
  void ApplyDistinct() { FDistinctApplied = true; }
  // Only whether the result has a row matters (EXISTS): the fill stops at
  // its first row unless TOP or INTO need the rest.
  void SetFirstRowDecides(bool value) { FFirstRowDecides = value; }
  bool FirstRowDecides() const { return FFirstRowDecides; }
  bool IsTopSet() const { return FTopRowCount > -1 || FFirstRowNo > -1; }
  // The output columns: every column for an empty list, else each item in
  // order (an expression item's expression is taken over); 10305 for a
  // column no link or child has.
  virtual void SetResultFields(TVLRSelectListItems& select_list, bool distinct);
  // The first output column's link number and its field number; -1 without
  // output columns.
  int32_t GetFirstResultFieldNo() const;
  int32_t GetFirstResultDatasetFieldNo() const;

  // ---- columns ----
  int32_t FieldExists(WideStringView field_name, WideStringView table_name, bool unhide,
                      TVLRIntegerArray* field_numbers, bool unhide_children_only) override;
  // The column's name: a dataset link's field name; else the link's own
  // name with apply_order_by, or the child's name without; 10306 out of
  // range.
  WideString GetFieldName(int32_t field_no, bool apply_order_by);
  // The output name (the display name, else the name); empty out of range.
  WideString GetResultFieldName(int32_t field_no) const;
  TVLRAdvancedFieldType GetFieldType(int32_t field_no) override;
  int32_t GetFieldSize(int32_t field_no) override;
  int32_t GetFieldPrecision(int32_t field_no) override;
  void GetFieldValue(TVLRVariant& value, int32_t field_no, bool copy, bool access_to_hidden) override;
  // Every link takes its source's name (GetFieldName without ORDER BY
  // names), a generated "Expr" name where that is empty.
  void NameFieldsFromSources();

  // ---- IVLRAO: what a table source or join answers otherwise ----
  bool SourceDatasetFieldExists(WideStringView) override { return false; }
  TVLRCursor* SourceCursor() override { return nullptr; }
  bool IsJoin() override { return false; }
  TVLRJoinType JoinType() override { return ajtCross; }
  IVLRAO* LeftAO() override { return FLeftAO.get(); }
  IVLRAO* RightAO() override { return FRightAO.get(); }
  TVLRExpression* FilterExpr() override { return FFilterExpr.get(); }
  bool CaseInsensitive() override { return FCaseInsensitive; }
  TVLRBaseSession* Session() override { return LSession; }
  TVLRSQLParams* Params() override { return LParams; }

  // True without filter, else the filter's result (negated on request).
  virtual bool IsRecordAccepted();

  // ---- execution (vlr_ao_execution.cpp) ----
  // Children first, then Materialize; the tree's parameter nodes are
  // gathered on the first run, and a parametrized tree that ran before
  // gets its links back first. The running functions start afresh.
  virtual void Execute(bool is_root);
  // Runs the tree again for new outer values without restoring it, where
  // that leaves it as a run again would (false: Execute is needed).
  virtual bool RerunInPlace() { return false; }
  // Rows of the operator: its result table once materialized, else its own
  // reading (nothing in the base).
  virtual void First();
  virtual void Next();
  virtual bool GetEof();
  // Whether the result has a row, as First and then GetEof tell; an
  // operator that can find a first row without the rest does so.
  virtual bool HasRows();
  virtual int64_t GetRecordCount();
  // Table locks of the tree's sources for the statement's run.
  virtual void LockTable(bool write_mode);
  virtual void UnlockTable();
  // Every expression of the tree with the operator holding it: the links'
  // expressions in link order, the filter, then the left subtree's and the
  // right subtree's.
  virtual void EnumerateExpressions(const TVLRExpressionVisitor& visit);
  // The names of the tables the tree reads in session's database.
  virtual void GetTableNames(TVLRBaseSession* session, TVLRWideStringList& table_names);
  // The root's result cursor leaves the result table (null without one).
  virtual std::unique_ptr<TVLRCursor> ResetRootAOCursorInResultDataset();
  // A run after new parameter values materializes the tree again.
  virtual void SetRestartMaterialization(bool value);
  virtual void SaveMaterializationData();
  virtual void RestoreMaterializationData();
  // Links that restores of this process found changed since their save and
  // copied back.
  static int64_t RestoredLinkCount();
  // The parameter nodes of this operator and every descendant move to
  // node_list (each once).
  void MoveParamNodes(std::vector<TVLRExprNode*>& node_list);
  std::vector<TVLRExprNode*>& ParamNodes() { return FParamNodes; }
  // The parameter nodes gathered at the first run together with those of
  // the tree's expressions now (a tree that has not run yet has only these).
  std::vector<TVLRExprNode*> AllParamNodes();

  // ---- materialization (vlr_ao_materialize.cpp) ----
  // ORDER BY: through the named index of a table source, else the order of
  // an index on the result table over the columns given, made by an
  // in-memory sort where every column is a plain one and nothing searches
  // the result (a column not in the output is added behind it and hidden
  // again). 30195 for a name no column
  // has; 11666 for a number outside 1 .. output columns.
  virtual void SetOrderBy(const TVLRSortSpecifications& specifications, int32_t count, WideStringView index_name);
  // The rows reach the parent ordered by these links, ascending and
  // case-sensitive: through an index of the source that gives that order,
  // else as ORDER BY orders the result table. The links join the output.
  void OrderRowsByLinks(const TVLRIntegerArray& link_numbers);
  // The result table (null before materialization), owned by the operator.
  virtual TVLRTable* ResultDataset() const { return FResultDataset.get(); }
  // An index over columns on the result table that is not made its order
  // (a join searches the table through it).
  void RequestResultIndex(std::vector<TVLRResultIndexColumn> columns) {
    FResultIndexWanted = true;
    FResultIndexColumns = std::move(columns);
  }

  // ---- correlated sub-queries ----
  // The field nodes of the tree that refer to outer tables, each with the
  // constant that stands for it; whether any was found.
  bool FindExternalFieldNodes();
  // The outer values into the constants that stand for them.
  void SetExternalFieldValues();
  // Binds the outer field nodes of cursor's table and session to it, and
  // hands every one a record buffer.
  void SetExternalFieldNodesCursor(TVLRCursor* cursor);
  void SetExternalFieldNodesCursorBuffer(void* buffer);
  const TVLRExternalFieldNodes& ExternalFieldNodes() const { return FExternalFieldNodes; }
  // The outer field nodes read their values from ao's rows. A node ao has
  // no column for is left as it is unless ao is the outermost query's (a
  // query further out may have it); there it raises 12432 naming it.
  void AssignExternalFieldNodes(IVLRAO* ao, bool outermost);
  // 12432 naming the first outer field node that ao has no column for.
  void CheckExternalFieldNodes(IVLRAO* ao);

  // Key comparisons made in this process by the in-memory sorts on one
  // numeric column.
  static int64_t NumberKeyComparisons();
  // Values the fills of result tables in this process took through a value
  // object: those of columns not copied straight from a source row.
  static int64_t ResultValuesThroughVariant();
  // How often fills of this process moved a result dataset to its first
  // row.
  static int64_t ResultFirstMoveCount();

  // ---- properties ----
  TVLRAO* Left() const { return FLeftAO.get(); }
  TVLRAO* Right() const { return FRightAO.get(); }
  int32_t FieldCount() const { return static_cast<int32_t>(FFieldLinks.size()); }
  const TVLRFieldLink& FieldLink(int32_t field_no) const { return FFieldLinks[static_cast<size_t>(field_no)]; }
  const TVLRIntegerArray& ResultFieldsOrder() const { return FResultFieldsOrder; }
  int32_t ResultFieldCount() const { return FResultFieldCount; }
  const WideString& TableName() const { return FTableName; }
  const WideString& TableAlias() const { return FTableAlias; }
  bool IsRootAO() const { return FIsRootAO; }
  bool IsAOTable() const { return FIsAOTable; }
  bool IsMaterialized() const { return FIsMaterialized; }
  // A streamed operator is never copied into a result table: its parent
  // reads its rows as it makes them (a join scanning it).
  bool Streamed() const { return FStreamed; }
  void SetStreamed(bool value) { FStreamed = value; }
  bool RequestLive() const { return FRequestLive; }
  void SetRequestLive(bool value) { FRequestLive = value; }
  void SetCaseInsensitive(bool value) { FCaseInsensitive = value; }
  bool DistinctApplied() const { return FDistinctApplied; }
  bool AggregateExpressionsExists() const { return FAggregateExpressionsExists; }
  int64_t TopRowCount() const { return FTopRowCount; }
  int64_t FirstRowNo() const { return FFirstRowNo; }
  bool Parametrized() const { return FParametrized; }
  bool SubQuery() const { return FSubQuery; }
  // Marks this operator and every descendant as a sub-query's, kept for
  // re-execution.
  void SetupSubQuery();
  // Marks this operator and every descendant as kept for re-execution: a
  // held statement runs its tree again whether or not it has parameters.
  void SetParametrized();
  // Outer-join rows without partner: the columns of that child read null.
  void SetLeftAONull(bool value) { FLeftAONull = value; }
  void SetRightAONull(bool value) { FRightAONull = value; }
  // Grouping over no rows: only aggregate columns are evaluated.
  void SetAllFieldsNull(bool value) { FAllFieldsNull = value; }
  void SetNotFilterExpression(bool value) { FNotFilterExpression = value; }

 protected:
  // The operator's own reading before it is materialized.
  virtual void InternalFirst() {}
  virtual void InternalNext() {}
  virtual bool InternalEof() { return false; }
  virtual int64_t InternalGetRecordCount() { return 0; }

  // ---- the steps of Materialize (vlr_ao_materialize.cpp) ----
  virtual void Materialize();
  // Buffers and flags of one fill, among them whether the rows go on to a
  // named table by a copy at the end.
  virtual void PrepareMaterialization();
  virtual void CreateResultTable();
  virtual void ReleaseMaterializationBuffers();
  virtual void PrepareRootExecution() {}
  virtual void ChooseDistinctAlgorithm() { FDistinctAlgorithm = adaByRecordHash; }
  void FillResultTable();
  bool AppendResultRecord();
  TVLRVariant* ResultRowValue(int32_t i);
  // FStraightColumns for the result table made.
  void PlanStraightColumns();
  // Whether the order the result index would give is made by sorting the
  // rows in memory instead (see FSortInMemory).
  bool OrderInMemory() const;
  // The kept rows into the result table, sorted as the index would order
  // them.
  void AppendSortedRows();
  void CompleteMaterialization();
  // The result's rows from FFirstRowNo, at most FTopRowCount of them, into
  // a new table (the named one for INTO), in the result's order.
  void CopyTopRows();
  bool NeedsCopyToResultTable() const;
  // The children and expressions go unless the tree runs again; a non-root
  // operator's visible links read its own result table from then on.
  void ReleaseChildren();
  // The column's name in the result table.
  WideString GetResultTableFieldName(int32_t link_no) const;
  void AddOrderByField(int32_t link_no);
  // The output link an ORDER BY item names: 30195 for an unknown name, 11666 for a number outside the columns.
  int32_t FindOrderByLink(const TVLRSortSpecification& item);
  void FreeResultIndexLists();
  // Before the tree runs again: a root's plain temporary result table (no
  // index, projection or TOP copy, its cursor left as the run made it) is
  // set aside for the next fill, any other closed.
  // Whether it was set aside (FResultDataset is null then).
  bool SetAsideResultTable();
  // Whether a table is set aside and the output asks for the columns it
  // was made with, read off the links without listing the columns.
  bool KeptColumnsAskedAgain() const;
  // The table set aside, emptied and reset as a new one would be, when
  // same_columns (the columns asked are those it was made with); false
  // (and the table gone) otherwise.
  bool ReuseKeptResultTable(bool same_columns);
  // Before a named result replaces its table: the tree's sources let go of
  // the tables they read (the target may be one of them).
  virtual void ReleaseSourcesBeforeCopy();
  // A result table made as the result's definition asks (temporary or
  // named), not yet created.
  std::unique_ptr<TVLRTable> NewResultTable(bool named) const;
  // An operator without a select list outputs its visible links (at least
  // one).
  void TakeVisibleLinksAsOutput();
  // The gathering of parameter nodes on the first run.
  void CollectParamNodes();

  // Appends link; its number.
  int32_t AddFieldLink(TVLRFieldLink link);
  TVLRFieldLink& MutableFieldLink(int32_t field_no) { return FFieldLinks[static_cast<size_t>(field_no)]; }
  // A name for an expression column without alias ("Expr" and a unique
  // suffix).
  virtual WideString GenerateExpressionName();

  bool FIsRootAO = false;
  bool FIsAOTable = false;
  bool FIsAOGroupBy = false;
  std::unique_ptr<TVLRExpression> FFilterExpr;
  int64_t FTopRowCount = -1;
  int64_t FFirstRowNo = -1;
  bool FParametrized = false;
  bool FRequestLive = false;
  bool FResultInMemory = false;
  WideString FResultTableName;
  AnsiString FResultDatabaseName;
  WideString FTableName;
  WideString FTableAlias;
  bool FIsMaterialized = false;
  bool FStreamed = false;
  TVLRIntegerArray FResultFieldsOrder;
  bool FLeftAONull = false;
  bool FRightAONull = false;
  bool FNotFilterExpression = false;
  int32_t FResultFieldCount = 0;
  bool FDistinctApplied = false;
  bool FFirstRowDecides = false;
  TVLRDistinctAlgorithm FDistinctAlgorithm = adaNone;
  bool FAggregateExpressionsExists = false;
  bool FAllFieldsNull = false;
  TVLRBaseSession* LSession;
  TVLRSQLParams* LParams;
  bool FSubQuery = false;
  bool FCaseInsensitive = false;
  TVLRFieldLinks FFieldLinks;
  std::unique_ptr<TVLRAO> FLeftAO;
  std::unique_ptr<TVLRAO> FRightAO;

  // ---- materialization state ----
  std::unique_ptr<TVLRTable> FResultDataset;
  // The result table of the last run, kept open for the next to fill again
  // (a held statement's tree), with the columns it was made with; whether
  // this run's table may be kept so.
  std::unique_ptr<TVLRTable> FKeptResultDataset;
  std::vector<TVLRResultColumnDef> FResultColumns;
  // The columns a run asks of its result table, compared with those the
  // kept one was made with; the room of a row's record image for the fill.
  std::vector<TVLRResultColumnDef> FResultColumnsAsked;
  std::vector<uint8_t> FResultRowImage;
  bool FResultTableKeepable = false;
  // The kept table was emptied for this fill, its dataset's buffers still
  // holding the last run's rows.
  bool FKeptRowsShown = false;
  std::vector<TVLRExprNode*> FParamNodes;
  bool FParamNodesCollected = false;
  bool FRestartMaterialization = false;
  bool FMaterializationDataSaved = false;
  // The saved links (expressions not copied) and, for a parametrized tree,
  // the expressions a materialization took off its links, by link number:
  // the parameter nodes live in them.
  TVLRFieldLinks FSavedFieldLinks;
  std::vector<std::unique_ptr<TVLRExpression>> FKeptExpressions;
  bool FResultIndexWanted = false;
  std::vector<TVLRResultIndexColumn> FResultIndexColumns;
  WideString FResultIndexName;
  bool FActivateIndexAfterMaterialize = false;
  bool FApplyTopWillCopyToResultTable = false;
  bool FTopApplied = false;
  bool FTopInside = false;
  std::unique_ptr<TVLRDistinctRowSet> FDistinctRows;
  std::vector<std::unique_ptr<TVLRVariant>> FDistinctFieldValues;
  std::unique_ptr<TVLRVariant> FFieldValue;
  // An order over plain columns only (ORDER BY, the input of grouping) that
  // no search needs: the rows are kept here, sorted and appended in order,
  // and the result table gets no index.
  bool FSortInMemory = false;
  std::deque<TVLRVariant> FSortValues;
  // By output column, for the fill running (see TVLRStraightColumn).
  std::vector<TVLRStraightColumn> FStraightColumns;
  // The fill's writer into the result table, while FillResultTable runs.
  TVLRResultRowWriter* FRowWriter = nullptr;
  // Rows that passed the filter and DISTINCT, counted for TOP's first row.
  int64_t FCandidateNo = 0;
  TVLRExternalFieldNodes FExternalFieldNodes;

 private:
  // Resolves one column item of a select list into the output.
  void AddResultColumn(const TVLRSelectListItem& item, bool several_items);
  void AddExpressionColumn(TVLRSelectListItem& item);
  // Appends link number to the output, copying the link when it is there
  // already; the number used.
  int32_t AppendOutputLink(int32_t link_no);
  // Appends link_no to field_numbers (when absent) and unhides the link
  // under the rule of FieldExists; whether it was appended.
  bool TakeOwnMatch(int32_t link_no, bool unhide, TVLRIntegerArray* field_numbers, bool unhide_children_only,
                    bool allow_unhide);
  int32_t FieldExistsByName(WideStringView field_name, WideStringView table_name, bool unhide,
                            TVLRIntegerArray* field_numbers, bool unhide_children_only);
  int32_t FieldExistsAll(WideStringView table_name, bool unhide, TVLRIntegerArray* field_numbers,
                         bool unhide_children_only);
  // The child's columns found, as the links of this operator over them.
  int32_t ChildMatches(TVLRAO* child, WideStringView field_name, WideStringView table_name, bool unhide,
                       TVLRIntegerArray* field_numbers, bool unhide_children_only);
};

}  // namespace vlr
