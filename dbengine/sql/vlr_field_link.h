// TVLRFieldLink: one column of a query operator and where its value comes
// from (a child operator's column, a dataset's field or a computing
// expression).
//
// Not thread-safe: links belong to one operator of one statement.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/foundation/vlr_field_types.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRAO;
class TVLRDataSet;

struct TVLRFieldLink {
  TVLRFieldLink() = default;
  TVLRFieldLink(TVLRFieldLink&&) noexcept = default;
  TVLRFieldLink& operator=(TVLRFieldLink&&) noexcept = default;
  // A copy; the expression (if any) is copied into a new expression.
  TVLRFieldLink Copy() const;
  // A copy without the expression (the flags say whether it has one).
  TVLRFieldLink CopyWithoutExpression() const;
  // Takes every attribute of source but the expression, which stays.
  void AssignWithoutExpression(const TVLRFieldLink& source);
  // Whether every attribute but the expression equals source's.
  bool SameWithoutExpression(const TVLRFieldLink& source) const;

  WideString FieldName;
  WideString DisplayName;
  WideString OriginalFieldName;
  WideString TableName;
  WideString TableAlias;
  TVLRAdvancedFieldType FieldType = aftUnknown;
  int32_t FieldPrecision = 0;
  int32_t FieldSize = 0;
  uint8_t BLOBCompressionAlgorithm = 0;
  uint8_t BLOBCompressionMode = 0;
  int32_t BLOBBlockSize = 0;
  // The operator supplying the value (not owned); null when Dataset does.
  TVLRAO* AO = nullptr;
  // The table or result table supplying the value (not owned).
  TVLRDataSet* Dataset = nullptr;
  bool IsHidden = false;
  // The column's number in AO's links or Dataset's fields.
  int32_t FieldNo = -1;
  bool IsExpression = false;
  bool IsAggregate = false;
  std::unique_ptr<TVLRExpression> Expr;
};
using TVLRFieldLinks = std::vector<TVLRFieldLink>;

}  // namespace vlr
