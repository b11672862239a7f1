// The backup file's header and information section.
#include "dbengine/components/vlr_backup_header.h"

#include <cstring>

#include "dbengine/foundation/vlr_stream_routines.h"
#include "dbengine/foundation/vlr_wide_string_list.h"
#include "platform/rtl/streams.h"

namespace vlr {

namespace {

constexpr char kBackupMagic[4] = {'V', 'L', 'R', 'B'};

template <class T>
void PutBackupField(TVLRBackupHeader::TBytes& bytes, size_t offset, const T& value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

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
static_assert(kCryptoHeaderAt + sizeof(TVLRCryptoHeader) == kDateAt);
static_assert(kInformationSizeAt + 4 == kBackupHeaderSize);

}  // namespace

TVLRBackupHeader::TVLRBackupHeader() { std::memcpy(Magic, kBackupMagic, sizeof(Magic)); }

TVLRBackupHeader TVLRBackupHeader::FromBytes(const TBytes& bytes) {
  TVLRBackupHeader header;
  GetBackupField(bytes, 0, header.Magic);
  GetBackupField(bytes, kBlockSizeAt, header.BlockSize);
  GetBackupField(bytes, kAlgorithmAt, header.CompressionAlgorithm);
  GetBackupField(bytes, kModeAt, header.CompressionMode);
  GetBackupField(bytes, kCryptoHeaderAt, header.CryptoHeader);
  GetBackupField(bytes, kDateAt, header.Date);
  GetBackupField(bytes, kDatabaseSizeAt, header.DatabaseSize);
  GetBackupField(bytes, kTableCountAt, header.TableCount);
  GetBackupField(bytes, kDescriptionSizeAt, header.DescriptionSize);
  GetBackupField(bytes, kInformationSizeAt, header.InformationSize);
  return header;
}

TVLRBackupHeader::TBytes TVLRBackupHeader::ToBytes() const {
  TBytes bytes{};
  PutBackupField(bytes, 0, Magic);
  PutBackupField(bytes, kBlockSizeAt, BlockSize);
  PutBackupField(bytes, kAlgorithmAt, CompressionAlgorithm);
  PutBackupField(bytes, kModeAt, CompressionMode);
  PutBackupField(bytes, kCryptoHeaderAt, CryptoHeader);
  PutBackupField(bytes, kDateAt, Date);
  PutBackupField(bytes, kDatabaseSizeAt, DatabaseSize);
  PutBackupField(bytes, kTableCountAt, TableCount);
  PutBackupField(bytes, kDescriptionSizeAt, DescriptionSize);
  PutBackupField(bytes, kInformationSizeAt, InformationSize);
  return bytes;
}

bool TVLRBackupHeader::HasMagic() const { return std::memcmp(Magic, kBackupMagic, sizeof(Magic)) == 0; }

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
  const auto description_size = static_cast<int32_t>(description.size() * 2);
  SaveBufferToStream(&description_size, 4, section, 11353);
  SaveBufferToStream(description.data(), description_size, section, 11353);
  tables.SaveToStream(section);
  const auto* data = static_cast<const uint8_t*>(section.Memory());
  return std::vector<uint8_t>(data, data + section.GetSize());
}

bool ReadBackupInformation(const std::vector<uint8_t>& section, WideString& description,
                           TVLRWideStringList* tables) {
  if (section.size() < 4) return false;
  int32_t description_size = 0;
  std::memcpy(&description_size, section.data(), 4);
  if (description_size < 0 || description_size % 2 != 0 ||
      static_cast<size_t>(description_size) > section.size() - 4) {
    return false;
  }
  description.assign(static_cast<size_t>(description_size / 2), u'\0');
  std::memcpy(description.data(), section.data() + 4, static_cast<size_t>(description_size));
  if (tables != nullptr) {
    TMemoryStream rest;
    const size_t names_at = 4 + static_cast<size_t>(description_size);
    if (section.size() > names_at) rest.Write(section.data() + names_at, static_cast<int32_t>(section.size() - names_at));
    rest.SetPosition(0);
    tables->LoadFromStream(rest);
  }
  return true;
}

}  // namespace vlr
