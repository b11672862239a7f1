// The components' names of the BLOB compression algorithms (field
// definitions, backup parameters), one to one with the engine's.
#pragma once

#include <cstdint>

#include "dbengine/codecs/vlr_compression.h"

namespace vlr {

enum TCompressionAlgorithm : uint8_t { caNone = 0, caZLIB = 1, caBZIP = 2, caPPM = 3 };

// A value outside the enumeration (a damaged or foreign byte) is no
// compression.
inline TVLRCompressionAlgorithm CompressionAlgorithmToEngine(TCompressionAlgorithm algorithm) {
  switch (algorithm) {
    case caZLIB: return acaZLIB;
    case caBZIP: return acaBZIP;
    case caPPM: return acaPPM;
    default: return acaNone;
  }
}

inline TCompressionAlgorithm EngineToCompressionAlgorithm(TVLRCompressionAlgorithm algorithm) {
  switch (algorithm) {
    case acaZLIB: return caZLIB;
    case acaBZIP: return caBZIP;
    case acaPPM: return caPPM;
    default: return caNone;
  }
}

}  // namespace vlr
