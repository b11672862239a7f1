// A small session for the table layer's tests: it connects and disconnects
// without a database, keeps a transaction flag, and makes TTestCursor
// cursors. The rest raises std::logic_error.
#pragma once

#include <memory>

#include "dbengine/tables/vlr_base_session.h"

namespace vlr::test_support {

// State is two flags and the base's session id. SetConnected moves the connection flag and the id
// together, and the transaction calls move only their own flag, so a test can drive code that asks
// about transactions without any data behind it.
class TTestSession : public TVLRBaseSession {
 public:
  TTestSession() = default;
  // Disconnects through SetConnected, so the flags and the session id are reset before the base
  // class is destroyed.
  ~TTestSession() override;

  bool GetConnected() override { return FConnected; }
  void SetConnected(bool value) override;
  bool GetInTransaction() override { return FInTransaction; }
  // Needs no connection and does not count: after two starts a single Commit ends the transaction.
  void StartTransaction() override { FInTransaction = true; }
  // The argument is ignored. Commit and Rollback leave the same state here, because the session
  // holds no changes to keep or undo.
  void Commit(bool) override { FInTransaction = false; }
  void Rollback() override { FInTransaction = false; }
  // A TTestCursor of this session for the table, not yet opened.
  std::unique_ptr<TVLRCursor> CreateCursor(WideStringView table_name, bool open_view) override;

  // From here to the end of the public part each override throws, so a test that strays into one
  // stops there and does not go on with an invented answer.
  void FlushFileBuffers() override { NotHere(); }
  double GetFormatVersion() override { NotHere(); }
  int32_t GetTotalPageCount() override { NotHere(); }
  int32_t GetFreePageCount() override { NotHere(); }
  bool IsDatabaseEncrypted() override { NotHere(); }
  bool IsDatabaseEncryptedByPassword() override { NotHere(); }
  bool IsCryptoParamsValid() override { NotHere(); }
  bool GetDatabaseExists() override { NotHere(); }
  void GetTablesList(TVLRWideStringList&) override { NotHere(); }
  TVLRTableInfoArray GetTablesInfo(bool) override { NotHere(); }
  TVLRTableState GetTableState(WideStringView) override { NotHere(); }
  bool TableExists(WideStringView) override { NotHere(); }
  WideString ExportDatabaseToSQL(bool, bool, bool, bool, bool, bool, bool, bool, bool, bool) override { NotHere(); }
  void LoadDatabaseFromStream(TStream&) override { NotHere(); }
  void SaveDatabaseToStream(TStream&, TVLRCompressionAlgorithm, uint8_t, int32_t) override { NotHere(); }
  void MakeExeDatabase(WideStringView, WideStringView) override { NotHere(); }
  void RemoveDatabaseFromExe() override { NotHere(); }
  bool IsVelmorantDatabaseFile() override { NotHere(); }
  void CreateStoredFunction(WideStringView) override { NotHere(); }
  void CreateStoredFunction(const TVLRStoredFunctionRef&, WideStringView) override { NotHere(); }
  void ParseStoredFunction(TVLRLexer&, TToken&, TVLRStoredFunctionRef&, WideString&) override {
    NotHere();
  }
  void DropStoredFunction(WideStringView) override { NotHere(); }
  void AlterStoredFunction(WideStringView, WideStringView) override { NotHere(); }
  void AlterStoredFunctionRename(WideStringView, WideStringView) override { NotHere(); }
  bool ExecuteStoredFunction(WideStringView, TVLRVariant&, TVLRSQLParams*) override { NotHere(); }
  WideString FindStoredFunction(WideStringView) override { NotHere(); }
  TVLRStoredFunctionRef GetStoredFunctionByName(WideStringView) override { NotHere(); }
  TVLRStoredFunctionRef ParseStoredFunctionParams(TVLRLexer&, IVLRStoredFunction*, TToken&,
                                                std::unique_ptr<TVLRStoredFunctionCallParams>&) override {
    NotHere();
  }
  void GetStoredFunctions(TStringList&, TStringList&, bool) override { NotHere(); }
  void GetStoredFunctions(TVLRWideStringList&, TVLRWideStringList&, bool) override { NotHere(); }
  void ExportStoredFunctionsToSQL(WideString&) override { NotHere(); }
  void CreateView(WideStringView, WideStringView, const TVLRWideStringList*, bool, WideStringView) override {
    NotHere();
  }
  void DropView(WideStringView, bool) override { NotHere(); }
  std::unique_ptr<TVLRViewDef> FindView(WideStringView) override { NotHere(); }
  void CloseLocalSessionWithoutDatabase() override { NotHere(); }

 private:
  // Being noreturn lets overrides with a result, such as GetFormatVersion, consist of this call
  // alone without a return statement.
  [[noreturn]] static void NotHere();

  // Set only in SetConnected, together with FSessionID; code that changed one without the other
  // would leave a connected session with the id of a closed one.
  bool FConnected = false;
  // Cleared by Commit, Rollback and disconnecting.
  bool FInTransaction = false;
};

}  // namespace vlr::test_support
