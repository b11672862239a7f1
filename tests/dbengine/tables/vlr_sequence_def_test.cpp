#include "dbengine/tables/vlr_sequence_def.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr {
namespace {

using test_util::FailureCode;

class SequenceDefTest : public tables_test::TablesTest {};

TEST_F(SequenceDefTest, NextValueCyclesOrOverflowsPastTheMaximum) {
  TVLRSequenceDef sequence;
  sequence.SetName(u"s");
  sequence.SetMinValue(2);
  sequence.SetMaxValue(5);
  sequence.SetLastValue(4);
  EXPECT_EQ(sequence.GetNextVal(), 5);
  EXPECT_EQ(sequence.GetNextVal(), 2);  // cycled: back to the minimum
  sequence.SetLastValue(5);
  sequence.SetCycled(false);
  EXPECT_EQ(test_util::Failure([&] { sequence.GetNextVal(); }),
            std::make_pair(30009, std::string("Sequence 's' overflow - Native error: 30009")));
  EXPECT_EQ(sequence.LastValue(), 6);
  EXPECT_EQ(FailureCode([&] { sequence.GetNextVal(); }), 30009);
  EXPECT_EQ(sequence.LastValue(), 7);
  // A negative step counts down and never passes the maximum.
  sequence.SetIncrement(-3);
  EXPECT_EQ(sequence.GetNextVal(), 4);
  // The sum itself leaving 64 bits is the arithmetic overflow.
  sequence.SetMaxValue(std::numeric_limits<int64_t>::max());
  sequence.SetIncrement(1);
  sequence.SetLastValue(std::numeric_limits<int64_t>::max());
  EXPECT_THROW(sequence.GetNextVal(), EIntOverflow);
}

TEST_F(SequenceDefTest, NewSequencesCountThirtyTwoUnsignedBitsAndCycle) {
  TVLRSequenceDefs defs;
  TVLRSequenceDef* def = defs.AddCreated();
  EXPECT_EQ(def->ObjectID(), -1);
  EXPECT_EQ(def->DataType(), bftUnsignedInt32);
  def->SetLastValue(4294967295);
  EXPECT_EQ(def->GetNextVal(), 0);
  // The collection's own stream form is its count only.
  def->SetName(u"a");
  defs.AddCreated()->SetName(u"b");
  EXPECT_EQ(tables_test::Saved(defs), (tables_test::Bytes{2, 0, 0, 0}));
  EXPECT_EQ(defs.GetSequenceDefByName(u"B"), defs.GetDef(1));
}

}  // namespace
}  // namespace vlr
