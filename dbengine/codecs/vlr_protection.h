// TProtection: the older codec layer's chainable coder of buffers, streams,
// files and strings. A coder may hold another (Protection) that it passes
// every call on to; coders are shared through std::shared_ptr, so a chained
// coder lives as long as any coder that holds it. Nothing stored depends on
// this layer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/rtl/exception.h"
#include "platform/rtl/set.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

namespace vlr {

VLR_DECLARE_EXCEPTION(EProtection, Exception);

enum TPAction : uint8_t { paEncode = 0, paDecode = 1, paScramble = 2, paCalc = 3, paWipe = 4 };
using TPActions = TSet<TPAction>;
inline constexpr TPActions kAllPActions = {paEncode, paDecode, paScramble, paCalc, paWipe};

class TProtection;
// The process-wide progress report of CodeStream: (sender, done, total);
// (0, 0) at the end. Nothing in the system sets it.
using TProtectionProgress = std::function<void(const TProtection& sender, int64_t done, int64_t total)>;
void SetProtectionProgress(TProtectionProgress progress);

// The reflected CRC-16 of polynomial 0x8005 (table of 0xA001) continued from
// start, with no final complement.
uint16_t CRC16Buffer(uint16_t start, const void* buffer, int32_t size);

// One coder belongs to one thread at a time.
class TProtection {
 public:
  // EProtection when the chain would lead back to this coder.
  explicit TProtection(std::shared_ptr<TProtection> protection = nullptr);
  virtual ~TProtection() = default;
  TProtection(const TProtection&) = delete;
  TProtection& operator=(const TProtection&) = delete;

  virtual const char* ClassName() const { return "TProtection"; }
  // The complement of CRC16Buffer over the class name, started from 0x1234.
  uint16_t Identity() const;

  const std::shared_ptr<TProtection>& GetProtection() const { return FProtection; }
  void SetProtection(std::shared_ptr<TProtection> protection);
  TPActions GetActions() const { return FActions; }
  void SetActions(TPActions actions) { FActions = actions; }

  // No source: nothing; no destination: the source is coded in place. A size
  // below 0 means the whole source from position 0. Pieces of 4,096 bytes are
  // read at the source's running position and (except for paCalc) written
  // at the destination's, so both may be one stream.
  virtual void CodeStream(TStream* source, TStream* dest, int32_t size, TPAction action);
  // Codes one file into another, or in place when the names are the same
  // (without regard to case) or the destination is blank; paCalc writes
  // nothing.
  virtual void CodeFile(const WideString& source, const WideString& dest, TPAction action);
  // paDecode reads the text in the string format first and returns bytes;
  // the other actions return the coded bytes as text of the format.
  virtual AnsiString CodeAnsiString(AnsiStringView text, TPAction action, int32_t format = -1);
  // Init, code, done; returns the size.
  virtual int32_t CodeBuffer(void* buffer, int32_t size, TPAction action);

 protected:
  // The base passes each call on to the chained coder.
  virtual void InitCoding(TPAction action);
  virtual void DoneCoding(TPAction action);
  virtual void CodeBytes(void* buffer, int32_t size, TPAction action);

 private:
  std::shared_ptr<TProtection> FProtection;
  TPActions FActions = kAllPActions;
};

}  // namespace vlr
