/*
 * Keeps a set of distinct hash values in buckets, each with its own unsorted page that is scanned
 * before a new value goes in. Append picks the bucket from the key bits, looks for a duplicate,
 * checks the new count, makes room, then writes the value and stores the bucket back. Bucket
 * entries are worked on as local copies, so a change to one counts only after StoreBucket.
 */
#include "vlr_hash_array.h"

#include <algorithm>
#include <cstring>

#include "vlr_container_memory_internal.h"
#include "vlr_container_messages.h"
#include "vlr_exception.h"

namespace vlr {

namespace {

// Shifting a 32-bit value by 32 is undefined, hence the separate case for a full mask.
uint32_t LowBits(int32_t count) { return count >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << count) - 1; }

// Elements lie 4 + FDataSize bytes apart, so a hash may sit at an unaligned address.
uint32_t LoadU32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

TVLRHashArray::TVLRHashArray(int32_t data_size, int32_t alloc_by, int32_t key_start_bit_no, int32_t key_size)
    : FDataSize(data_size), FAllocBy(std::max(alloc_by, 1)), FKeyStartBitNo(key_start_bit_no), FKeySize(key_size) {
  // The key bits must lie inside the hash, or the shifts below lose them.
  if (key_size < 1 || key_size >= 32 || key_start_bit_no < 0 || key_start_bit_no > 32 - key_size) {
    RaiseVLR(11662, SInvalidHashKeySize, {key_size, 32});
  }
  if (data_size < 0) RaiseVLR(11665, SInvalidHashDataSize, {data_size});
  FValueElementSize = 4 + FDataSize;
  FPageSize = int64_t{FAllocBy} * FValueElementSize;
  // With key_size 8 this is 255, the highest bucket number rather than the number of buckets, so
  // loops run up to and including it; FCountMask is then 0x00FFFFFF.
  FMaxKeyCount = LowBits(FKeySize);
  FCountMask = LowBits(32 - FKeySize);
  FKeyMask = FMaxKeyCount << FKeyStartBitNo;

  FKeyMemAllocated = (int64_t{FMaxKeyCount} + 1) * int64_t{sizeof(TBucket)};
  FKeyData = static_cast<uint8_t*>(ContainerMemory().AllocMem(FKeyMemAllocated));
  for (uint32_t i = 0; i <= FMaxKeyCount; ++i) StoreBucket(i, {i << (32 - FKeySize), nullptr});
}

TVLRHashArray::~TVLRHashArray() {
  // Pages go first, as the pointers to them live in the table.
  for (uint32_t i = 0; i <= FMaxKeyCount; ++i) {
    TBucket bucket = LoadBucket(i);
    DropContainerBlock(bucket.Page);
  }
  DropContainerBlock(FKeyData);
}

TVLRHashArray::TBucket TVLRHashArray::LoadBucket(uint32_t index) const {
  TBucket bucket;
  std::memcpy(&bucket, FKeyData + size_t{index} * sizeof(TBucket), sizeof(TBucket));
  return bucket;
}

void TVLRHashArray::StoreBucket(uint32_t index, const TBucket& bucket) {
  std::memcpy(FKeyData + size_t{index} * sizeof(TBucket), &bucket, sizeof(TBucket));
}

uint32_t TVLRHashArray::KeyWordOf(uint32_t hash_value, uint32_t count) const {
  if (count > FCountMask) RaiseVLR(11663, SInvalidHashCount, {count, FCountMask});
  // With key size 8 and start bit 4, hash 0x12345678 masks to 0x670, and the shift by 20 gives
  // 0x67000000.
  const uint64_t bucket_bits = uint64_t{hash_value & FKeyMask} << (32 - FKeySize - FKeyStartBitNo);
  return count | static_cast<uint32_t>(bucket_bits);
}

uint32_t TVLRHashArray::WithCount(uint32_t key_word, uint32_t count) const {
  if (count > FCountMask) RaiseVLR(11664, SInvalidHashCount, {count, FCountMask});
  return (key_word & ~FCountMask) | count;
}

void TVLRHashArray::StoreValue(uint8_t* page, uint32_t slot, uint32_t hash_value, const void* data) const {
  uint8_t* at = page + int64_t{slot} * FValueElementSize;
  std::memcpy(at, &hash_value, sizeof hash_value);
  if (data != nullptr) std::memcpy(at + 4, data, static_cast<size_t>(FDataSize));
}

bool TVLRHashArray::Append(uint32_t hash_value, const void* data) {
  const uint32_t index = BucketIndex(hash_value);
  TBucket bucket = LoadBucket(index);
  const uint32_t count = bucket.Page == nullptr ? 0 : CountOf(bucket.KeyWord);
  for (uint32_t i = 0; i < count; ++i) {
    if (LoadU32(bucket.Page + int64_t{i} * FValueElementSize) == hash_value) return false;
  }
  if (data != nullptr && FDataSize < 1) RaiseVLR(11665, SInvalidHashDataSize, {FDataSize});

  if (bucket.Page == nullptr) {
    const uint32_t key_word = KeyWordOf(hash_value, 1);
    bucket.Page = static_cast<uint8_t*>(ContainerMemory().AllocMem(FPageSize));
    FDataMemAllocated += FPageSize;
    bucket.KeyWord = key_word;
    ++FKeyElementCount;
  } else {
    // Computed before the page grows, so a full bucket raises with nothing changed.
    const uint32_t key_word = WithCount(bucket.KeyWord, count + 1);
    // With FAllocBy 4, a count of 8 means two full pages, and the block grows to three.
    if (count % static_cast<uint32_t>(FAllocBy) == 0) {
      // The page is full: enlarge it by one page.
      const int64_t pages = count / static_cast<uint32_t>(FAllocBy);
      ReallocContainerBlock(bucket.Page, (pages + 1) * FPageSize, true);
      ++FReallocMemCount;
      FDataMemAllocated += FPageSize;
    }
    bucket.KeyWord = key_word;
  }
  StoreValue(bucket.Page, count, hash_value, data);
  // Growing may have moved the block, so the table needs the new pointer along with the count.
  StoreBucket(index, bucket);
  ++FValueElementCount;
  return true;
}

}  // namespace vlr
