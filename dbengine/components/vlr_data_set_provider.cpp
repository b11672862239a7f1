// TVLRDataSet: the provider-support operations (vlr_data_set.h).
#include <exception>
#include <memory>

#include "dbengine/components/vlr_data_set.h"
#include "dbengine/components/vlr_components_messages.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_provider_statement.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/components/vlr_session.h"
#include "dbengine/components/vlr_session_list.h"
#include "dbengine/tables/vlr_base_session.h"
#include "platform/db/database_error.h"
#include "platform/db/params.h"

namespace vlr {

WideString TVLRDataSet::TranslateProviderStatement(WideStringView text) const {
  return vlr::TranslateProviderStatement(text);
}

int32_t TVLRDataSet::PSExecuteStatement(WideStringView sql, const TParams& params,
                                        std::unique_ptr<TDataSet>* result_set) {
  return ExecuteProviderStatement(sql, params, result_set, FInMemory, FDatabaseName);
}

// Runs the statement in a query component made for the call, with this dataset's session name, so
// the dataset's own cursor stays as it is. The result is the number of rows affected.
int32_t TVLRDataSet::ExecuteProviderStatement(WideStringView sql, const TParams& params,
                                              std::unique_ptr<TDataSet>* result_set, bool in_memory,
                                              AnsiStringView database_name) {
  // Usage flag 10 for the call, back to what it was after.
  TUsageFlagHold hold(*this, kDBFlagProvider);
  auto query = std::make_unique<TVLRQuery>();
  query->SetInMemory(in_memory);
  query->SetDatabaseName(database_name);
  query->SetSessionName(FSessionName);
  query->SQL().SetText(TranslateProviderStatement(sql));
  // Taken after the text is set, because the names kept below come from parsing it.
  TParams& own = query->Params();
  if (own.Count() == 0) {
    own.Assign(params);
  } else {
    // The query's own names stay for the positions it parsed.
    for (int32_t i = 0; i < params.Count(); ++i) {
      // Values are matched by position: with two parsed parameters and three passed, the first two
      // receive values and the third is appended.
      if (i < own.Count()) {
        const WideString name = own[i].Name;
        own[i].Assign(params[i]);
        // Assign brings the caller's name along; the parsed name must return or the statement
        // would no longer find its parameter.
        own[i].Name = name;
      } else {
        own.AddParam(params[i]);
      }
    }
  }
  query->ExecSQL();
  const int32_t rows = query->RowsAffected();
  // Moved out after the row count is read. If the caller wants no result set, the query is freed
  // on return.
  if (result_set != nullptr) *result_set = std::move(query);
  return rows;
}

void TVLRDataSet::PSStartTransaction() {
  // On success the flag stays set for the whole transaction and PSEndTransaction clears it; a
  // failed start clears it here.
  SetUsageFlag(kDBFlagProvider, true);
  try {
    if (FDatabase == nullptr) DatabaseError(SDatabaseClosed, this);
    FDatabase->StartTransaction();
  } catch (...) {
    SetUsageFlag(kDBFlagProvider, false);
    throw;
  }
}

void TVLRDataSet::PSEndTransaction(bool commit) {
  // Clears the flag on every way out, also without a database or when Commit or Rollback throws.
  struct TClearFlag {
    TVLRDataSet& DataSet;
    ~TClearFlag() { DataSet.SetUsageFlag(kDBFlagProvider, false); }
  } clear_flag{*this};
  if (FDatabase == nullptr) return;
  if (commit) {
    FDatabase->Commit();
  } else {
    FDatabase->Rollback();
  }
}

bool TVLRDataSet::PSInTransaction() {
  // The open cursor's session is asked first, then the attached database. A detached dataset looks
  // its database up by name in the default session.
  if (FHandle != nullptr && FHandle->Session() != nullptr) return FHandle->Session()->GetInTransaction();
  if (FDatabase != nullptr) return FDatabase->InTransaction();
  TVLRSession* session = DefaultSession();
  if (session == nullptr) return false;
  TVLRDatabase* database = session->FindDatabase(FDatabaseName, FInMemory, nullptr, FTemporary);
  return database != nullptr && database->InTransaction();
}

bool TVLRDataSet::PSUpdateRecord(TUpdateKind update_kind, TDataSet& delta) {
  if (!OnUpdateRecord) return false;
  // A handler that does not set the action leaves uaFail, so the update is reported as not
  // applied.
  TUpdateAction action = uaFail;
  OnUpdateRecord(delta, update_kind, action);
  return action == uaApplied;
}

}  // namespace vlr
