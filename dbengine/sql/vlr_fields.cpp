#include "dbengine/sql/vlr_fields.h"

#include <memory>

#include "dbengine/expressions/vlr_expression.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/sql/vlr_sql_messages.h"

namespace vlr {

TVLRSelectListItem CopySelectListItem(const TVLRSelectListItem& item, bool case_insensitive) {
  TVLRSelectListItem copy;
  copy.TableName = item.TableName;
  copy.AllFields = item.AllFields;
  copy.FieldName = item.FieldName;
  copy.IsExpression = item.IsExpression;
  copy.Pseudonym = item.Pseudonym;
  if (item.ValueExpr != nullptr) {
    copy.ValueExpr = std::make_unique<TVLRExpression>(item.ValueExpr->Session(), item.ValueExpr->Params());
    copy.ValueExpr->Assign(*item.ValueExpr, true);
    copy.ValueExpr->SetCaseInsensitive(case_insensitive);
  }
  return copy;
}

void TVLRFields::Append(const TVLRSelectListItem& item) { FItems.push_back(CopySelectListItem(item, FCaseInsensitive)); }

void TVLRFields::Assign(const TVLRFields* source) {
  if (source == nullptr) RaiseVLR(12196, SSqlNilPointerOccured);
  if (source == this) return;
  TVLRSelectListItems items;
  items.reserve(source->FItems.size());
  for (const TVLRSelectListItem& item : source->FItems) items.push_back(CopySelectListItem(item, FCaseInsensitive));
  FItems = std::move(items);
}

void TVLRFields::UpdateExpressionParams(TVLRStoredFunction* stored_function, TVLRBaseSession* session,
                                        TVLRSQLParams* params) {
  for (TVLRSelectListItem& item : FItems) {
    if (item.ValueExpr == nullptr) continue;
    item.ValueExpr->SetStoredFunction(stored_function);
    item.ValueExpr->SetSession(session);
    item.ValueExpr->SetParams(params);
    item.ValueExpr->UpdateExpressionParams();
  }
}

}  // namespace vlr
