/*
 * Answers for IID_IUnknown alone, since an empty interface list matches nothing.
 */
#include "platform/com/com_interfaces.h"

HRESULT IUnknown::QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) {
  return AnswerInterfaces<>(*this, iid, object);
}
