/*
 * Follows nodes of an expression as they are lent to an index scan and given back. An expression
 * enters the condition array, extraction asks it for key conditions on one index, and each node it
 * hands over leaves a record with key buffer, node and owner. Returning those records puts the
 * nodes back and frees the buffers that are not marked as kept. Further checks cover incomplete
 * records and invalid conditions or positions, and the memory manager's total shows whether a
 * buffer was left over.
 */
#include "dbengine/foundation/vlr_scan_search_condition.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "platform/rtl/text.h"
#include "tests/dbengine/vlr_engine_test_util.h"

// The higher layers' types, as far as this test needs them.
namespace vlr {

using test_util::Failure;
class TVLRExprNode {
 public:
  int32_t Id = 0;
};
class TVLRIndexDefs {
 public:
  int32_t IndexID = 0;
};
}  // namespace vlr

namespace vlr {
namespace {

// An expression whose tree is a list of nodes, each of which an index serves.
class TFakeExpression : public IVLRScanExpression {
 public:
  void ExtractIndexScanConditions(const TVLRIndexDefs& index_defs, TVLRScanSearchConditionArray& scan_conditions,
                                  TVLRExtractedConditionsInfo& info) override {
    for (TVLRExprNode* node : Nodes) {
      TVLRScanSearchCondition condition;
      condition.Condition = scEqual;
      // The condition and the info record share this buffer, and it is through the record that it
      // gets freed.
      condition.KeyRecordBuffer = MemoryManager()->GetMem(16);
      condition.KeyFieldCount = 1;
      condition.IndexID = index_defs.IndexID;
      scan_conditions.AddCondition(condition);
      info.push_back({condition.KeyRecordBuffer, node, this});
    }
    // Lent nodes leave the expression until AddNode brings them back, so a second extraction in
    // between would not serve them twice.
    Nodes.clear();
  }
  void AddNode(TVLRExprNode* node) override { Nodes.push_back(node); }

  std::vector<TVLRExprNode*> Nodes;
};

class ScanSearchConditionTest : public ::testing::Test {
 protected:
  TMemoryManagerUsage FMemory;
};

TEST_F(ScanSearchConditionTest, ConditionsAreLentAndGivenBack) {
  TVLRExprNode node1{1}, node2{2};
  TFakeExpression expression;
  expression.Nodes = {&node1, &node2};
  const TVLRIndexDefs index_defs{7};

  TVLRScanSearchConditionArray conditions;
  conditions.AddExpression(&expression);
  // An expression takes one entry without a key of its own: no condition, index -1 and no buffer.
  ASSERT_EQ(conditions.Count(), 1);
  EXPECT_EQ(conditions.Items(0).Condition, scNone);
  EXPECT_EQ(conditions.Items(0).IndexID, -1);
  EXPECT_EQ(conditions.Items(0).KeyRecordBuffer, nullptr);
  EXPECT_EQ(conditions.Items(0).Expression, &expression);

  TVLRExtractedConditionsInfo info;
  conditions.ExtractConditionsFromExpressions(index_defs, info);
  // The entry of the expression stays, and one condition for each of the two nodes comes behind
  // it: 1 + 2 = 3.
  ASSERT_EQ(conditions.Count(), 3);
  EXPECT_EQ(conditions.Items(1).IndexID, 7);
  EXPECT_EQ(conditions.Items(2).Condition, scEqual);
  EXPECT_TRUE(expression.Nodes.empty());
  ASSERT_EQ(info.size(), 2u);

  // The function is static and sees just the records, so the array keeps its three entries; the
  // buffer pointers in them are no longer valid after this.
  TVLRScanSearchConditionArray::ReturnConditionsToExpressions(info);
  EXPECT_TRUE(info.empty());
  EXPECT_EQ(expression.Nodes, (std::vector<TVLRExprNode*>{&node1, &node2}));
  EXPECT_EQ(FMemory.Manager().TotalMemAllocated(), 0);
}

// A key buffer its node keeps stays when the node is given back: the node
// takes it again for its next search and frees it itself; the others go.
TEST_F(ScanSearchConditionTest, AKeptKeyBufferStaysWithItsNode) {
  TVLRExprNode kept_node{1}, lent_node{2};
  TFakeExpression expression;
  void* kept = MemoryManager()->GetMem(8);
  TVLRExtractedConditionsInfo info = {{kept, &kept_node, &expression, true},
                                      {MemoryManager()->GetMem(8), &lent_node, &expression, false}};
  TVLRScanSearchConditionArray::ReturnConditionsToExpressions(info);
  EXPECT_TRUE(info.empty());
  EXPECT_EQ(expression.Nodes, (std::vector<TVLRExprNode*>{&kept_node, &lent_node}));
  // The 8 bytes left are the kept buffer, which the test then frees in place of the node.
  EXPECT_EQ(FMemory.Manager().TotalMemAllocated(), 8);
  MemoryManager()->FreeAndNilMem(kept);
  EXPECT_EQ(FMemory.Manager().TotalMemAllocated(), 0);
}

TEST_F(ScanSearchConditionTest, ReturningStopsAtTheFirstIncompleteRecord) {
  TVLRExprNode node;
  TFakeExpression expression;
  // Each flag tells whether that pointer is present in the second record. The pointers are checked
  // in the order expression, node, buffer, so a record without any of them gives 20060.
  struct Case {
    bool expression;
    bool node;
    bool buffer;
    int32_t code;
  } const cases[] = {{false, true, true, 20060}, {true, false, true, 20061}, {true, true, false, 20062},
                     {false, false, false, 20060}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    expression.Nodes.clear();
    void* good_buffer = MemoryManager()->GetMem(8);
    void* bad_buffer = c.buffer ? MemoryManager()->GetMem(8) : nullptr;
    TVLRExtractedConditionsInfo info = {
        {good_buffer, &node, &expression},
        {bad_buffer, c.node ? &node : nullptr, c.expression ? &expression : nullptr}};
    EXPECT_EQ(Failure([&] { TVLRScanSearchConditionArray::ReturnConditionsToExpressions(info); }),
              std::make_pair(c.code, "Pointer is nil - Native error: " + std::to_string(c.code)));
    // The first record was handled and is gone; the failing one stays.
    EXPECT_EQ(expression.Nodes.size(), 1u);
    // The caller still owns the buffer of the record that failed and has to free it.
    ASSERT_EQ(info.size(), 1u);
    MemoryManager()->FreeAndNilMem(info[0].KeyRecordBuffer);
  }
  EXPECT_EQ(FMemory.Manager().TotalMemAllocated(), 0);
}

TEST_F(ScanSearchConditionTest, AddConditionAndDeleteErrors) {
  TVLRScanSearchConditionArray conditions;
  // An entry left at its defaults is refused here, although AddExpression makes entries with the
  // same index id and no key.
  EXPECT_EQ(Failure([&] { conditions.AddCondition(TVLRScanSearchCondition{}); }),
            std::make_pair(10388, std::string("Invalid scan condition - indexID = -1, count = 0 - Native error: 10388")));

  TVLRScanSearchCondition key;
  key.IndexID = 0;
  key.Condition = scLowerEqual;
  key.KeyFieldCount = 2;
  conditions.AddCondition(key);
  key.IndexID = 4;
  conditions.AddCondition(key);
  EXPECT_EQ(conditions.Items(0).KeyFieldCount, 2);
  EXPECT_EQ(conditions.Items(0).Condition, scLowerEqual);

  // Valid positions are 0 and 1, so the count itself is already out of range.
  EXPECT_EQ(Failure([&] { conditions.Delete(2); }),
            std::make_pair(10413, std::string("Invalid item number - ItemNo = 2, ItemCount = 2 - Native error: 10413")));
  EXPECT_EQ(Failure([&] { conditions.Delete(-1); }).first, 10413);
  conditions.Delete(0);
  ASSERT_EQ(conditions.Count(), 1);
  EXPECT_EQ(conditions.Items(0).IndexID, 4);
  // Items reports a bad position with ERangeError, whereas Delete raises the engine's own error
  // 10413.
  EXPECT_THROW(conditions.Items(1), ERangeError);
}

}  // namespace
}  // namespace vlr
