/*
 * Holds at most one open transaction for a session: starting creates it, and committing or rolling
 * back takes it out of the session before running it.
 */
#include "tests/dbengine/tables/support/vlr_test_local_session.h"

#include <stdexcept>

namespace vlr::test_support {

TTestLocalSession::TTestLocalSession(TVLRDatabaseData& database_data, int32_t session_id)
    : FDatabaseData(database_data) {
  SetConnected(true);
  SetSessionID(session_id);
}

TTestLocalSession::~TTestLocalSession() {
  // An open transaction rolls back when it goes.
  FTransaction.reset();
}

void TTestLocalSession::StartTransaction() {
  if (FTransaction) throw std::logic_error("transaction already started");
  FTransaction = std::make_unique<TVLRTransaction>(*this, FDatabaseData);
}

void TTestLocalSession::Commit(bool flush_file_buffers) {
  if (!FTransaction) throw std::logic_error("transaction not started");
  // The transaction is finished whatever the outcome.
  std::unique_ptr<TVLRTransaction> transaction = std::move(FTransaction);
  // FTransaction is already null here, so the session reports no transaction while the commit
  // runs, and an exception still frees the object.
  transaction->Commit(flush_file_buffers);
}

void TTestLocalSession::Rollback() {
  if (!FTransaction) throw std::logic_error("transaction not started");
  std::unique_ptr<TVLRTransaction> transaction = std::move(FTransaction);
  transaction->Rollback();
}

}  // namespace vlr::test_support
