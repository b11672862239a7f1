/*
 * Keeps a list of owned expressions. Assign empties it, then has AddCreated append a fresh
 * expression for each source entry and fills that from the entry.
 */
#include "dbengine/expressions/vlr_expressions.h"

#include "dbengine/expressions/vlr_expressions_messages.h"
#include "dbengine/foundation/vlr_exception.h"

namespace vlr {

TVLRExpressions::~TVLRExpressions() = default;

void TVLRExpressions::SetValue(int32_t index, std::unique_ptr<TVLRExpression> value) {
  FExprList.at(static_cast<size_t>(index)) = std::move(value);
}

void TVLRExpressions::Clear() { FExprList.clear(); }

TVLRExpression* TVLRExpressions::AddCreated(TVLRBaseSession* session, TVLRSQLParams* params) {
  FExprList.push_back(std::make_unique<TVLRExpression>(session, params));
  // The list keeps ownership: the pointer dies with Clear or when SetValue replaces its slot.
  return FExprList.back().get();
}

void TVLRExpressions::Assign(const TVLRExpressions* source) {
  // Checked before Clear, so a null source leaves the list as it was.
  if (source == nullptr) RaiseVLR(12094, SExprNilPointerOccured);
  Clear();
  for (const auto& expression : source->FExprList) {
    AddCreated(expression->Session(), expression->Params())->Assign(*expression, true);
  }
}

}  // namespace vlr
