// TVLRExpression: one expression of the engine (a filter, a Locate or
// foreign-key condition, a CHECK, a column default, a clause of an SQL
// statement): it owns one node tree, builds trees for filters, Locate and
// foreign keys, binds the tree to a cursor, a record buffer or a query plan
// operator, evaluates it, and offers the planner its tree surgery: the
// parts of an AND condition an index can serve, that join two operators, or
// that belong to one operator or table.
//
// The table layer knows it as IVLRExpression (filters, searches, foreign
// keys) and IVLRScanExpression (index scans lend its comparisons and give
// them back). Lent nodes stay owned by the expression until they come back
// (AddNode), so an expression freed meanwhile frees them too.
//
// Nodes moved into an expression (AddNode, AddJoinCondition, the planner's
// moves) are given to it: they read its session and parameters from then on.
//
// Not thread-safe: an expression belongs to one statement, cursor or
// operator, used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "dbengine/expressions/vlr_ao_interface.h"
#include "dbengine/expressions/vlr_expr_node.h"
#include "dbengine/foundation/vlr_scan_search_condition.h"
#include "dbengine/tables/vlr_expression_interface.h"
#include "platform/db/params.h"
#include "platform/rtl/variant.h"

namespace vlr {

class TVLRBaseSession;
class TVLRCursor;
class TVLRExprNodeComparison;
class TVLRLexer;
class TVLRSQLParams;
class IVLRStoredFunction;
class TVLRWideStringList;
// Of the SQL layer: the statement an expression belongs to.
class TVLRSQLCommand;

class TVLRExpression : public IVLRExpression, public IVLRScanExpression {
 public:
  // Empty; three-valued logic on, case-insensitivity and partial key off.
  TVLRExpression(TVLRBaseSession* session, TVLRSQLParams* params);
  // With root as its tree (given to the expression).
  TVLRExpression(TVLRBaseSession* session, TVLRSQLParams* params, TVLRExprNodePtr root, TVLRSQLCommand* sql_command);
  ~TVLRExpression() override;
  TVLRExpression(const TVLRExpression&) = delete;
  TVLRExpression& operator=(const TVLRExpression&) = delete;

  // Takes source's statement, routine, session, parameters, three flags and
  // a copy of its framework parameter collection (none when source has
  // none); the tree becomes a copy of source's with copy_root_expr_node, else
  // empty. The cursor, database, session name and in-memory flag stay.
  void Assign(const TVLRExpression& source, bool copy_root_expr_node);

  // ---- parsing (vlr_expression_parsing.cpp) ----
  // The condition at the lexer's current token becomes the tree (the old
  // one is freed first; a failed parse leaves none): 30118 without a current
  // token, an empty expression when it is ")". AND groups are dissolved into
  // a root AND node; with a cursor bound, constants are adjusted to its
  // columns. The lexer is left on the first token after the condition.
  void ParseForBooleanExpression(TVLRLexer& lexer);
  // The same for a value; 30136 without a current token.
  void ParseForValueExpression(TVLRLexer& lexer);
  // The condition of a filter over cursor's rows, bound to it: text case
  // ignored with case_insensitive or the cursor's rule, texts compared over
  // the search value's length with partial_key. 30119 when the text holds no
  // command; 20423 for anything after the condition, a further command
  // included.
  void ParseForFilter(TVLRCursor& cursor, WideStringView filter, bool case_insensitive, bool partial_key);

  // ---- building (vlr_expression_builders.cpp) ----
  // The condition of a Locate: each named field (names separated by ";" or
  // ",") equals its value (key_values one value, or an array of one per
  // field), bound to cursor, two-valued, case-insensitive with
  // case_insensitive or the cursor's rule; with partial_key texts compare
  // over the values' lengths. 30112 when the counts differ, 12389 without
  // names.
  void ParseForLocate(TVLRCursor& cursor, WideStringView field_names, const Variant& key_values, bool case_insensitive,
                      bool partial_key);
  // The same condition comparing field i with parameter i of the
  // expression's parameter list (filled by SetLocateParams); 12390 without
  // names.
  void ParseForLocate(TVLRCursor& cursor, const TVLRWideStringList& field_names_list, bool case_insensitive,
                      bool partial_key);
  // The parameters take the values: 12391 without parameter list, 12392
  // when the counts differ.
  void SetLocateParams(const Variant& key_values);
  // Finds the parent row of child_cursor's current row: each primary-key
  // column of the parent equals the child's key value; a null key value
  // adds nothing (all null: the expression stays empty). Two-valued, with
  // the child cursor's case rule; bound to parent_cursor.
  void PrepareForeignKeyCheck(TVLRCursor& parent_cursor, TVLRCursor& child_cursor, const TVLRIndexDef& primary_index,
                              const TVLRConstraintDefForeignKeyAction& constraint_def) override;
  // Finds the children of parent_cursor's current row: each key column of
  // the child equals the parent's key value, case-sensitively; three-valued
  // for a partial match (a child equal on every key column only), where a
  // null parent value is compared too; otherwise a null one is skipped.
  void PrepareForeignKeyActionFilter(TVLRCursor& child_cursor, TVLRCursor& parent_cursor,
                                     const TVLRIndexDef& primary_index,
                                     const TVLRConstraintDefForeignKeyAction& action_def) override;
  // A condition joined by AND: the root when there is none, appended to a
  // root AND node, else a new AND node over the root and it.
  void AddNode(TVLRExprNodePtr node);
  // IVLRScanExpression: a node this expression lent comes back.
  void AddNode(TVLRExprNode* node) override;
  // Moves expression's tree into this one as AddNode does (a new AND node is
  // case-insensitive); 12168 without expression.
  void AddJoinCondition(TVLRExpression* expression);

  // ---- evaluation ----
  // The root's two-valued result; 30110 without a root.
  bool GetResult() override;
  // The root's value; null without a root. A null value with
  // true_false_null_logic false becomes (in the root too) the Boolean false.
  TVLRVariant* GetValue(bool true_false_null_logic);
  bool IsAggregated() const;
  bool IsCountAll() const;
  // The root itself is COUNT(*).
  bool IsCountAllOnly() const;
  void Init();
  void Accumulate(int32_t increment);
  TVLRAdvancedFieldType GetDataType() const;
  int32_t GetDataSize() const;
  int32_t GetPrecision() const;
  bool IsEmpty() const override { return FRootExprNode == nullptr; }
  // Follows constants, columns, comparisons, AND/OR/NOT, arithmetic and IS
  // NULL; any other node may read anything.
  bool MayReadValuesStoredOutsideRow(const void* record_buffer) const override;
  bool IsNullConst() const;
  bool IsField() const;
  bool IsConst() const;
  // The names of a single-column expression; 30198 for any other.
  void GetFieldInfo(WideString& table_name, WideString& field_name) const;

  // ---- binding ----
  // Takes the cursor's case rule and session, binds the tree, adjusts
  // constant types.
  void AssignCursor(TVLRCursor* cursor);
  void AssignCursorBuffer(void* buffer) override;
  // Takes the operator's case rule, session and parameters and binds the
  // tree to it.
  void AssignAO(IVLRAO* ao);
  void UpdateExpressionParams();
  // The running functions (CUMSUM, CUMPROD) start afresh: the statement
  // layer calls it before every execution, so a re-executed query gives the
  // rows a fresh one gives.
  void ResetRunningState();
  void ReplacePseudonyms(std::span<const TVLRSelectListItem> items);
  void ExtractAllParameterNodes(std::vector<TVLRExprNode*>& node_list);
  // Also a root that is itself an outer column is replaced by a constant.
  bool ExtractAllExternalFieldNodes(TVLRExternalFieldNodes& nodes, IVLRAO* ao);
  bool CorrelatedSubQueriesExists() const;
  // The first column of the expression that no operator under ao has
  // raises (11764, 12432 for an outer column of a sub-query).
  void CheckInvalidFieldNames(IVLRAO* ao);

  // ---- planning (vlr_expression_planner.cpp) ----
  // Dissolves every AND node among the children of a root AND node into it.
  void MoveAndNodesToRoot();
  // IVLRScanExpression: the comparisons (the root, or children of a root
  // AND node) that an index of index_defs serves exactly become key
  // conditions and leave the tree, lent until AddNode.
  void ExtractIndexScanConditions(const TVLRIndexDefs& index_defs, TVLRScanSearchConditionArray& scan_conditions,
                                  TVLRExtractedConditionsInfo& extracted_conditions_info) override;
  // The first index of index_defs that can serve node takes it; whether one
  // did.
  bool TryExtractIndexScanConditionsFromNode(TVLRExprNodeComparison& node, const TVLRIndexDefs& index_defs,
                                             TVLRScanSearchConditionArray& scan_conditions,
                                             TVLRExtractedConditionsInfo& extracted_conditions_info);
  // IVLRScanExpression: node, a part of the condition again, lent to the
  // same index as last time with its current value.
  bool ExtractKeptIndexScanCondition(const TVLRIndexDefs& index_defs, TVLRExprNode* node, int32_t index_id,
                                     TVLRScanSearchConditionArray& scan_conditions,
                                     TVLRExtractedConditionsInfo& extracted_conditions_info) override;
  // IVLRScanExpression: no comparison left among the parts is on the first
  // column of an index of index_defs.
  bool LeavesNoIndexedPart(const TVLRIndexDefs& index_defs) const override;
  // The nodes of this expression's records from first_record on leave the
  // tree (lent); 20059 for one that is not there.
  void RemoveExtractedNodes(TVLRExtractedConditionsInfo& extracted_conditions_info, size_t first_record = 0);
  // Some part of the AND condition (or the root comparison) can never hold.
  bool IsIncompatible() const override;
  // Takes the equalities of a column of ao1 with one of ao2 out of the
  // condition: their left and right columns into the two lists; the count.
  int32_t ExtractJoinConditions(IVLRAO* ao1, IVLRAO* ao2, TVLRSelectListItems& field_list1,
                                TVLRSelectListItems& field_list2);
  // The same for the equalities of two columns that joins tells are join
  // conditions (a caller that knows where each column lies already).
  int32_t ExtractJoinConditions(const std::function<bool(TVLRExprNode& part)>& joins,
                                TVLRSelectListItems& field_list1, TVLRSelectListItems& field_list2);
  // Hands the parts of the condition to the lowest operators of the tree
  // under ao that can bind all their columns (the rules in the .cpp); the
  // parts nobody takes stay. True when some part was taken only because
  // root_ao and sub_query take every part.
  bool ApplyFilterParts(IVLRAO* ao, bool having, bool join_on, bool sub_query, bool root_ao);
  // The parts whose columns all belong to the table operator's source
  // dataset, moved into a new expression bound to its cursor; null when
  // there are none.
  std::unique_ptr<TVLRExpression> ExtractFilterConditionsAssignedToSourceDataset(IVLRAO* ao);
  // Appends the parts ao can bind, leaving them in place.
  void ExtractFilterConditionsAssignedToAO(IVLRAO* ao, std::vector<TVLRExprNode*>& extracted_conditions);
  bool IsNodeFieldChildrenLinkedToAOExists(IVLRAO* ao);

  // ---- fields ----
  TVLRExprNode* RootExprNode() const { return FRootExprNode.get(); }
  // The tree leaves the expression, which is empty afterwards.
  TVLRExprNodePtr TakeRoot() { return std::move(FRootExprNode); }
  // The parts of the condition: the root AND node's children, else 1 for a
  // root, 0 when empty.
  int32_t ConditionPartCount() const { return static_cast<int32_t>(ConditionParts().size()); }
  // Replaces the tree (the old one is freed); the new one is given to it.
  void SetRoot(TVLRExprNodePtr root);
  TVLRCursor* Cursor() const { return LCursor; }
  TVLRBaseSession* Session() const { return LSession; }
  // The statement's session: the expression's and its variables'.
  void SetSession(TVLRBaseSession* value) { LSession = LVariableSession = value; }
  // The session whose variables ("@name") the expression reads: the
  // statement's. A condition handed to a table's cursor takes the cursor's
  // session, which for a table of another database is another one, yet
  // @name must mean there what it means in the rest of the statement.
  TVLRBaseSession* VariableSession() const { return LVariableSession != nullptr ? LVariableSession : LSession; }
  void SetVariableSession(TVLRBaseSession* value) { LVariableSession = value; }
  TVLRSQLParams* Params() const { return LParams; }
  void SetParams(TVLRSQLParams* value) { LParams = value; }
  TVLRSQLCommand* SQLCommand() const { return LSQLCommand; }
  void SetSQLCommand(TVLRSQLCommand* value) { LSQLCommand = value; }
  IVLRStoredFunction* StoredFunction() const { return LStoredFunction; }
  void SetStoredFunction(IVLRStoredFunction* value) { LStoredFunction = value; }
  bool CaseInsensitive() const { return FCaseInsensitive; }
  void SetCaseInsensitive(bool value) { FCaseInsensitive = value; }
  bool PartialKey() const { return FPartialKey; }
  void SetPartialKey(bool value) { FPartialKey = value; }
  bool ThreeValueLogic() const { return F3ValueLogic; }
  void SetThreeValueLogic(bool value) { F3ValueLogic = value; }
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool value) { FInMemory = value; }
  const AnsiString& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(AnsiStringView value) { FDatabaseName = AnsiString(value); }
  const AnsiString& SessionName() const { return FSessionName; }
  void SetSessionName(AnsiStringView value) { FSessionName = AnsiString(value); }
  // The framework's parameter collection the expression owns; null when
  // none.
  TParams* ParamCollection() const { return FParams.get(); }
  void SetParamCollection(std::unique_ptr<TParams> value) { FParams = std::move(value); }
  // The comparisons lent to index scans and not yet given back.
  int32_t LentNodeCount() const { return static_cast<int32_t>(FLentNodes.size()); }

 private:
  // Adds node to the condition under AND; a new AND node gets
  // case_insensitive.
  void AddNodeWithAnd(TVLRExprNodePtr node, bool case_insensitive);
  // The root's children when it is an AND node, else the root alone: the
  // parts of the condition.
  std::vector<TVLRExprNode*> ConditionParts() const;
  // Frees a root AND node left without children.
  void FreeEmptyAndRoot();
  // Takes part (the root, or a child of the root AND node) out of the tree.
  TVLRExprNodePtr TakePart(TVLRExprNode* part);
  // The parse behind ParseForBooleanExpression and ParseForValueExpression.
  void ParseChainAt(TVLRLexer& lexer, int32_t missing_token_code);
  // Starts a new condition: the root freed, bound to cursor.
  void StartCondition(TVLRCursor& cursor);
  // The locate comparison of the field with value_node.
  TVLRExprNodePtr LocateComparison(TVLRCursor& cursor, WideStringView field_name, TVLRExprNodePtr value_node);
  // The condition's comparisons built in order; the first becomes the root
  // when it is the last column's, else an AND node with and_case_insensitive
  // is made with it.
  void AddKeyComparison(TVLRExprNodePtr comparison, bool last_column, bool and_case_insensitive);

  TVLRCursor* LCursor = nullptr;
  TVLRSQLCommand* LSQLCommand = nullptr;
  IVLRStoredFunction* LStoredFunction = nullptr;
  TVLRBaseSession* LSession;
  TVLRBaseSession* LVariableSession;
  TVLRSQLParams* LParams;
  TVLRExprNodePtr FRootExprNode;
  std::unique_ptr<TParams> FParams;
  bool FCaseInsensitive = false;
  bool FPartialKey = false;
  bool F3ValueLogic = true;
  bool FInMemory = false;
  AnsiString FDatabaseName;
  AnsiString FSessionName;
  std::vector<TVLRExprNodePtr> FLentNodes;
  // The AND root every lent node left, kept for their return.
  TVLRExprNodePtr FEmptiedAndRoot;
};

// True when node is an AND node (of the logic node class).
bool IsAndNode(const TVLRExprNode* node);

}  // namespace vlr
