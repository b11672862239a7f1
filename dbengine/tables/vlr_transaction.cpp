#include "dbengine/tables/vlr_transaction.h"

#include <algorithm>
#include <exception>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/tables/vlr_base_session.h"
#include "dbengine/tables/vlr_database_data.h"
#include "dbengine/tables/vlr_table_data_interface.h"
#include "dbengine/tables/vlr_table_lock_manager.h"
#include "dbengine/tables/vlr_tables_messages.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/format.h"
#include "support/log_calls.h"

namespace vlr {

namespace {

constexpr int32_t kAddNilTableCode = 11908;
constexpr int32_t kCommitLocksNotTakenCode = 10826;

}  // namespace

TVLRTransaction::TVLRTransaction(TVLRBaseSession& session, TVLRDatabaseData& database_data)
    : FSession(session), FSessionID(session.SessionID()), FDatabaseData(database_data) {}

TVLRTransaction::~TVLRTransaction() {
  if (FIsFinished) return;
  try {
    Rollback();
  } catch (const std::exception& e) {
    LogError(u"Rolling back an unfinished transaction", e);
  }
}

bool TVLRTransaction::AddTableData(IVLRTableData* table_data) {
  if (!table_data) RaiseVLR(kAddNilTableCode, SNilPointerOccured);
  auto* advanced = dynamic_cast<IVLRAdvancedTableData*>(table_data);
  if (!advanced) return false;
  if (std::find(FTableDataList.begin(), FTableDataList.end(), advanced) != FTableDataList.end()) return false;
  FTableDataList.push_back(advanced);
  return true;
}

bool TVLRTransaction::LockTablesForCommit() {
  // Only tables written inside a transaction need the commit lock.
  std::vector<IVLRAdvancedTableData*> work;
  uint32_t budget = 0;
  try {
    for (IVLRAdvancedTableData* table : FTableDataList) {
      if (table->TransactionSessionID() != -1) work.push_back(table);
    }
    if (!work.empty()) budget = work.front()->LockManager().MaxWaitLockTime();
  } catch (const std::exception&) {
    return false;
  }
  const uint32_t start = GetTickCountMs();
  for (;;) {
    bool refused = false;
    try {
      for (auto it = work.begin(); it != work.end();) {
        if ((*it)->TryToLockRWForCommit(FSessionID)) {
          it = work.erase(it);
        } else {
          refused = true;
          ++it;
        }
      }
    } catch (const std::exception&) {
      return false;
    }
    if (!refused) return true;
    if (GetTickCountDiff(GetTickCountMs(), start) > budget) return false;
    // A pause between passes lets the holders finish instead of spinning.
    Sleep(1);
  }
}

void TVLRTransaction::Commit(bool flush_file_buffers) {
  if (!LockTablesForCommit()) {
    try {
      Rollback();
    } catch (const std::exception& e) {
      LogError(u"Rolling back a transaction whose commit locks were refused", e);
      FIsFinished = true;
    }
    RaiseVLR(kCommitLocksNotTakenCode, SCommitFailedTablesLocked);
  }
  // The names of the tables written so far, taken before each commit: a table
  // that no cursor holds open frees itself at the end of its commit.
  WideString written;
  for (size_t i = 0; i < FTableDataList.size(); ++i) {
    const WideString name = FTableDataList[i]->TableName();
    try {
      FTableDataList[i]->Commit(FSessionID);
    } catch (...) {
      // Tables before i are written: rolling them back would undo nothing on
      // disk and would lower their transaction counts a second time.
      if (i > 0) LogError(Format(SPartialCommit, {written, FSessionID}));
      try {
        RollbackFrom(i);
      } catch (const std::exception& e) {
        LogError(u"Rolling back after a failed commit", e);
      }
      FIsFinished = true;
      throw;
    }
    if (i > 0) written += u", ";
    written += name;
  }
  if (flush_file_buffers) {
    try {
      FDatabaseData.FlushFileBuffers();
    } catch (const std::exception& e) {
      LogError(u"Flushing after a commit", e);
    }
  }
  FIsFinished = true;
}

void TVLRTransaction::Rollback() { RollbackFrom(0); }

void TVLRTransaction::RollbackFrom(size_t first) {
  std::exception_ptr failure;
  for (size_t i = first; i < FTableDataList.size(); ++i) {
    try {
      FTableDataList[i]->Rollback(FSessionID);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  FIsFinished = true;
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vlr
