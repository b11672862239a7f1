/*
 * Packs a table's state into its fixed 16 little-endian bytes and unpacks it; both directions
 * repeat the same hand-written offsets, so a field can move only when both functions change
 * together.
 */
#include "dbengine/tables/vlr_table_types.h"

#include <bit>

#include "dbengine/foundation/vlr_little_endian_internal.h"

namespace vlr {

void StoreTableState(const TVLRTableState& state, uint8_t (&bytes)[kTableStateSize]) {
  PutLE(bytes + 0, state.TableState);
  bytes[4] = state.TableMetaDataState;
  PutLE(bytes + 5, state.TableFailureFlags);
  bytes[7] = state.LastTableOperation;
  // The double is stored as its 64-bit pattern, so no precision is lost.
  PutLE(bytes + 8, std::bit_cast<uint64_t>(state.LastModificationDate));
}

TVLRTableState LoadTableState(const uint8_t (&bytes)[kTableStateSize]) {
  TVLRTableState state;
  state.TableState = GetLE<uint32_t>(bytes + 0);
  state.TableMetaDataState = bytes[4];
  state.TableFailureFlags = GetLE<uint16_t>(bytes + 5);
  state.LastTableOperation = static_cast<TVLRLastTableOperation>(bytes[7]);
  state.LastModificationDate = std::bit_cast<double>(GetLE<uint64_t>(bytes + 8));
  return state;
}

}  // namespace vlr
