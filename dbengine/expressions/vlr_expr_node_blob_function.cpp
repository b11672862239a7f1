/*
 * Turns the literal's text into bytes in the constructor and afterwards only hands out the stored
 * value, so reading it repeatedly costs no decoding.
 */
#include "dbengine/expressions/vlr_expr_node_blob_function.h"

#include <exception>

#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"

namespace vlr {

TVLRExprNodeBLOBFunction::TVLRExprNodeBLOBFunction(TVLRExpression* parent_expr, TVLRDataOperator op,
                                                   WideStringView blob_value, TVLRBLOBValueFormat blob_value_format)
    : TVLRExprNode(parent_expr, op, true, false) {
  // Typed before decoding, so that the value is a null BLOB if the decoder returns no buffer.
  FValue.Clear(bftBlob);
  void* bytes = nullptr;
  try {
    bytes = blob_value_format == bvfHEX ? DecodeHEXToBuffer(blob_value) : DecodeMIME64ToBuffer(blob_value);
  } catch (const std::exception&) {
    RaiseVLR(11344, SCannotConvertBLOBValue, {WideString(blob_value), static_cast<int32_t>(blob_value_format)});
  }
  if (bytes == nullptr) return;
  // The decoders return only a pointer, so the length is asked from the memory manager.
  const auto size = static_cast<int32_t>(MemoryManager()->GetMemoryBufferSize(bytes));
  FValue.SetData(bytes, size, bftBlob, false, true);
}

TVLRVariant* TVLRExprNodeBLOBFunction::GetDataValue() {
  // The operator is checked on reading, not on construction.
  if (FOperator != doTOBLOB) RaiseVLR(11343, SUnknownOperator, {GetOperatorName(FOperator)});
  return &FValue;
}

TVLRExprNodePtr TVLRExprNodeBLOBFunction::MakeEmptyCopy(TVLRExpression* parent_expr) const {
  return std::make_unique<TVLRExprNodeBLOBFunction>(parent_expr, FOperator, u"", bvfMIME64);
}

}  // namespace vlr
