// A stand-in of the engine's dataset components for the tests of the session
// and database components: a dataset over rows in memory that attaches to a
// database component as a dataset does (it opens the database and joins its
// dataset list when it opens, leaves the list and hands the database back to
// its session when it closes) and records what the database asks of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/components/vlr_data_set_interface.h"
#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_session.h"
#include "tests/platform/db/support/test_memory_data_set.h"

namespace vlr::components_test {

class TTestAttachedDataSet : public TTestMemoryDataSet, public IVLRDataSet {
 public:
  explicit TTestAttachedDataSet(TVLRDatabase& database)
      : TTestMemoryDataSet({{u"ID", ftInteger}}), FDatabase(database) {}
  ~TTestAttachedDataSet() override {
    Destroying();
    Close();
  }
  const char* ClassName() const override { return "TTestAttachedDataSet"; }

  TDataSet& FrameworkDataSet() override { return *this; }
  void CloseConnection() override {
    Events.push_back("CloseConnection");
    Close();
  }
  void SetCaseInsensitive(bool value) override { CaseInsensitive = value; }
  const AnsiString& GetSessionName() const override { return FSessionName; }
  void SetSessionName(AnsiStringView value) override { FSessionName = AnsiString(value); }

  std::vector<std::string> Events;
  bool CaseInsensitive = false;

 protected:
  void InternalOpen() override {
    FDatabase.Open();
    FDatabase.AddDataSet(*this);
    Events.push_back("open");
    TTestMemoryDataSet::InternalOpen();
  }
  void InternalClose() override {
    TTestMemoryDataSet::InternalClose();
    Events.push_back("close");
    FDatabase.RemoveDataset(*this);
    if (FDatabase.Session() != nullptr) FDatabase.Session()->CloseDatabase(&FDatabase);
  }

 private:
  TVLRDatabase& FDatabase;
  AnsiString FSessionName;
};

}  // namespace vlr::components_test
