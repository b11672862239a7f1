// What the fuzz targets that open a whole database file share: a step that
// may end with the engine's or the cipher library's error, the crypto
// parameters the input's first byte chooses, and a seed's file read back
// behind that byte.
#pragma once

#include <cstdint>
#include <vector>

#include "dbengine/codecs/vlr_crypto_info.h"
#include "dbengine/codecs/vlr_crypto_object.h"
#include "dbengine/foundation/vlr_exception.h"
#include "fuzz/dbengine/storage/scratch_file.h"
#include "platform/rtl/streams.h"

// Runs body; false when it raised the engine's or the cipher library's
// error. Any other exception leaves and is a finding.
template <class Body>
bool TryEngineOrCipher(Body&& body) {
  try {
    body();
    return true;
  } catch (const vlr::EVLRException&) {
  } catch (const vlr::ECryptoException&) {
  }
  return false;
}

// Bits 0-1 of choice: 0 no encryption; 1 Rijndael-128 CBC, 2 Blowfish CFB,
// 3 Twofish-256 ECB, each with the password "fuzz".
inline void SetFuzzCrypto(vlr::TVLRCryptoInfo& info, uint8_t choice) {
  struct TChoice {
    vlr::TVLRCryptoAlgorithm Algorithm;
    vlr::TVLRCryptoMode Mode;
  };
  static constexpr TChoice kChoices[] = {{vlr::craNone, vlr::acmCTS},
                                         {vlr::craRijndael_128, vlr::acmCBC},
                                         {vlr::craBlowfish, vlr::acmCFB},
                                         {vlr::craTwofish_256, vlr::acmECB}};
  info = vlr::TVLRCryptoInfo();
  const TChoice& crypto = kChoices[choice & 3];
  if (crypto.Algorithm == vlr::craNone) return;
  info.Password = "fuzz";
  info.CryptoAlgorithm = crypto.Algorithm;
  info.CryptoMode = crypto.Mode;
}

// The scratch file's bytes behind the flags byte: the input that opens it
// again as it was made.
inline std::vector<uint8_t> FlaggedFileInput(const TScratchFile& scratch, uint8_t flags) {
  TFileStream in(scratch.Path(), fmOpenRead);
  std::vector<uint8_t> file(static_cast<size_t>(in.GetSize()) + 1);
  file[0] = flags;
  in.ReadBuffer(file.data() + 1, static_cast<int32_t>(file.size() - 1));
  return file;
}
