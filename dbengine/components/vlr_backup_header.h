// The backup file ("VLRB"): its 306-byte header, the information section
// and what GetBackupInfo answers. Little-endian, packed:
//
//   offset  size  field
//   0       4     "VLRB"
//   4       4     BlockSize (Int32): bytes of the database file per data piece
//   8       1     compression algorithm: 0 none, 1 ZLIB, 2 BZIP, 3 PPM
//   9       1     compression mode 0..9
//   10      268   crypto header (TVLRCryptoHeader; its algorithm at 270:
//                 0 = not enciphered; ask-password at 272)
//   278     8     Double: local date and time of the backup
//   286     8     Int64: database size
//   294     4     Int32: table count
//   298     4     Int32: description bytes (characters x 2)
//   302     4     Int32: information size n
//   306     n     information section: Int32 description bytes, the UTF-16LE
//                 description, the table names as a wide-string list writes
//                 itself
//   306+n         data section: the database file packed as a stream with
//                 BlockSize, the algorithm, mode and cipher above
// With a cipher, bytes 278 to 305 are enciphered as one buffer, and so is
// the whole information section.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dbengine/codecs/vlr_crypto_info.h"
#include "platform/rtl/types.h"

namespace vlr {

class TVLRWideStringList;

inline constexpr int32_t kBackupHeaderSize = 306;
// The enciphered tail of the header: date, sizes and counts.
inline constexpr int32_t kBackupHeaderTailOffset = 278;
inline constexpr int32_t kBackupHeaderTailSize = kBackupHeaderSize - kBackupHeaderTailOffset;

struct TVLRBackupInfo {
  TDateTime Date = 0;
  int64_t FileSize = 0;  // the database size
  WideString Description;
  bool Encrypted = false;
  bool EncryptedByPassword = false;
  int32_t TableCount = 0;
};

class TVLRBackupHeader {
 public:
  using TBytes = std::array<uint8_t, kBackupHeaderSize>;

  TVLRBackupHeader();

  // The fields as stored, tail enciphered or not as the bytes hold it.
  static TVLRBackupHeader FromBytes(const TBytes& bytes);
  TBytes ToBytes() const;
  // Whether the magic is "VLRB".
  bool HasMagic() const;
  bool Enciphered() const { return CryptoHeader.CryptoAlgorithm != craNone; }
  // Enciphers or deciphers the 28 bytes from offset 278 in place with the
  // crypto info.
  void EncryptTail(const TVLRCryptoInfo& crypto_info);
  void DecryptTail(const TVLRCryptoInfo& crypto_info);

  char Magic[4];
  int32_t BlockSize = 0;
  uint8_t CompressionAlgorithm = 0;
  uint8_t CompressionMode = 0;
  TVLRCryptoHeader CryptoHeader{};
  double Date = 0;
  int64_t DatabaseSize = 0;
  int32_t TableCount = 0;
  int32_t DescriptionSize = 0;
  int32_t InformationSize = 0;
};

// The information section before enciphering: description, then the names.
// 11353 for a failed write.
std::vector<uint8_t> MakeBackupInformation(WideStringView description, const TVLRWideStringList& tables);
// Reads a deciphered section back; false when its description length is
// negative, odd or beyond the section. The list's own stream errors pass
// through. tables may be null.
bool ReadBackupInformation(const std::vector<uint8_t>& section, WideString& description, TVLRWideStringList* tables);

}  // namespace vlr
