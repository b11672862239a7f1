// TVLRExprNodeCoalesceFunction: COALESCE(x1, x2, ...) (also IFNULL), the
// first non-null argument, cast to the arguments' common type and cut to
// their largest text size. Arguments without a common type fail at that
// cast (30052) once a non-null one is reached.
#pragma once

#include <vector>

#include "dbengine/expressions/vlr_expr_node_varchar_result_function.h"

namespace vlr {

class TVLRExprNodeCoalesceFunction : public TVLRExprNodeVarcharResultFunction {
 public:
  // The nodes become the children, in order; case-insensitive, no partial
  // key. REQUIRES: no node is null.
  TVLRExprNodeCoalesceFunction(TVLRExpression* parent_expr, std::vector<TVLRExprNodePtr> node_list);

  const char* ClassName() const override { return "TVLRExprNodeCoalesceFunction"; }
  TVLRVariant* GetDataValue() override;
  TVLRAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  // Evaluates the node: whether its result is null.
  bool HasNullValues() override;
  TVLRExprNodePtr MakeEmptyCopy(TVLRExpression* parent_expr) const override;
};

}  // namespace vlr
