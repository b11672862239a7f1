#include "dbengine/tables/vlr_transaction.h"

#include <algorithm>
#include <exception>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/storage/vlr_page_manager.h"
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
  // Every table's pages and state reach the file as one change: when a
  // table's commit fails, the file holds none of the transaction, and the
  // tables committed before it read their state from the file again, which
  // moved back under them. The tables from the failed one on roll back once
  // the change is undone, so that the pages they give back stay free.
  size_t failed = FTableDataList.size();
  std::exception_ptr failure;
  // An insert holds its table's locks while it takes pages, which begins a
  // change of the file: the tables' locks come before the change here too,
  // taken in address order.
  std::vector<IVLRAdvancedTableData*> order(FTableDataList);
  std::sort(order.begin(), order.end());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  std::vector<IVLRAdvancedTableData*> held;
  try {
    for (IVLRAdvancedTableData* table : order) {
      if (table->HoldForCommit()) held.push_back(table);
    }
  } catch (...) {
    failure = std::current_exception();
    failed = 0;
  }
  if (!failure) {
    bool begun = false;
    try {
      TVLRAtomicChange change(FDatabaseData.PageManager());
      begun = true;
      for (size_t i = 0; i < FTableDataList.size() && !failure; ++i) {
        try {
          FTableDataList[i]->Commit(FSessionID);
        } catch (...) {
          failure = std::current_exception();
          failed = i;
        }
      }
      if (!failure) change.Commit();
    } catch (...) {
      // The change could not begin or end: nothing of it is in the file.
      if (!failure) failure = std::current_exception();
      if (!begun) failed = 0;
    }
  }
  for (auto it = held.rbegin(); it != held.rend(); ++it) (*it)->ReleaseCommitHold();
  if (failure) {
    // Rolling back the tables before the failed one would lower their
    // transaction counts a second time; they are done.
    try {
      RollbackFrom(failed);
    } catch (const std::exception& e) {
      LogError(u"Rolling back after a failed commit", e);
    }
    FIsFinished = true;
    std::rethrow_exception(failure);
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
