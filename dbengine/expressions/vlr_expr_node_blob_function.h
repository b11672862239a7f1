// TVLRExprNodeBLOBFunction: TOBLOB('text' [, HEX or MIME64]), a BLOB
// literal. The text is decoded once, when the node is made; the node's
// value holds the bytes (null for a text that decodes to nothing).
#pragma once

#include <cstdint>

#include "dbengine/expressions/vlr_expr_node.h"

namespace vlr {

// The notation of a BLOB literal's text (the value is its number in
// messages).
enum TVLRBLOBValueFormat : uint8_t {
  bvfMIME64 = 0,
  bvfHEX = 1,
};

class TVLRExprNodeBLOBFunction : public TVLRExprNode {
 public:
  // 11344 when the text is not of the format. Case-insensitive, no partial
  // key.
  TVLRExprNodeBLOBFunction(TVLRExpression* parent_expr, TVLRDataOperator op, WideStringView blob_value,
                           TVLRBLOBValueFormat blob_value_format);

  const char* ClassName() const override { return "TVLRExprNodeBLOBFunction"; }
  // 11343 for an operator other than doTOBLOB.
  TVLRVariant* GetDataValue() override;
  TVLRAdvancedFieldType GetDataType() override { return aftBlob; }
  int32_t GetDataSize() override { return 0; }
  // No bytes; Assign copies them.
  TVLRExprNodePtr MakeEmptyCopy(TVLRExpression* parent_expr) const override;
};

}  // namespace vlr
