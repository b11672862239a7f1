/*
 * Keeps a session's named values, passes its settings on to SQL statements and wipes its passwords
 * at the end. SetSequenceValue looks a name up through GetNamedObject and updates the value found
 * in place, adding an object to the shared list only when there is none to update.
 */
#include "dbengine/tables/vlr_base_session.h"

#include <utility>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/tables/vlr_cursor.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "dbengine/tables/vlr_view_def.h"

namespace vlr {

TVLRBaseSession::~TVLRBaseSession() {
  // The key and vector bytes are wiped by the crypto records themselves.
  FCryptoParams.Password.Wipe();
  // The connect parameters hold a password of their own, which the wipe above does not reach.
  FConnectParams.CryptoParams.Password.Wipe();
}

void TVLRBaseSession::CreateDatabase() { RaiseVLR(10888, SOperationNotSupported); }

TVLRSessionNamedObject* TVLRBaseSession::GetNamedObject(WideStringView object_name) const {
  for (int32_t i = 0; i < FSessionNamedObjectList.Count(); ++i) {
    TVLRSessionNamedObject* object = FSessionNamedObjectList.Get(i).get();
    if (object->Name() == object_name) return object;
  }
  return nullptr;
}

void TVLRBaseSession::SetSequenceValue(WideStringView name, int64_t value) {
  if (auto* sequence_value = dynamic_cast<TVLRSessionNamedObjectSequenceValue*>(GetNamedObject(name))) {
    sequence_value->SetValue(value);
    return;
  }
  FSessionNamedObjectList.Add(std::make_unique<TVLRSessionNamedObjectSequenceValue>(name, value));
}

void TVLRBaseSession::SetDatabaseParams(TVLRSQLDatabaseParams& db_params) {
  // The statement context gets a plain pointer to this session, so it must not be used after the
  // session is gone.
  db_params.Session = this;
  db_params.ParamsSet = true;
  db_params.DatabaseName = FDatabaseName;
  db_params.SessionName = FSessionName;
  db_params.InMemory = FInMemory;
  db_params.RequestLive = true;
  // This drops parameters set earlier, so a caller that has some must set them after this call.
  db_params.Params = nullptr;
  db_params.CaseInsensitive = FCaseInsensitive;
}

}  // namespace vlr
