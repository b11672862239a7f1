// The backup file's header and information section.
#include "dbengine/components/vlr_backup_header.h"

#include <cstring>

#include "dbengine/foundation/vlr_stream_routines.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "platform/rtl/streams.h"

namespace vlr {

namespace backup_header {

constexpr char kBackupMagic[4] = {'V', 'L', 'R', 'B'};

// Copies through memcpy because the packed offsets are not aligned for their types: an Int64 sits
// at 286 and the crypto header at 10. Nothing checks the range, so offset + sizeof(T) must stay
// within the 306 bytes.
template <class T>
void PutBackupField(TVLRBackupHeader::TBytes& bytes, size_t offset, const T& value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// The width read is the member's own sizeof, so a header member's type fixes its size in the file;
// widening one would run into the next field.
template <class T>
void GetBackupField(const TVLRBackupHeader::TBytes& bytes, size_t offset, T& value) {
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
}

// The layout is the header's (little-endian hosts only, as the crypto
// header's own copy assumes).
constexpr size_t kBlockSizeAt = 4;
constexpr size_t kAlgorithmAt = 8;
constexpr size_t kModeAt = 9;
constexpr size_t kCryptoHeaderAt = 10;
constexpr size_t kDateAt = 278;
constexpr size_t kDatabaseSizeAt = 286;
constexpr size_t kTableCountAt = 294;
constexpr size_t kDescriptionSizeAt = 298;
constexpr size_t kInformationSizeAt = 302;
// 10 + 268 = 278: a crypto header of another size stops the build instead of shifting every field
// behind it.
static_assert(kCryptoHeaderAt + sizeof(TVLRCryptoHeader) == kDateAt);
static_assert(kInformationSizeAt + 4 == kBackupHeaderSize);

}  // namespace backup_header

TVLRBackupHeader::TVLRBackupHeader() { std::memcpy(Magic, backup_header::kBackupMagic, sizeof(Magic)); }

// Overwrites even the magic the constructor set, so HasMagic afterwards judges the stored bytes.
// No field is checked here.
TVLRBackupHeader TVLRBackupHeader::FromBytes(const TBytes& bytes) {
  TVLRBackupHeader header;
  backup_header::GetBackupField(bytes, 0, header.Magic);
  backup_header::GetBackupField(bytes, backup_header::kBlockSizeAt, header.BlockSize);
  backup_header::GetBackupField(bytes, backup_header::kAlgorithmAt, header.CompressionAlgorithm);
  backup_header::GetBackupField(bytes, backup_header::kModeAt, header.CompressionMode);
  backup_header::GetBackupField(bytes, backup_header::kCryptoHeaderAt, header.CryptoHeader);
  backup_header::GetBackupField(bytes, backup_header::kDateAt, header.Date);
  backup_header::GetBackupField(bytes, backup_header::kDatabaseSizeAt, header.DatabaseSize);
  backup_header::GetBackupField(bytes, backup_header::kTableCountAt, header.TableCount);
  backup_header::GetBackupField(bytes, backup_header::kDescriptionSizeAt, header.DescriptionSize);
  backup_header::GetBackupField(bytes, backup_header::kInformationSizeAt, header.InformationSize);
  return header;
}

TVLRBackupHeader::TBytes TVLRBackupHeader::ToBytes() const {
  // The fields fill all 306 bytes without a gap, so no zero from this initialisation reaches the
  // file.
  TBytes bytes{};
  backup_header::PutBackupField(bytes, 0, Magic);
  backup_header::PutBackupField(bytes, backup_header::kBlockSizeAt, BlockSize);
  backup_header::PutBackupField(bytes, backup_header::kAlgorithmAt, CompressionAlgorithm);
  backup_header::PutBackupField(bytes, backup_header::kModeAt, CompressionMode);
  backup_header::PutBackupField(bytes, backup_header::kCryptoHeaderAt, CryptoHeader);
  backup_header::PutBackupField(bytes, backup_header::kDateAt, Date);
  backup_header::PutBackupField(bytes, backup_header::kDatabaseSizeAt, DatabaseSize);
  backup_header::PutBackupField(bytes, backup_header::kTableCountAt, TableCount);
  backup_header::PutBackupField(bytes, backup_header::kDescriptionSizeAt, DescriptionSize);
  backup_header::PutBackupField(bytes, backup_header::kInformationSizeAt, InformationSize);
  return bytes;
}

bool TVLRBackupHeader::HasMagic() const { return std::memcmp(Magic, backup_header::kBackupMagic, sizeof(Magic)) == 0; }

// Works on the packed bytes, since the object itself may hold padding between members. Afterwards
// Date, the sizes and the counts hold enciphered bits until DecryptTail; the crypto header lies
// before offset 278 and stays readable.
void TVLRBackupHeader::EncryptTail(const TVLRCryptoInfo& crypto_info) {
  TBytes bytes = ToBytes();
  EncryptBuffer(crypto_info, bytes.data() + kBackupHeaderTailOffset, kBackupHeaderTailSize);
  *this = FromBytes(bytes);
}

void TVLRBackupHeader::DecryptTail(const TVLRCryptoInfo& crypto_info) {
  TBytes bytes = ToBytes();
  DecryptBuffer(crypto_info, bytes.data() + kBackupHeaderTailOffset, kBackupHeaderTailSize);
  *this = FromBytes(bytes);
}

std::vector<uint8_t> MakeBackupInformation(WideStringView description, const TVLRWideStringList& tables) {
  TMemoryStream section;
  // Bytes, not characters: a description of 5 UTF-16 units gives 10, and the names then start at 4
  // + 10 = 14.
  const auto description_size = static_cast<int32_t>(description.size() * 2);
  SaveBufferToStream(&description_size, 4, section, 11353);
  SaveBufferToStream(description.data(), description_size, section, 11353);
  // The names get no length of their own in front; they run from the end of the description to the
  // end of the section.
  tables.SaveToStream(section);
  const auto* data = static_cast<const uint8_t*>(section.Memory());
  return std::vector<uint8_t>(data, data + section.GetSize());
}

bool ReadBackupInformation(const std::vector<uint8_t>& section, WideString& description,
                           TVLRWideStringList* tables) {
  // Must come first: the sizes are unsigned, and section.size() - 4 below would wrap for a shorter
  // section.
  if (section.size() < 4) return false;
  int32_t description_size = 0;
  std::memcpy(&description_size, section.data(), 4);
  // In a section of 14 bytes a size of 10 passes, 12 exceeds the 10 bytes left and 7 is odd. The
  // negative test precedes the cast, which would turn -2 into a huge number. On failure
  // description and tables are untouched.
  if (description_size < 0 || description_size % 2 != 0 ||
      static_cast<size_t>(description_size) > section.size() - 4) {
    return false;
  }
  description.assign(static_cast<size_t>(description_size / 2), u'\0');
  std::memcpy(description.data(), section.data() + 4, static_cast<size_t>(description_size));
  if (tables != nullptr) {
    TMemoryStream rest;
    const size_t names_at = 4 + static_cast<size_t>(description_size);
    // A section that ends with its description leaves the stream empty, and the list loads from
    // that.
    if (section.size() > names_at) {
      rest.Write(section.data() + names_at, static_cast<int32_t>(section.size() - names_at));
    }
    // Writing left the position at the end; without the rewind the list would find nothing to
    // read.
    rest.SetPosition(0);
    tables->LoadFromStream(rest);
  }
  return true;
}

}  // namespace vlr
