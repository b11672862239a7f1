// The common ground of the engine's cipher library: the base class of
// ciphers, hashes and formats, the library's exception, its byte helpers and
// the process-wide class registry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

namespace vlr {

// The cipher library's own exception; every library message is raised with it.
VLR_DECLARE_EXCEPTION(ECryptoException, Exception);

// Base of ciphers, hashes and formats. Objects are created on the heap and
// owned by std::unique_ptr; releasing one zero-fills its whole memory first
// (the class-specific operator delete), so no key schedule or chaining state
// outlives its object. Not copyable: a copy would be a second unwiped secret.
class TCryptoObject {
 public:
  TCryptoObject() = default;
  virtual ~TCryptoObject() = default;
  TCryptoObject(const TCryptoObject&) = delete;
  TCryptoObject& operator=(const TCryptoObject&) = delete;

  // The platform's class name ("TCipher_Blowfish", ...).
  virtual const char* ClassName() const = 0;
  // CryptoClassIdentity of ClassName().
  uint32_t Identity() const;

  // The deallocation receives the size of the most derived object, so the
  // whole instance is wiped however it was derived.
  static void* operator new(std::size_t size);
  static void operator delete(void* memory, std::size_t size) noexcept;
};

// Progress of the stream and file coders of ciphers and hashes; callers may
// pass none.
class ICryptoProgress {
 public:
  virtual ~ICryptoProgress() = default;
  virtual void ReportProgress(int64_t min, int64_t max, int64_t position) = 0;
};

// A heap byte buffer for secrets: zero-filled when made, wiped with
// WipeBuffer when resized or released. Move-only.
class TWipingBuffer {
 public:
  TWipingBuffer() = default;
  explicit TWipingBuffer(size_t size) { Reset(size); }
  ~TWipingBuffer() { Reset(0); }
  TWipingBuffer(TWipingBuffer&& other) noexcept;
  TWipingBuffer& operator=(TWipingBuffer&& other) noexcept;

  // Wipes and frees the old bytes, then holds size zero bytes.
  void Reset(size_t size);
  uint8_t* data() { return FData.get(); }
  const uint8_t* data() const { return FData.get(); }
  size_t size() const { return FSize; }

 private:
  std::unique_ptr<uint8_t[]> FData;
  size_t FSize = 0;
};

// The stream loop of the cipher and hash coders: hands size bytes of source,
// from its position, to code in pieces of piece_size rounded up to a
// multiple of block_size (when above 0), through a buffer wiped afterwards.
// progress, when given, sees (start, end, position) before each piece and
// (start, end, end) once at the end, also when a read or code fails. Read
// errors pass through.
void CodeStreamPieces(TStream& source, int64_t size, int32_t piece_size, int32_t block_size,
                      ICryptoProgress* progress,
                      const std::function<void(uint8_t* data, int32_t size)>& code);

// The class identity: the IEEE 802.3 CRC-32 (register started from the
// complement, complemented at the end) continued from 0x25844852 over the
// UTF-16LE bytes of "Z" repeated (256 - name length) times followed by the
// upper-cased class name.
uint32_t CryptoClassIdentity(std::string_view class_name);

// Start-up and shut-down of the library: the class registry is created by
// the first (explicit or implicit) start and freed by DoneCryptoUnit; after
// that, registering does nothing until InitCryptoUnit starts it again, empty.
void InitCryptoUnit();
void DoneCryptoUnit();

// Adds a class to the registry unless it is there. REQUIRES: no other
// registered class has the same identity (else ECryptoException).
void RegisterCryptoClass(std::string_view class_name);
// Whether the class is registered (for callers that look classes up).
bool IsCryptoClassRegistered(std::string_view class_name);

// Overwrites the bytes with 0x55, 0xAA, 0xFF and finally 0x00, in a way the
// compiler cannot drop; nothing for size <= 0.
void WipeBuffer(void* buffer, int32_t size);
// Wipes the string's memory with WipeBuffer, then empties it.
void WipeBinary(AnsiString& value);
// dest[i] = first[i] ^ second[i]; dest may be either source.
void XorBytes(const void* first, const void* second, int32_t count, void* dest);
uint32_t ReverseBytes32(uint32_t value);
// The class name without everything up to and including its first
// underscore: "TFormat_HEX" gives "HEX"; a name without one is kept whole.
std::string_view ShortClassName(std::string_view class_name);
std::string_view ShortClassName(const TCryptoObject* object);

}  // namespace vlr
