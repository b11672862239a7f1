/*
 * Keeps the test session's connection state in its own fields and makes cursors that already carry
 * the session, table name and mode flags but are still unopened.
 */
#include "tests/dbengine/tables/support/vlr_test_session.h"

#include <stdexcept>

#include "dbengine/tables/vlr_view_def.h"
#include "tests/dbengine/tables/support/vlr_test_cursor.h"

namespace vlr::test_support {

TTestSession::~TTestSession() { SetConnected(false); }

void TTestSession::NotHere() { throw std::logic_error("not offered by the test session"); }

void TTestSession::SetConnected(bool value) {
  // Disconnecting drops an open transaction by its flag alone; neither Commit nor Rollback is
  // called.
  if (!value) FInTransaction = false;
  FConnected = value;
  // Connected test sessions all have id 1, so the id does not tell two of them apart.
  FSessionID = value ? 1 : -1;
}

std::unique_ptr<TVLRCursor> TTestSession::CreateCursor(WideStringView table_name, bool open_view) {
  auto cursor = std::make_unique<TTestCursor>();
  cursor->SetSession(this);
  cursor->SetTableName(table_name);
  cursor->SetInMemory(FInMemory);
  cursor->SetIsView(open_view);
  return cursor;
}

}  // namespace vlr::test_support
