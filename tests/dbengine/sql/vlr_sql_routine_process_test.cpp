// Two real processes on one database file change and call its stored
// routines in turn (the test program started again as the second process);
// after every step each process lists, finds, exports and calls exactly the
// routines of a model both keep. VLR_ROUTINE_PROCESS_STEPS asks for a
// longer run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_query.h"
#include "dbengine/foundation/vlr_utils.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/sql/vlr_sql_query_test_util.h"
#include "tests/dbengine/sql/vlr_sql_test_engine.h"
#include "tests/dbengine/storage/storage_test_util.h"
#include "tests/dbengine/vlr_child_process.h"

namespace vlr {
namespace {

constexpr uint32_t kSeed = 20520;
constexpr const char* kAlias = "shared";

int32_t StepCount() {
  const char* steps = std::getenv("VLR_ROUTINE_PROCESS_STEPS");
  return steps == nullptr ? 40 : std::max(1, std::atoi(steps));
}

// One change, the same in both processes for the same step.
struct TStep {
  bool ByChild = false;
  std::string Script;
};

// The routines by upper-cased name: their declared name and their value.
struct TModelRoutine {
  std::string Name;
  int32_t Value = 0;
};
using TModel = std::map<std::string, TModelRoutine>;

std::string Upper(const std::string& name) { return WideToUtf8(UpperCaseWide(W(name.c_str()))); }

std::string RoutineText(const std::string& name, int32_t value) {
  return "CREATE FUNCTION " + name + ": INTEGER; BEGIN RESULT := " + std::to_string(value) + "; END";
}

// The next change of a run: CREATE, ALTER, RENAME or DROP of one of a few
// names (in any letter case), applied to the model.
TStep NextStep(std::mt19937& random, TModel& model) {
  static const char* names[] = {"Ra", "Rb", "Rc", "Rd", "Re"};
  TStep step;
  step.ByChild = random() % 2 == 1;
  std::string name = names[random() % 5];
  if (random() % 2 == 1) name = Upper(name);
  const int32_t value = static_cast<int32_t>(random() % 1000);
  const auto found = model.find(Upper(name));
  const uint32_t kind = random() % 3;
  if (found == model.end()) {
    step.Script = RoutineText(name, value);
    model[Upper(name)] = {name, value};
  } else if (kind == 0) {
    // The text keeps the routine's own name.
    step.Script = "ALTER FUNCTION " + name + " MODIFY '" + RoutineText(found->second.Name, value) + "'";
    found->second.Value = value;
  } else if (kind == 1) {
    const std::string target = std::string(names[random() % 5]) + "x";
    if (model.count(Upper(target)) != 0) {
      step.Script = "DROP FUNCTION " + name;
      model.erase(found);
    } else {
      step.Script = "ALTER FUNCTION " + name + " RENAME TO " + target;
      const int32_t kept = found->second.Value;
      model.erase(found);
      model[Upper(target)] = {target, kept};
    }
  } else {
    step.Script = "DROP FUNCTION " + name;
    model.erase(found);
  }
  return step;
}

class TRoutineProcess {
 public:
  explicit TRoutineProcess(const std::string& path) {
    FDatabase.SetDatabaseFileName(W(path.c_str()));
    FDatabase.SetDatabaseName(kAlias);
    FDatabase.Open();
  }
  ~TRoutineProcess() { FDatabase.Close(); }

  void Run(const std::string& script) {
    TVLRQuery query;
    query.SetDatabaseName(kAlias);
    query.SQL().Add(W(script.c_str()));
    query.ExecSQL();
  }

  // Empty when the process sees exactly the model's routines.
  std::string Differences(const TModel& model) {
    std::string differences;
    TVLRWideStringList names(0, 100, 10);
    TVLRWideStringList texts(0, 100, 10);
    FDatabase.GetStoredFunctions(names, texts, false);
    std::vector<std::string> listed;
    for (int32_t i = 0; i < names.Count(); ++i) listed.push_back(Upper(WideToUtf8(names.GetStrings(i))));
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected;
    for (const auto& [upper, routine] : model) expected.push_back(upper);
    if (listed != expected) differences += "listed " + std::to_string(listed.size()) + " routines; ";
    WideString exported;
    FDatabase.Handle()->ExportStoredFunctionsToSQL(exported);
    for (const auto& [upper, routine] : model) {
      if (FDatabase.FindStoredFunction(W(routine.Name.c_str())).empty()) differences += "no text of " + upper + "; ";
      if (WideToUtf8(exported).find("RESULT := " + std::to_string(routine.Value) + ";") == std::string::npos) {
        differences += "no export of " + upper + "; ";
      }
      TVLRQuery query;
      query.SetDatabaseName(kAlias);
      query.SQL().Add(W(("SELECT " + routine.Name + "() FROM tblData WHERE ID = 'a'").c_str()));
      query.Open();
      const std::string value = query.Eof() ? "none" : sql_test::FieldText(*query.Fields()[0]);
      query.Close();
      if (value != std::to_string(routine.Value)) differences += upper + " gave " + value + "; ";
    }
    return differences;
  }

 private:
  TVLRDatabase FDatabase;
};

TEST(SQLRoutineProcesses, TwoProcessesChangeAndCallTheRoutinesOfOneFile) {
  sql_test::TSQLEngineScope engine;
  storage_test::TTestFolder folder;
  const std::string path = folder.Path("shared.vdb");
  components_test::CreateContainerFile(W(path.c_str()));
  {
    auto session = components_test::NewFileSession(W(path.c_str()));
    session->SetConnected(true);
    components_test::TTableCursor data(*session, components_test::kDataTable);
    ASSERT_EQ(data.InsertContent("a", {1}), 0);
  }
  TRoutineProcess parent(path);
  test_util::TChildRun child("SQLRoutineProcesses.DISABLED_Child", path, folder.Path("child-output.txt"));
  ASSERT_EQ(child.Receive(), 'r');
  std::mt19937 random(kSeed);
  TModel model;
  const int32_t steps = StepCount();
  for (int32_t i = 0; i < steps; ++i) {
    const TStep step = NextStep(random, model);
    SCOPED_TRACE(step.Script);
    if (step.ByChild) {
      child.Send('c');
      ASSERT_EQ(child.Receive(), 'k');
    } else {
      parent.Run(step.Script);
    }
    ASSERT_EQ(parent.Differences(model), "") << "step " << i;
    child.Send('v');
    ASSERT_EQ(child.Receive(), 'k') << "step " << i;
  }
  child.Finish();
}

// The second process: the same steps, changing when told, checking after
// each.
TEST(SQLRoutineProcesses, DISABLED_Child) {
  const std::optional<test_util::TParentLink> link = test_util::ParentLink();
  ASSERT_TRUE(link.has_value());
  sql_test::TSQLEngineScope engine;
  TRoutineProcess process(link->Target);
  link->Send('r');
  std::mt19937 random(kSeed);
  TModel model;
  for (;;) {
    const TStep step = NextStep(random, model);
    if (step.ByChild) {
      if (link->Receive() != 'c') return;
      process.Run(step.Script);
      link->Send('k');
    }
    if (link->Receive() != 'v') return;
    const std::string differences = process.Differences(model);
    EXPECT_EQ(differences, "") << step.Script;
    link->Send(differences.empty() ? 'k' : 'f');
  }
}

}  // namespace
}  // namespace vlr
