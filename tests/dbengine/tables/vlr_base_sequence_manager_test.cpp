/*
 * Checks how sequences hand out values, react to given values, report unknown ids and get free
 * names. A call of GetNextVal changes two things: the sequence's own last value, shared by all
 * sessions, and the value the calling session remembers, which GetLastVal returns. The tests
 * compare both, since they can differ after an overflow, a given value or a draw by another
 * session.
 */
#include "dbengine/tables/vlr_base_sequence_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/rtl/random.h"
#include "tests/dbengine/tables/support/vlr_test_session.h"
#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr {
namespace {

using test_support::TTestSession;
using test_util::FailureCode;

class BaseSequenceManagerTest : public tables_test::TablesTest {
protected:
  // Definitions are found by object_id in the value calls, while name matters for name generation.
  // The returned reference is read after further additions, so the list must keep its definitions
  // in place.
  TVLRSequenceDef &Add(int32_t object_id, WideStringView name, int64_t last,
                       int64_t increment, int64_t min, int64_t max,
                       bool cycled) {
    TVLRSequenceDef *def = FManager.SequenceDefs().AddCreated();
    def->SetObjectID(object_id);
    def->SetName(name);
    def->SetDataType(bftSignedInt64);
    def->SetLastValue(last);
    def->SetIncrement(increment);
    def->SetMinValue(min);
    def->SetMaxValue(max);
    def->SetCycled(cycled);
    return *def;
  }

  TVLRBaseSequenceManager FManager{nullptr};
  TTestSession FSession;
  TTestSession FOther;
};

TEST_F(BaseSequenceManagerTest, NextValuesUpToTheMaximumThenCycleOrOverflow) {
  TVLRSequenceDef &cycled = Add(7, u"c", 9, 1, 3, 10, true);
  TVLRSequenceDef &plain = Add(8, u"p", 9, 1, 3, 10, false);
  EXPECT_EQ(FManager.GetNextVal(&FSession, 7), 10);
  // The next value would be 11, above the maximum 10, so a cycled sequence restarts at its minimum
  // 3.
  EXPECT_EQ(FManager.GetNextVal(&FSession, 7), 3);
  EXPECT_EQ(cycled.LastValue(), 3);
  EXPECT_EQ(FManager.GetLastVal(&FSession, 7), 3);

  EXPECT_EQ(FManager.GetNextVal(&FSession, 8), 10);
  // Past the maximum the sequence keeps the value beyond it, so it fails
  // the same way from then on; the session keeps the last good value.
  EXPECT_EQ(FailureCode([&] { FManager.GetNextVal(&FSession, 8); }), 30009);
  EXPECT_EQ(plain.LastValue(), 11);
  EXPECT_EQ(FailureCode([&] { FManager.GetNextVal(&FSession, 8); }), 30009);
  EXPECT_EQ(FManager.GetLastVal(&FSession, 8), 10);
}

TEST_F(BaseSequenceManagerTest, OnlyTheMaximumBoundsANegativeIncrement) {
  // The minimum is 3, yet 4 - 3 = 1 and then 1 - 3 = -2 are both handed out: falling below the
  // minimum neither fails nor cycles.
  Add(7, u"down", 4, -3, 3, 10, false);
  EXPECT_EQ(FManager.GetNextVal(&FSession, 7), 1);
  EXPECT_EQ(FManager.GetNextVal(&FSession, 7), -2);
}

TEST_F(BaseSequenceManagerTest, GivenValuesMoveTheSequenceOnlyForward) {
  struct Case {
    int64_t increment;
    int64_t given;
    int64_t last_after;
  };
  // The sequence starts at 10. A positive increment accepts just larger values: 20 moves it, 5
  // does not. A negative one accepts just smaller values, and zero behaves like a negative one.
  const Case cases[] = {
      {1, 20, 20},  {1, 5, 10}, {1, 10, 10}, {-1, 5, 5},
      {-1, 20, 10}, {0, 5, 5},  {0, 20, 10}, {1, -5, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.increment) + " " + std::to_string(c.given));
    TVLRBaseSequenceManager manager(nullptr);
    TVLRSequenceDef *def = manager.SequenceDefs().AddCreated();
    def->SetObjectID(7);
    def->SetName(u"s");
    // The widest bounds keep the range check out of these cases.
    def->SetMinValue(INT64_MIN);
    def->SetMaxValue(INT64_MAX);
    def->SetLastValue(10);
    def->SetIncrement(c.increment);
    TTestSession session;
    EXPECT_EQ(manager.GetNextVal(&session, 7, c.given), c.given);
    EXPECT_EQ(def->LastValue(), c.last_after);
    // The session remembers the given value even where the sequence itself did not move.
    EXPECT_EQ(manager.GetLastVal(&session, 7), c.given);
  }
}

TEST_F(BaseSequenceManagerTest, LastValuesBelongToTheSession) {
  Add(7, u"s", 0, 1, 0, 100, false);
  EXPECT_EQ(FailureCode([&] { FManager.GetLastVal(&FSession, 7); }), 30012);
  EXPECT_EQ(FManager.GetNextVal(&FOther, 7), 1);
  // A draw by the other session advances the sequence to 1 but gives this session no last value.
  EXPECT_EQ(FailureCode([&] { FManager.GetLastVal(&FSession, 7); }), 30012);
  EXPECT_EQ(FManager.GetNextVal(&FSession, 7), 2);
  EXPECT_EQ(FManager.GetNextVal(&FOther, 7), 3);
  EXPECT_EQ(FManager.GetLastVal(&FSession, 7), 2);
  EXPECT_EQ(FManager.GetLastVal(&FOther, 7), 3);
}

TEST_F(BaseSequenceManagerTest, UnknownSequencesFailWithTheOperationsCode) {
  // One known sequence is present, so the failures come from the id 9 and not from an empty list.
  Add(7, u"s", 0, 1, 0, 100, false);
  EXPECT_EQ(FailureCode([&] { FManager.GetNextVal(&FSession, 9); }), 30010);
  EXPECT_EQ(FailureCode([&] { FManager.GetLastVal(&FSession, 9); }), 30011);
  EXPECT_EQ(FailureCode([&] { FManager.GetSequenceDef(9); }), 30013);
  // Passing a value takes a separate path with its own code, 12296 instead of 30010.
  EXPECT_EQ(FailureCode([&] { FManager.GetNextVal(&FSession, 9, 5); }), 12296);
  EXPECT_EQ(test_util::Failure([&] { FManager.GetSequenceDef(9); }).second,
            "Sequence #9 not found - Native error: 30013");
  EXPECT_EQ(FManager.GetSequenceDef(7).Name(), u"s");
}

TEST_F(BaseSequenceManagerTest, NamesAreFreeAndTellAutoincFromLinked) {
  // No definitions exist yet, so both base names are free and get no number.
  EXPECT_EQ(FManager.GenerateSequenceName(true, u"OrderNo", u"Orders"),
            u"$S_Autoinc$Orders$OrderNo");
  EXPECT_EQ(FManager.GenerateSequenceName(false, u"OrderNo", u"Orders"),
            u"$S_Linked$Orders$OrderNo");
  Add(7, u"$S_Autoinc$Orders$OrderNo", 0, 1, 0, 100, false);
  Add(8, u"$S_Autoinc$Orders$OrderNo17", 0, 1, 0, 100, false);
  // Random(65535) answers k for this draw.
  const auto draw = [](uint64_t k) {
    // Rounding up gives the smallest draw whose product with 65535 has k in its upper 32 bits.
    return static_cast<uint32_t>(((k << 32) + 65534) / 65535);
  };
  // Each try starts again from the base name: 17 twice (taken), then 5.
  const uint32_t draws[] = {draw(17), draw(17), draw(5)};
  // The repeated 17 tells the two ways of retrying apart: appending to the previous try would give
  // OrderNo1717, which is free, and end after two draws.
  int32_t n = 0;
  SetRandomSource([&] { return draws[n++]; });
  const WideString name =
      FManager.GenerateSequenceName(true, u"OrderNo", u"Orders");
  SetRandomSource(nullptr);
  EXPECT_EQ(name, u"$S_Autoinc$Orders$OrderNo5");
  EXPECT_EQ(n, 3);
}

} // namespace
} // namespace vlr
