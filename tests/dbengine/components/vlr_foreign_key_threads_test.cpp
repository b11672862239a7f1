// Foreign keys checked from both tables: a child's insert reads its parent
// and a parent's delete reads its children, each write holding its own
// table's guard while it reads the other's. The two orders meet in these
// tests, on one thread and on two threads under one session id.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/components/vlr_local_cursor.h"
#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/clock.h"
#include "tests/dbengine/components/support/vlr_container_database.h"
#include "tests/dbengine/components/support/vlr_test_engine.h"
#include "tests/platform/rtl/watchdog.h"

namespace vlr {
namespace {

using components_test::TTableCursor;

class ForeignKeyThreadsTest : public ::testing::Test {
 protected:
  // Items(id) and Child(cid, pid), whose pid refers to Items; in memory.
  ForeignKeyThreadsTest() {
    memory_->SetConnected(true);
    MakeTable(u"Items", {u"id"}, nullptr);
    MakeTable(u"Child", {u"cid", u"pid"}, [](TVLRConstraintDefs& defs) {
      TVLRConstraintDefForeignKey* key = defs.AddFK();
      key->SetName(u"FK_items");
      key->SetReferencedTableName(u"Items");
      key->Columns.push_back({u"pid", 0});
    });
  }

  // Integer fields, a primary key over the first one, and the constraints
  // extra adds.
  void MakeTable(WideStringView name, const std::vector<WideString>& field_names,
                 const std::function<void(TVLRConstraintDefs&)>& extra) {
    TVLRFieldDefs fields;
    TVLRIndexDefs indexes;
    TVLRConstraintDefs constraints;
    for (const WideString& field_name : field_names) {
      TVLRFieldDef& field = *fields.AddCreated();
      field.SetName(field_name);
      field.SetFieldDefDataType(aftInteger, 0);
    }
    const WideString key_name = u"PK_" + WideString(name);
    auto index = std::make_unique<TVLRIndexDef>();
    index->SetName(key_name);
    index->SetPrimary(true);
    index->SetUnique(true);
    index->SetColumnCount(1);
    index->GetIndexColumn(0).SetFieldName(field_names.front());
    indexes.Add(std::move(index));
    TVLRConstraintDefPrimary* key = constraints.AddPK();
    key->SetName(key_name);
    key->SetIndexName(key_name);
    key->Columns.push_back({field_names.front(), 0});
    if (extra) extra(constraints);
    std::unique_ptr<TVLRCursor> cursor = memory_->CreateCursor(name, false);
    cursor->SetInMemory(true);
    cursor->CreateTable(&fields, &indexes, &constraints);
  }

  components_test::TEngineScope engine_;
  std::unique_ptr<TVLRLocalSession> memory_ = components_test::NewMemorySession();
};

// A delete a foreign key refuses: the child's insert reads the parent, the
// parent's delete reads the children, each under both tables' guards.
TEST_F(ForeignKeyThreadsTest, AParentWithChildrenRefusesItsDeletion) {
  TTableCursor items(*memory_, u"Items");
  ASSERT_EQ(items.Insert({}, {}, {{0, 1}}), 0);
  ASSERT_EQ(items.Insert({}, {}, {{0, 2}}), 0);
  {
    TTableCursor child(*memory_, u"Child");
    ASSERT_EQ(child.Insert({}, {}, {{0, 1}, {1, 1}}), 0);
  }
  items.First();
  ASSERT_TRUE(items.Next());
  ASSERT_EQ(items.Integer(0), 1);
  EXPECT_EQ(items.Delete(), -3);
  EXPECT_FALSE(items->ErrorMessage().empty());
  ASSERT_TRUE(items.Next());
  EXPECT_EQ(items.Delete(), 0);
  EXPECT_EQ(items->GetRecordCount(), 1);
}

// Two threads under one session id (memory-database sessions connected on
// one thread, which table locks do not keep apart): one adds and deletes
// children, the other deletes and adds parents, each in transactions of its
// own or outside any. Each write holds its table's guard while it reads the
// other table, the two threads in the two orders. Neither waits for the
// other for ever: a read that finds the other table's guard taken for
// longer than a table lock's wait fails as a refused table lock does, and
// every child keeps its parent.
TEST_F(ForeignKeyThreadsTest, ThreadsOfOneSessionIDCheckingForeignKeysBothWaysNeverWaitForEachOther) {
  auto other = components_test::NewMemorySession();
  other->SetConnected(true);
  ASSERT_EQ(other->SessionID(), memory_->SessionID());
  constexpr int32_t kParents = 3;
  const char* setting = std::getenv("VLR_FK_THREADS_ROUNDS");
  const int32_t rounds = setting != nullptr && std::atoi(setting) > 0 ? std::atoi(setting) : 150;
  // A wait for a guard that runs out does so at once, in fake milliseconds.
  TFakeClock clock;
  TTableCursor items(*other, u"Items");
  TTableCursor child(*memory_, u"Child");
  for (int32_t id = 1; id <= kParents; ++id) ASSERT_EQ(items.Insert({}, {}, {{0, id}}), 0);
  // One write in a transaction of its own (when asked) on the session; the
  // cursor's code, or the code of what it raised.
  const auto write = [](TVLRLocalSession& session, bool in_transaction, const std::function<int32_t()>& body) {
    int32_t code = 0;
    try {
      if (in_transaction) session.StartTransaction();
      code = body();
      if (in_transaction) {
        if (code == 0) {
          session.Commit(false);
        } else {
          session.Rollback();
        }
      }
    } catch (const EVLRException& e) {
      code = e.NativeError();
      if (session.GetInTransaction()) session.Rollback();
    }
    return code;
  };
  // The first row of the cursor's table (with that id, when given), deleted.
  const auto delete_first = [](TTableCursor& cursor, std::optional<int32_t> id) {
    cursor.First();
    while (cursor.Next()) {
      if (!id || cursor.Integer(0) == id) return cursor.Delete();
    }
    return 1;  // nothing to delete
  };
  struct TCombination {
    bool ChildInTransaction;
    bool ParentInTransaction;
  };
  const TCombination combinations[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const TCombination& combination : combinations) {
    SCOPED_TRACE(std::string("children ") + (combination.ChildInTransaction ? "in" : "outside") +
                 " transactions, parents " + (combination.ParentInTransaction ? "in" : "outside") + " transactions");
    // Codes other than a write done, refused for its foreign key or a lock
    // (the table's, a read's, the commit's), or nothing found to delete.
    std::string odd;
    std::mutex odd_lock;
    const auto note = [&](const char* who, int32_t code) {
      static const std::set<int32_t> kExpected = {0, 1, -1, -3, -8, 10826, 11894, 11896, 11897, 11898};
      if (kExpected.count(code) != 0) return;
      std::lock_guard<std::mutex> guard(odd_lock);
      odd += std::string(who) + " " + std::to_string(code) + "\n";
    };
    {
      // Threads waiting for each other for ever would never end: they get
      // far longer than the rounds take, then the program stops.
      const rtl_test::TWatchdog watchdog(std::chrono::minutes(2), "two threads checking foreign keys both ways");
      std::thread children([&] {
        for (int32_t r = 0; r < rounds; ++r) {
          note("child", write(*memory_, combination.ChildInTransaction, [&] {
                 if (r % 2 == 1) return delete_first(child, std::nullopt);
                 return child.Insert({}, {}, {{0, r}, {1, r / 2 % kParents + 1}});
               }));
        }
      });
      std::thread parents([&] {
        for (int32_t r = 0; r < rounds; ++r) {
          const int32_t id = r % kParents + 1;
          note("parent", write(*other, combination.ParentInTransaction, [&] {
                 const int32_t deleted = delete_first(items, id);
                 return deleted == 1 ? items.Insert({}, {}, {{0, id}}) : deleted;
               }));
        }
      });
      children.join();
      parents.join();
    }
    EXPECT_EQ(odd, "");
    std::set<int32_t> parent_ids;
    items.First();
    while (items.Next()) parent_ids.insert(*items.Integer(0));
    child.First();
    while (child.Next()) EXPECT_EQ(parent_ids.count(*child.Integer(1)), 1u) << "child " << *child.Integer(0);
    while (delete_first(child, std::nullopt) == 0) {
    }
  }
}

}  // namespace
}  // namespace vlr
