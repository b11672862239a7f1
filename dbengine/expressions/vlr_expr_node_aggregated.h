// TVLRExprNodeAggregated: the aggregates COUNT(*), COUNT, SUM, AVG, MIN,
// MAX, STDDEV and GROUP_CONCAT over the rows of one group. The grouping
// operator drives it: Init before a group, Accumulate once per row, then
// the value is read (reading leaves the group's state as it is).
//
// Children: none for COUNT(*); [x]; GROUP_CONCAT [x] or [x, separator].
// The values DISTINCT, STDDEV and GROUP_CONCAT keep live in memory, ordered
// by the engine's one order of stored values of the argument's type (STDDEV:
// double), case-sensitively: a DISTINCT value is new unless an equal one
// came before in the group. GROUP_CONCAT's text is built when read, in value
// order (DESC reversed). AVG divides in double.
//
// Not thread-safe: a node belongs to its expression's one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "dbengine/expressions/vlr_expr_node.h"

namespace vlr {

class TVLRExprNodeAggregated final : public TVLRExprNode {
 public:
  static constexpr TVLRExprNodeKind kKind = TVLRExprNodeKind::Aggregated;
  // COUNT(*) (no argument).
  TVLRExprNodeAggregated(TVLRExpression* parent_expr, TVLRDataOperator op);
  // One argument, or GROUP_CONCAT's argument and separator (separator may
  // be null). Case-insensitive, no partial key.
  TVLRExprNodeAggregated(TVLRExpression* parent_expr, TVLRDataOperator op, bool distinct, TVLRExprNodePtr node,
                         TVLRExprNodePtr separator, bool desc);
  ~TVLRExprNodeAggregated() override;

  const char* ClassName() const override { return "TVLRExprNodeAggregated"; }
  TVLRExprNodeKind Kind() const override { return kKind; }
  TVLRVariant* GetDataValue() override;
  bool IsAggregated() override { return true; }
  bool IsCountAll() override { return FOperator == doCOUNTALL; }
  // 11338 for DISTINCT, STDDEV and GROUP_CONCAT without argument.
  void Init() override;
  // 30132 (SUM) and 30133 (AVG) for a value that is not a number; 30134 for
  // an operator that is no aggregate.
  void Accumulate(int32_t increment) override;
  TVLRAdvancedFieldType GetDataType() override;
  TVLRExprNodePtr MakeEmptyCopy(TVLRExpression* parent_expr) const override;
  void Assign(const TVLRExprNode* source) override;

  bool Distinct() const { return FDistinct; }
  bool Desc() const { return FDesc; }

 private:
  // Orders owned values of one type by the stored-value order, case-sensitive.
  struct TValueLess {
    using is_transparent = void;
    bool operator()(const std::unique_ptr<TVLRVariant>& a, const std::unique_ptr<TVLRVariant>& b) const {
      return Less(*a, *b);
    }
    bool operator()(const std::unique_ptr<TVLRVariant>& a, const TVLRVariant* b) const { return Less(*a, *b); }
    bool operator()(const TVLRVariant* a, const std::unique_ptr<TVLRVariant>& b) const { return Less(*a, *b); }
    static bool Less(const TVLRVariant& a, const TVLRVariant& b);
  };
  using TValueSet = std::multiset<std::unique_ptr<TVLRVariant>, TValueLess>;

  // The argument value of the current row into value (null when the
  // argument has null values), converted to the type the kept values have.
  void ReadArgument(TVLRVariant& value, TVLRBaseFieldType kept_type);
  // For DISTINCT: whether value (not null) is new in the group; a new value
  // is remembered.
  bool IsFirstOccurrence(const TVLRVariant& value);
  void ReadGroupConcat();
  void ReadStdDev();
  TVLRBaseFieldType ArgumentBaseType();

  int32_t FCount = 0;
  double FSumForStdDev = 0;
  bool FDistinct = false;
  bool FDesc = false;
  TVLRVariant FAvgSum;
  // The current row's argument (all but GROUP_CONCAT).
  TVLRVariant FArgument;
  bool FSeparatorSet = false;
  AnsiString FGroupConcatSeparatorAnsi;
  WideString FGroupConcatSeparatorWide;
  // DISTINCT's values seen in the group.
  TValueSet FSeen;
  // GROUP_CONCAT's values in value order.
  TValueSet FConcatValues;
  // STDDEV's values.
  std::vector<double> FStdDevValues;
};

}  // namespace vlr
