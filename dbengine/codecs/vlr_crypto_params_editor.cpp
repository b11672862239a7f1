/*
 * Moves one set of encryption settings between an editor object and TVLRCryptoInfo records. Edits
 * to a key or vector pass a range check first and then update the state that depends on them,
 * whereas whole-set copies write the fields directly and so can carry a raw key and a password
 * together. New editors take their password from a process-wide setting, which is read and
 * replaced under a lock.
 */
#include "vlr_crypto_params_editor.h"

#include <cstring>
#include <mutex>

#include "dbengine/foundation/vlr_exception.h"
#include "platform/rtl/sysutils.h"
#include "vlr_crypto_messages.h"

namespace vlr {

namespace {

struct TDefaultPassword {
  std::mutex lock;
  TVLRSecretString value = "VLRtokenval";
};

TDefaultPassword& DefaultPassword() {
  static TDefaultPassword setting;
  return setting;
}

bool ValidAlgorithm(TVLRCryptoAlgorithm value) { return value <= kMaxCryptoAlgorithm; }
bool ValidMode(TVLRCryptoMode value) { return value <= kMaxCryptoMode; }

void CheckKeySize(int32_t size, int32_t code) {
  if (size < 0 || size > kMaxCryptoKeySize) RaiseVLR(code, SInvalidKeySize, {size, kMaxCryptoKeySize});
}

void CheckVectorIndex(int32_t index, int32_t code) {
  if (index < 0 || index >= kMaxCryptoInitVectorSize) {
    RaiseVLR(code, SInvalidInitVectorIndex, {index, kMaxCryptoInitVectorSize});
  }
}

void CheckVectorSize(uint16_t size, int32_t code) {
  if (size > kMaxCryptoInitVectorSize) {
    RaiseVLR(code, SInvalidInitVectorIndex, {int32_t{size}, kMaxCryptoInitVectorSize});
  }
}

}  // namespace

TVLRSecretString DefaultCryptoPassword() {
  TDefaultPassword& setting = DefaultPassword();
  std::lock_guard<std::mutex> guard(setting.lock);
  // The result is built before the guard releases the lock, so a concurrent change cannot be seen
  // half done.
  return setting.value;
}

void SetDefaultCryptoPassword(AnsiStringView password) {
  TDefaultPassword& setting = DefaultPassword();
  std::lock_guard<std::mutex> guard(setting.lock);
  setting.value = password;
}

TVLRCryptoParamsEditor::TVLRCryptoParamsEditor() : FPassword(DefaultCryptoPassword()) {
  // Starting at the full size lets SetKeyValue fill in a key byte by byte without a SetKeySize
  // first.
  FKeyInfo.KeySize = kMaxCryptoKeySize;
}

TVLRCryptoParamsEditor::~TVLRCryptoParamsEditor() {
  SecureZero(&FKeyInfo, sizeof(FKeyInfo));
  SecureZero(FInitVector, sizeof(FInitVector));
  FPassword.Wipe();
}

void TVLRCryptoParamsEditor::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TVLRCryptoParamsEditor*>(&source);
  // The cast gives null for a source of another type. Self-assignment has to stop here too,
  // because memcpy must not be given overlapping ranges.
  if (other == nullptr || other == this) return;
  FKeyInfo = other->FKeyInfo;
  std::memcpy(FInitVector, other->FInitVector, sizeof(FInitVector));
  FPassword = other->FPassword;
  FCryptoAlgorithm = other->FCryptoAlgorithm;
  FCryptoMode = other->FCryptoMode;
  FUseInitVector = other->FUseInitVector;
}

void TVLRCryptoParamsEditor::GetCryptoParams(TVLRCryptoInfo& crypto_info) const {
  crypto_info.UseInitVector = FUseInitVector;
  crypto_info.KeyInfo = FKeyInfo;
  std::memcpy(crypto_info.InitVector, FInitVector, sizeof(FInitVector));
  crypto_info.Password = FPassword;
  // SetCryptoAlgorithm and SetCryptoMode store whatever they are given, so a bad value is caught
  // here, before it reaches the record.
  if (ValidAlgorithm(FCryptoAlgorithm)) crypto_info.CryptoAlgorithm = FCryptoAlgorithm;
  if (ValidMode(FCryptoMode)) crypto_info.CryptoMode = FCryptoMode;
}

void TVLRCryptoParamsEditor::SetCryptoParams(const TVLRCryptoInfo& crypto_info) {
  FUseInitVector = crypto_info.UseInitVector;
  FKeyInfo = crypto_info.KeyInfo;
  std::memcpy(FInitVector, crypto_info.InitVector, sizeof(FInitVector));
  FPassword = crypto_info.Password;
  if (ValidAlgorithm(crypto_info.CryptoAlgorithm)) FCryptoAlgorithm = crypto_info.CryptoAlgorithm;
  if (ValidMode(crypto_info.CryptoMode)) FCryptoMode = crypto_info.CryptoMode;
}

void TVLRCryptoParamsEditor::SetKeySize(int32_t size) {
  CheckKeySize(size, 10720);
  // Only the length changes: going from 16 to 32 makes bytes 16 to 31 part of the key with
  // whatever they hold.
  FKeyInfo.KeySize = static_cast<uint16_t>(size);
  DropPassword();
}

void TVLRCryptoParamsEditor::SetKey(const void* key, int32_t size) {
  CheckKeySize(size, 10719);
  // With size 0 the pointer is not read, so it may be null.
  if (size > 0) std::memcpy(FKeyInfo.Key, key, static_cast<size_t>(size));
  FKeyInfo.KeySize = static_cast<uint16_t>(size);
  DropPassword();
}

uint8_t TVLRCryptoParamsEditor::GetKeyValue(int32_t index) const {
  // The limit is the current KeySize, not the array: with a 16-byte key, index 16 raises.
  if (index < 0 || index >= FKeyInfo.KeySize) {
    RaiseVLR(10721, SInvalidKeyIndex, {index, int32_t{FKeyInfo.KeySize}});
  }
  return FKeyInfo.Key[index];
}

void TVLRCryptoParamsEditor::SetKeyValue(int32_t index, uint8_t value) {
  if (index < 0 || index >= FKeyInfo.KeySize) {
    RaiseVLR(10722, SInvalidKeyIndex, {index, int32_t{FKeyInfo.KeySize}});
  }
  FKeyInfo.Key[index] = value;
  DropPassword();
}

void TVLRCryptoParamsEditor::MakeRandomKey(int32_t size) {
  CheckKeySize(size, 10723);
  FKeyInfo.KeySize = static_cast<uint16_t>(size);
  FillRandomBuffer(FKeyInfo.Key, size);
  DropPassword();
}

void TVLRCryptoParamsEditor::SetInitVector(const void* vector, uint16_t size) {
  CheckVectorSize(size, 11985);
  if (size > 0) std::memcpy(FInitVector, vector, size);
  FInitVectorSize = size;
  FUseInitVector = true;
}

uint8_t TVLRCryptoParamsEditor::GetInitVectorValue(int32_t index) const {
  // The check is against the full 32 bytes rather than FInitVectorSize, so bytes past the current
  // vector size can be read.
  CheckVectorIndex(index, 10717);
  return FInitVector[index];
}

void TVLRCryptoParamsEditor::SetInitVectorValue(int32_t index, uint8_t value) {
  CheckVectorIndex(index, 10718);
  FInitVector[index] = value;
  // The size grows to cover the byte but does not shrink: index 7 on an empty vector gives 8, and
  // index 3 after that leaves it at 8.
  if (FInitVectorSize < index + 1) FInitVectorSize = static_cast<uint16_t>(index + 1);
  FUseInitVector = true;
}

void TVLRCryptoParamsEditor::MakeRandomInitVector() { MakeRandomInitVector(kMaxCryptoInitVectorSize); }

void TVLRCryptoParamsEditor::MakeRandomInitVector(uint16_t size) {
  CheckVectorSize(size, 11984);
  FillRandomBuffer(FInitVector, size);
  FInitVectorSize = size;
  FUseInitVector = true;
}

}  // namespace vlr
