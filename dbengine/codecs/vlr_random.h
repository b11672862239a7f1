// The older codec layer's pseudo-random generators: TRandom (a 32-bit linear
// congruential generator) and TRandom_LFSR (a byte-wise linear feedback
// shift register of 32 to 2032 bits), both usable as coders (the data XORed
// with their output) and with a state that can be saved as text. They are
// not secure generators: keys, vectors and control blocks come from
// FillRandomBuffer, which reads the operating system's source. Their outputs
// are what this layer defines, for their own interfaces only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"
#include "vlr_protection.h"
#include "vlr_secret_string.h"

namespace vlr {

VLR_DECLARE_EXCEPTION(ERandom, Exception);

// The basic seed every generator starts from (one fixed constant).
inline constexpr int32_t kRandomBasicSeed = 0x2D1B6A95;

// For each byte: the seed's low 8 bits are XORed with it, the seed becomes
// seed * 134775813 + 1 (mod 2^32), and the byte becomes the seed's top 8
// bits. Returns the seed.
uint32_t LcgRandomize(uint32_t seed, void* buffer, int32_t size);
// Milliseconds of the current UTC day XOR both halves of the high-resolution
// counter.
uint32_t TimeSeed();

class TRandom : public TProtection {
 public:
  // Seeds from the time when randomize is set, else from the password.
  TRandom(AnsiStringView password, int32_t size, bool randomize, std::shared_ptr<TProtection> protection = nullptr);
  ~TRandom() override;

  const char* ClassName() const override { return "TRandom"; }
  int32_t Count() const { return FCount; }
  int32_t Size() const { return FSize; }
  int32_t BasicSeed() const { return FBasicSeed; }

  // The register size in bits; the base always takes 32.
  virtual void SetSize(int32_t size);
  // Base64 text of the state, with a CRC-16 check and flags (256, +1 when
  // the state passed through the chained coder).
  virtual AnsiString GetState();
  // ERandom "Invalid Random Data detected." or "Random Data are protected."
  virtual void SetState(AnsiStringView state);
  // size > 0: from the bytes; size < 0: from the time; else the basic seed.
  virtual void Seed(const void* buffer, int32_t size);
  virtual void Buffer(void* buffer, int32_t size);
  // A number from 0 to range (or -range to 0 for a negative range).
  virtual int32_t Int(int32_t range);
  // The short class name, the length of the state text as four hexadecimal
  // digits, CR LF, then the state text in lines of 64.
  virtual void SaveToStream(TStream& stream);
  // Stops silently (EAbort) when the stream holds another class's state.
  virtual void LoadFromStream(TStream& stream);
  void SaveToFile(const WideString& file_name);
  void LoadFromFile(const WideString& file_name);

 protected:
  struct TNoSetup {};
  // For descendants, which set the size and seed themselves.
  TRandom(TNoSetup, AnsiStringView password, std::shared_ptr<TProtection> protection);
  void Setup(int32_t size, bool randomize);

  void InitCoding(TPAction action) override;
  void DoneCoding(TPAction action) override;
  void CodeBytes(void* buffer, int32_t size, TPAction action) override;

  // The class-specific parts of the state: the register bytes after the
  // size (none in the base) and the fields after the count (the base's
  // register word). Read returns false for values the class cannot hold.
  virtual void WriteStateRegister(TStream&) {}
  virtual bool ReadStateRegister(TStream&) { return true; }
  virtual int32_t StateRegisterSize() const { return 0; }
  virtual void WriteStateTail(TStream& stream);
  virtual bool ReadStateTail(TStream& stream);
  virtual int32_t StateTailSize() const { return 4; }
  // Passes the bytes through the chained coder's scramble.
  void Scramble(void* buffer, int32_t size);
  void SeedFor(TPAction action);

  int32_t FRegister = 0;
  TVLRSecretString FPassword;
  int32_t FCount = 0;
  int32_t FSize = 0;
  int32_t FBasicSeed = kRandomBasicSeed;
};

class TRandom_LFSR : public TRandom {
 public:
  TRandom_LFSR(AnsiStringView password, int32_t size, bool randomize,
               std::shared_ptr<TProtection> protection = nullptr);
  ~TRandom_LFSR() override;

  const char* ClassName() const override { return "TRandom_LFSR"; }
  // The largest register of the size table not above the request (2032 at
  // most); 128 bits for a request of 0 or less, or below 32.
  void SetSize(int32_t size) override;
  void Seed(const void* buffer, int32_t size) override;
  // The first byte produced goes to the end of the buffer.
  void Buffer(void* buffer, int32_t size) override;

 protected:
  void WriteStateRegister(TStream& stream) override;
  bool ReadStateRegister(TStream& stream) override;
  int32_t StateRegisterSize() const override { return 256; }
  void WriteStateTail(TStream& stream) override;
  bool ReadStateTail(TStream& stream) override;
  int32_t StateTailSize() const override { return 8; }

 private:
  uint8_t Step();

  int32_t FPtr = 0;
  int32_t FLast = 0;
  uint16_t FTable[256] = {};
  uint8_t FLFSRRegister[256] = {};
};

}  // namespace vlr
