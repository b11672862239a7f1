// The settings records a session carries: its database options, and the
// client/server connection settings it only holds and wipes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "dbengine/codecs/vlr_compression.h"
#include "dbengine/codecs/vlr_crypto_info.h"
#include "dbengine/foundation/vlr_engine_settings.h"
#include "platform/rtl/types.h"

namespace vlr {

// Options of a database: the disk database takes them from the session when
// it creates a file and gives the session the file's values when it
// connects. In memory only.
struct TVLROptions {
  uint32_t MaxSessionCount = kDefaultMaxSessionCount;
  uint32_t PageSize = 4096;
  uint16_t ExtentPageCount = 8;
  uint32_t RandomSearchRetryCount = 10;
};

// The ranges the database components hold the options in when they are set.
inline constexpr uint32_t kMaxSessionCountLimit = 1000000;
inline constexpr uint32_t kMinOptionsPageSize = 128;
inline constexpr uint32_t kMaxOptionsPageSize = 65535;
inline constexpr uint16_t kMinExtentPageCount = 4;
inline constexpr uint16_t kMaxExtentPageCount = 256;
inline constexpr uint32_t kMaxRandomSearchRetryCount = 100;

// 0 becomes 1; above 1,000,000 becomes 1,000,000.
inline uint32_t HeldMaxSessionCount(uint32_t value) { return std::clamp<uint32_t>(value, 1, kMaxSessionCountLimit); }
inline uint32_t HeldPageSize(uint32_t value) { return std::clamp(value, kMinOptionsPageSize, kMaxOptionsPageSize); }
inline uint16_t HeldExtentPageCount(uint32_t value) {
  return static_cast<uint16_t>(std::clamp<uint32_t>(value, kMinExtentPageCount, kMaxExtentPageCount));
}
inline uint32_t HeldRandomSearchRetryCount(uint32_t value) {
  return std::clamp<uint32_t>(value, 1, kMaxRandomSearchRetryCount);
}

// Settings of a connection to a database server. This engine opens its
// files itself; a session keeps the record only to hand it on, and wipes
// its crypto part when it goes.
struct TVLRConnectParams {
  bool UseCompression = false;
  bool UseEncryption = false;
  TVLRCompressionAlgorithm CompressionAlgorithm = acaNone;
  uint8_t CompressionMode = 0;
  TVLRCryptoInfo CryptoParams;
  AnsiString RemoteHost;
  int32_t RemotePort = 0;
  AnsiString LocalHost;
  int32_t LocalPort = 0;
  int32_t ServerID = 0;
  int32_t PacketSize = 0;
  int32_t ThreadCount = 0;
  int32_t ConnectionTimeout = 0;  // milliseconds
  int32_t CommandTimeout = 0;     // milliseconds
  int32_t RetryDelay = 0;         // milliseconds
  int32_t RetryCount = 0;
  int32_t SleepTime = 0;  // milliseconds between polls
  bool KeepConnection = true;
  bool UseServerSettings = false;
};

}  // namespace vlr
