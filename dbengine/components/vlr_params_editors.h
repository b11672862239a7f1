// The settings objects of a database component: its lock parameters, its
// database options and its backup settings (the crypto parameters have their
// editor in the codecs). Their setters hold each value in its range; Assign
// copies another editor's values as they are, unchecked, so that a copy is
// always exact. GetLockParams/SetLockParams and GetOptions/SetOptions convert
// to and from the engine's records; the Set forms store unchecked too (an open
// database hands its component the values it uses).
//
// Not thread-safe: they belong to their component.
#pragma once

#include <cstdint>

#include "dbengine/codecs/vlr_crypto_params_editor.h"
#include "dbengine/components/vlr_compression_algorithm.h"
#include "dbengine/foundation/vlr_lock_params.h"
#include "dbengine/tables/vlr_session_options.h"
#include "platform/rtl/persistent.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRLockParamsEditor : public TPersistent {
 public:
  const char* ClassName() const override { return "TVLRLockParamsEditor"; }
  // From another lock parameters editor; any other source is refused.
  void Assign(const TPersistent& source) override;

  TVLRLockParams GetLockParams() const { return {FRetryCount, FDelay}; }
  void SetLockParams(const TVLRLockParams& value) {
    FRetryCount = value.RetryCount;
    FDelay = value.Delay;
  }

  int32_t GetRetryCount() const { return FRetryCount; }
  // Values below 1 are ignored.
  void SetRetryCount(int32_t value);
  int32_t GetDelay() const { return FDelay; }
  // Negative values are ignored.
  void SetDelay(int32_t value);

 private:
  int32_t FRetryCount = 1000;
  int32_t FDelay = 1;
};

class TVLROptionsEditor : public TPersistent {
 public:
  const char* ClassName() const override { return "TVLROptionsEditor"; }
  void Assign(const TPersistent& source) override;

  TVLROptions GetOptions() const { return FOptions; }
  void SetOptions(const TVLROptions& value) { FOptions = value; }

  uint32_t GetMaxSessionCount() const { return FOptions.MaxSessionCount; }
  // 0 becomes 1; above 1,000,000 becomes 1,000,000.
  void SetMaxSessionCount(uint32_t value) { FOptions.MaxSessionCount = HeldMaxSessionCount(value); }
  uint32_t GetPageSize() const { return FOptions.PageSize; }
  // Held in 128 .. 65535.
  void SetPageSize(uint32_t value) { FOptions.PageSize = HeldPageSize(value); }
  uint16_t GetExtentPageCount() const { return FOptions.ExtentPageCount; }
  // Held in 4 .. 256.
  void SetExtentPageCount(uint32_t value) { FOptions.ExtentPageCount = HeldExtentPageCount(value); }
  uint32_t GetRandomSearchRetryCount() const { return FOptions.RandomSearchRetryCount; }
  // 0 becomes 1; above 100 becomes 100.
  void SetRandomSearchRetryCount(uint32_t value) {
    FOptions.RandomSearchRetryCount = HeldRandomSearchRetryCount(value);
  }

 private:
  // The engine's defaults: 405 sessions, 4096-byte pages, extents of 8
  // pages, 10 random search retries.
  TVLROptions FOptions;
};

class TVLRBackupParamsEditor : public TPersistent {
 public:
  TVLRBackupParamsEditor() = default;
  TVLRBackupParamsEditor(const TVLRBackupParamsEditor&) = delete;
  TVLRBackupParamsEditor& operator=(const TVLRBackupParamsEditor&) = delete;

  const char* ClassName() const override { return "TVLRBackupParamsEditor"; }
  void Assign(const TPersistent& source) override;

  TCompressionAlgorithm GetCompressionAlgorithm() const { return FCompressionAlgorithm; }
  void SetCompressionAlgorithm(TCompressionAlgorithm value) { FCompressionAlgorithm = value; }
  // 0 .. 9 by the algorithm's meaning; stored as given.
  uint8_t GetCompressionMode() const { return FCompressionMode; }
  void SetCompressionMode(uint8_t value) { FCompressionMode = value; }
  TVLRCryptoParamsEditor& CryptoParams() { return FCryptoParams; }
  const TVLRCryptoParamsEditor& CryptoParams() const { return FCryptoParams; }
  const WideString& GetDescription() const { return FDescription; }
  void SetDescription(WideStringView value) { FDescription = WideString(value); }
  int32_t GetBlockSize() const { return FBlockSize; }
  void SetBlockSize(int32_t value) { FBlockSize = value; }

 private:
  TCompressionAlgorithm FCompressionAlgorithm = caNone;
  uint8_t FCompressionMode = 1;
  TVLRCryptoParamsEditor FCryptoParams;
  WideString FDescription;
  int32_t FBlockSize = 102400;
};

}  // namespace vlr
