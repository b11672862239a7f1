// TVLRCryptoParamsEditor: the settings object through which a database
// component (and its backup settings) holds a database's encryption
// parameters, turned into a TVLRCryptoInfo for every engine call. Its setters
// keep the parameters consistent: a raw key change drops the password, a
// vector change turns UseInitVector on. Every setter checks before it changes
// anything. Secrets are overwritten before their memory is given up.
#pragma once

#include <cstdint>

#include "platform/rtl/persistent.h"
#include "vlr_crypto_info.h"
#include "vlr_secret_string.h"

namespace vlr {

// The engine's default crypto password: a process-wide setting used when a
// caller sets none. Databases created with the defaults and an algorithm are
// keyed by it, so its shipped value "VLRtokenval" must stay the default for
// them to open. It is public knowledge: never log it, and do not rely on it.
TVLRSecretString DefaultCryptoPassword();
void SetDefaultCryptoPassword(AnsiStringView password);

class TVLRCryptoParamsEditor : public TPersistent {
 public:
  static constexpr int32_t MaxInitVectorSize = kMaxCryptoInitVectorSize;
  static constexpr int32_t MaxKeySize = kMaxCryptoKeySize;

  TVLRCryptoParamsEditor();
  ~TVLRCryptoParamsEditor() override;
  TVLRCryptoParamsEditor(const TVLRCryptoParamsEditor&) = delete;
  TVLRCryptoParamsEditor& operator=(const TVLRCryptoParamsEditor&) = delete;

  const char* ClassName() const override { return "TVLRCryptoParamsEditor"; }
  // Only from another editor; any other object is ignored. InitVectorSize is
  // not carried (nor by Get/SetCryptoParams): records handed to the engine
  // keep the vector size their caller gave them.
  void Assign(const TPersistent& source) override;

  // Copies the parameters into the record; an invalid algorithm or mode
  // leaves the record's own.
  void GetCryptoParams(TVLRCryptoInfo& crypto_info) const;
  // Takes the record's parameters; an invalid algorithm or mode keeps ours.
  void SetCryptoParams(const TVLRCryptoInfo& crypto_info);

  TVLRCryptoAlgorithm GetCryptoAlgorithm() const { return FCryptoAlgorithm; }
  void SetCryptoAlgorithm(TVLRCryptoAlgorithm value) { FCryptoAlgorithm = value; }
  TVLRCryptoMode GetCryptoMode() const { return FCryptoMode; }
  void SetCryptoMode(TVLRCryptoMode value) { FCryptoMode = value; }
  const TVLRSecretString& GetPassword() const { return FPassword; }
  void SetPassword(AnsiStringView value) { FPassword = value; }
  bool GetUseInitVector() const { return FUseInitVector; }
  void SetUseInitVector(bool value) { FUseInitVector = value; }
  uint16_t GetInitVectorSize() const { return FInitVectorSize; }
  void SetInitVectorSize(uint16_t value) { FInitVectorSize = value; }

  // Key changes (0 to 56 bytes) drop the password: the raw key is used then.
  int32_t GetKeySize() const { return FKeyInfo.KeySize; }
  void SetKeySize(int32_t size);                       // 10720
  const TVLRCryptoKey& GetKey() const { return FKeyInfo; }
  void SetKey(const void* key, int32_t size);          // 10719
  uint8_t GetKeyValue(int32_t index) const;            // 10721: index 0..KeySize-1
  void SetKeyValue(int32_t index, uint8_t value);      // 10722
  void MakeRandomKey(int32_t size);                    // 10723

  // Vector changes turn UseInitVector on.
  const uint8_t* GetInitVector() const { return FInitVector; }
  void SetInitVector(const void* vector, uint16_t size);   // 11985: size above 32
  uint8_t GetInitVectorValue(int32_t index) const;          // 10717: index 0..31
  void SetInitVectorValue(int32_t index, uint8_t value);    // 10718
  void MakeRandomInitVector();
  void MakeRandomInitVector(uint16_t size);                 // 11984: size above 32

 private:
  void DropPassword() { FPassword.Wipe(); }

  TVLRCryptoKey FKeyInfo;
  uint8_t FInitVector[kMaxCryptoInitVectorSize] = {};
  uint16_t FInitVectorSize = 0;
  TVLRSecretString FPassword;
  TVLRCryptoAlgorithm FCryptoAlgorithm = craNone;
  TVLRCryptoMode FCryptoMode = acmCTS;
  bool FUseInitVector = false;
};

}  // namespace vlr
