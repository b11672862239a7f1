// A set of 32-bit hash values, each with an optional fixed-size data record;
// the SQL processor asks it whether a row's hash is new (duplicate tests).
//
// The values are spread over 2^KeySize buckets chosen by KeySize bits of the
// hash from bit KeyStartBitNo. Each bucket has a key word and a page:
//   key word (32 bits): the bucket number in the top KeySize bits, the
//                       number of values in the low 32 - KeySize bits;
//   page:               a memory-manager block of the bucket's values, each a
//                       4-byte hash value followed by DataSize data bytes,
//                       allocated with the first value and enlarged by whole
//                       pages of AllocBy values.
// A bucket counts at most 2^(32 - KeySize) - 1 values: one more would spill
// into the bucket bits.
#pragma once

#include <cstdint>

namespace vlr {

// Not thread-safe: one owner serializes access. The engine's memory manager
// must be held for the array's lifetime.
class TVLRHashArray {
 public:
  // Raises 11662 unless 1 <= key_size < 32 and the key bits lie within the
  // 32 bits of a hash; 11665 for a negative data size. An alloc_by below 1
  // counts as 1.
  TVLRHashArray(int32_t data_size, int32_t alloc_by, int32_t key_start_bit_no, int32_t key_size);
  ~TVLRHashArray();
  TVLRHashArray(const TVLRHashArray&) = delete;
  TVLRHashArray& operator=(const TVLRHashArray&) = delete;

  // True when hash_value was new and is now stored (with DataSize bytes from
  // data when data is not null); false, changing nothing, when it was there.
  // Raises 11664 when the bucket is full and 11665 for data without a data
  // size, both before anything changes.
  bool Append(uint32_t hash_value, const void* data);

  int64_t KeyMemAllocated() const { return FKeyMemAllocated; }
  int64_t DataMemAllocated() const { return FDataMemAllocated; }
  int64_t TotalMemAllocated() const { return FKeyMemAllocated + FDataMemAllocated; }
  uint32_t KeyElementCount() const { return FKeyElementCount; }
  uint32_t ValueElementCount() const { return FValueElementCount; }
  uint32_t MaxKeyCount() const { return FMaxKeyCount; }
  int32_t ReallocMemCount() const { return FReallocMemCount; }

 private:
  // One entry of the bucket table, kept in a memory-manager block and
  // accessed by memcpy (the block's data is not aligned).
  struct TBucket {
    uint32_t KeyWord;
    uint8_t* Page;
  };

  uint32_t BucketIndex(uint32_t hash_value) const { return (hash_value & FKeyMask) >> FKeyStartBitNo; }
  TBucket LoadBucket(uint32_t index) const;
  void StoreBucket(uint32_t index, const TBucket& bucket);
  uint32_t CountOf(uint32_t key_word) const { return key_word & FCountMask; }
  // The key word of hash_value's bucket with count values; 11663 when count
  // does not fit.
  uint32_t KeyWordOf(uint32_t hash_value, uint32_t count) const;
  // key_word with a new count; 11664 when count does not fit.
  uint32_t WithCount(uint32_t key_word, uint32_t count) const;
  void StoreValue(uint8_t* page, uint32_t slot, uint32_t hash_value, const void* data) const;

  int32_t FDataSize;
  int32_t FAllocBy;
  int32_t FKeyStartBitNo;
  int32_t FKeySize;
  int32_t FValueElementSize;
  int64_t FPageSize;
  uint8_t* FKeyData = nullptr;
  uint32_t FMaxKeyCount;
  uint32_t FKeyMask;
  uint32_t FCountMask;  // also the most values a bucket counts
  int64_t FKeyMemAllocated = 0;
  int64_t FDataMemAllocated = 0;
  uint32_t FKeyElementCount = 0;
  uint32_t FValueElementCount = 0;
  int32_t FReallocMemCount = 0;
};

}  // namespace vlr
