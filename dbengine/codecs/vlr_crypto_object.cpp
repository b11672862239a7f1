/*
 * Holds the shared tools of the cipher library: wiping memory, computing class identities, feeding
 * a stream through a coder and keeping the names of known classes. The registry is one
 * process-wide object whose lock guards both its state and its names. Registration starts a
 * library that has not run yet, but after a stop it takes an explicit start. CodeStreamPieces
 * reads into a wiping buffer, lets the coder work on it in place and clears it on success and
 * failure alike.
 */
#include "vlr_crypto_object.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/rtl/crc32_table.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "vlr_crypto_messages.h"

namespace vlr {

namespace {

inline constexpr uint32_t kIdentityBase = 0x25844852;
inline constexpr size_t kIdentitySignatureLength = 256;

enum class TUnitState : uint8_t { NotStarted, Running, Stopped };

struct TClassRegistry {
  std::mutex lock;
  TUnitState state = TUnitState::NotStarted;
  std::vector<std::string> names;
};

TClassRegistry& Registry() {
  static TClassRegistry registry;
  return registry;
}

// REQUIRES: registry.lock held.
void StartLocked(TClassRegistry& registry) {
  // Stopped is left alone here, so a class registering itself during or after shut-down cannot
  // bring the registry back to life.
  if (registry.state == TUnitState::NotStarted) registry.state = TUnitState::Running;
}

}  // namespace

uint32_t TCryptoObject::Identity() const { return CryptoClassIdentity(ClassName()); }

void* TCryptoObject::operator new(std::size_t size) { return ::operator new(size); }

void TCryptoObject::operator delete(void* memory, std::size_t size) noexcept {
  if (memory == nullptr) return;
  // By now the destructors have run, so this clears what they left in the object's memory; it must
  // come before the memory is given back.
  SecureZero(memory, size);
  ::operator delete(memory);
}

uint32_t CryptoClassIdentity(std::string_view class_name) {
  std::string signature;
  // TFormat_HEX has 11 characters, so 245 fill characters precede it and the CRC covers 512 bytes.
  // A name of 256 characters or more gets no fill.
  if (class_name.size() < kIdentitySignatureLength) {
    signature.assign(kIdentitySignatureLength - class_name.size(), 'Z');
  }
  // Upper-casing touches a to z alone, independent of locale; names that differ in letter case
  // therefore share one identity.
  for (char c : class_name) signature.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  // The signature is ASCII, so its UTF-16LE form is each byte followed by 0.
  std::vector<uint8_t> wide(signature.size() * 2, 0);
  for (size_t i = 0; i < signature.size(); ++i) wide[2 * i] = static_cast<uint8_t>(signature[i]);
  return ~Crc32Update(~kIdentityBase, wide.data(), wide.size());
}

void InitCryptoUnit() {
  TClassRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  // An explicit start also restarts a stopped library: the engine may be
  // started again after a shut-down.
  registry.state = TUnitState::Running;
}

void DoneCryptoUnit() {
  TClassRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.state = TUnitState::Stopped;
  registry.names.clear();
  registry.names.shrink_to_fit();
}

void RegisterCryptoClass(std::string_view class_name) {
  TClassRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  StartLocked(registry);
  if (registry.state != TUnitState::Running) return;
  const uint32_t identity = CryptoClassIdentity(class_name);
  // An exact repeat is accepted quietly, while a different name with the same identity, including
  // one that differs in case alone, throws before the list changes.
  for (const std::string& name : registry.names) {
    if (name == class_name) return;
    if (CryptoClassIdentity(name) == identity) {
      throw ECryptoException(Format(SCryptoClassIdentityInUse, {AnsiString(name), AnsiString(class_name)}));
    }
  }
  registry.names.emplace_back(class_name);
}

bool IsCryptoClassRegistered(std::string_view class_name) {
  TClassRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  return std::find(registry.names.begin(), registry.names.end(), class_name) != registry.names.end();
}

TWipingBuffer::TWipingBuffer(TWipingBuffer&& other) noexcept
    : FData(std::move(other.FData)), FSize(other.FSize) {
  other.FSize = 0;
}

TWipingBuffer& TWipingBuffer::operator=(TWipingBuffer&& other) noexcept {
  if (this != &other) {
    // Wipe the old bytes first: the pointer's own move assignment would free them as they are.
    Reset(0);
    FData = std::move(other.FData);
    FSize = other.FSize;
    other.FSize = 0;
  }
  return *this;
}

void TWipingBuffer::Reset(size_t size) {
  if (FData) WipeBuffer(FData.get(), static_cast<int32_t>(FSize));
  FData.reset();
  FSize = size;
  if (size > 0) FData = std::make_unique<uint8_t[]>(size);  // value-initialised: zero
}

void CodeStreamPieces(TStream& source, int64_t size, int32_t piece_size, int32_t block_size,
                      ICryptoProgress* progress,
                      const std::function<void(uint8_t* data, int32_t size)>& code) {
  int32_t piece = piece_size;
  // With piece_size 100 and block_size 16 the remainder is 4, so 12 is added and the piece becomes
  // 112.
  if (block_size > 0 && piece % block_size != 0) piece += block_size - piece % block_size;
  TWipingBuffer buffer(static_cast<size_t>(std::clamp<int64_t>(size, 0, piece)));
  const int64_t start = source.GetPosition();
  const int64_t end = start + size;
  try {
    for (int64_t done = 0; done < size;) {
      // For 250 bytes in pieces of 112 the coder gets 112, 112 and 26; the last piece need not be
      // a whole number of blocks.
      const auto n = static_cast<int32_t>(std::min<int64_t>(piece, size - done));
      if (progress != nullptr) progress->ReportProgress(start, end, source.GetPosition());
      source.ReadBuffer(buffer.data(), n);
      code(buffer.data(), n);
      done += n;
    }
  } catch (...) {
    buffer.Reset(0);
    if (progress != nullptr) progress->ReportProgress(start, end, end);
    throw;
  }
  buffer.Reset(0);
  if (progress != nullptr) progress->ReportProgress(start, end, end);
}

void WipeBuffer(void* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  const auto n = static_cast<size_t>(size);
  SecureFill(buffer, n, 0x55);
  SecureFill(buffer, n, 0xAA);
  SecureFill(buffer, n, 0xFF);
  SecureFill(buffer, n, 0x00);
}

void WipeBinary(AnsiString& value) {
  // std::string owns its memory, so there is no shared copy to separate
  // from; growing to the capacity lets the wipe reach every byte it holds.
  value.resize(value.capacity());
  WipeBuffer(value.data(), static_cast<int32_t>(value.size()));
  value.clear();
}

void XorBytes(const void* first, const void* second, int32_t count, void* dest) {
  const auto* a = static_cast<const uint8_t*>(first);
  const auto* b = static_cast<const uint8_t*>(second);
  auto* d = static_cast<uint8_t*>(dest);
  int32_t i = 0;
  // Both words are loaded before the store, which is what lets dest equal a source, and memcpy
  // copes with unaligned pointers. For count 19 this loop does bytes 0 to 15 and the next one 16
  // to 18.
  for (; i + 8 <= count; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    x ^= y;
    std::memcpy(d + i, &x, 8);
  }
  for (; i < count; ++i) d[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

uint32_t ReverseBytes32(uint32_t value) { return __builtin_bswap32(value); }

std::string_view ShortClassName(std::string_view class_name) {
  const size_t underscore = class_name.find('_');
  return underscore == std::string_view::npos ? class_name : class_name.substr(underscore + 1);
}

std::string_view ShortClassName(const TCryptoObject* object) {
  return object == nullptr ? std::string_view() : ShortClassName(object->ClassName());
}

}  // namespace vlr
