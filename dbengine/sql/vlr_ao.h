// TVLRAO: the base of the query plan's operators (table source, join, set
// operation, grouping). An operator exposes its columns as field links to
// its children's columns, a dataset's fields or computed expressions; it
// resolves column names over them and reads the current row's values
// through them, and it owns its children, filter and links.
//
// Not thread-safe: a plan belongs to one statement.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/expressions/vlr_ao_interface.h"
#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/foundation/vlr_integer_array.h"
#include "dbengine/sql/vlr_field_link.h"
#include "platform/rtl/types.h"

namespace vlr {

// Only adaByRecordHash is chosen; the others name forms a plan may take.
enum TVLRDistinctAlgorithm : uint8_t { adaNone, adaBySourceIndex, adaByDestIndex, adaByRecordHash };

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
  // Outer-join rows without partner: the columns of that child read null.
  void SetLeftAONull(bool value) { FLeftAONull = value; }
  void SetRightAONull(bool value) { FRightAONull = value; }
  // Grouping over no rows: only aggregate columns are evaluated.
  void SetAllFieldsNull(bool value) { FAllFieldsNull = value; }
  void SetNotFilterExpression(bool value) { FNotFilterExpression = value; }

 protected:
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
  TVLRIntegerArray FResultFieldsOrder;
  bool FLeftAONull = false;
  bool FRightAONull = false;
  bool FNotFilterExpression = false;
  int32_t FResultFieldCount = 0;
  bool FDistinctApplied = false;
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
