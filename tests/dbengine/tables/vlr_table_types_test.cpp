/*
 * Pins the stored form of a table state by writing one to bytes, comparing them with a layout
 * spelt out by hand, and loading it back.
 */
#include "dbengine/tables/vlr_table_types.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/dbengine/tables/vlr_tables_test_util.h"

namespace vlr {
namespace {

using tables_test::Bytes;
using tables_test::TBytes;

TEST(TableStateTest, SixteenStoredBytesWithoutPadding) {
  TVLRTableState state;
  state.TableState = 0xA1B2C3D4;
  state.TableMetaDataState = 0x7E;
  state.TableFailureFlags = kTableFailureWritingPages;
  state.LastTableOperation = ltoRenameField;
  state.LastModificationDate = 2.5;  // 1900-01-01 12:00
  uint8_t bytes[kTableStateSize];
  StoreTableState(state, bytes);
  // 2.5 as an IEEE double is 0x4004000000000000.
  const Bytes expected = TBytes().I32(0xA1B2C3D4).U8(0x7E).I16(1).U8(13).I64(0x4004000000000000);
  // The items take 4 + 1 + 2 + 1 + 8 = 16 bytes with no gaps, so the date starts at offset 8.
  EXPECT_EQ(Bytes(bytes, bytes + kTableStateSize), expected);
  EXPECT_EQ(LoadTableState(bytes), state);
  EXPECT_EQ(ltoCreateView, 15);
}

}  // namespace
}  // namespace vlr
