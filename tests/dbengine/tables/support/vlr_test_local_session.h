// A test session that takes part in transactions as the local engine's
// session does: StartTransaction opens a real TVLRTransaction over its
// database object, Commit and Rollback run it and free it.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/tables/vlr_advanced_table_data.h"
#include "dbengine/tables/vlr_transaction.h"
#include "tests/dbengine/tables/support/vlr_test_session.h"

namespace vlr::test_support {

class TTestLocalSession : public TTestSession, public IVLRLocalSession {
 public:
  TTestLocalSession(TVLRDatabaseData& database_data, int32_t session_id);
  ~TTestLocalSession() override;

  const char* ClassName() const override { return "TTestLocalSession"; }
  TVLRTransaction* Transaction() const override { return FTransaction.get(); }
  bool GetInTransaction() override { return FTransaction != nullptr; }
  void StartTransaction() override;
  void Commit(bool flush_file_buffers) override;
  void Rollback() override;

 private:
  TVLRDatabaseData& FDatabaseData;
  std::unique_ptr<TVLRTransaction> FTransaction;
};

}  // namespace vlr::test_support
