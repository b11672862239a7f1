/*
 * Looks up resources in a mapped image by walking its tree from type to name to language, and
 * hands back a pointer into the image with the data's size. FindImageResource does one exact
 * lookup, FindImageResourceAnyLanguage repeats it over several languages, and GetImageVersion uses
 * that to read the version resource. Offsets inside the tree count from the resource directory
 * while a data entry's address counts from the image base, so two views with separate bounds are
 * used.
 */
#include "flash-host/image_resources.h"

#include "flash-host/mapped_images.h"
#include "flash-host/pe_format.h"
#include "flash-host/pe_headers.h"
#include "platform/rtl/text.h"
#include "platform/win/os_info.h"

namespace {

// The byte offset in a version resource after its header and the key
// "VS_VERSION_INFO" with its terminator (6 + 16 * 2).
constexpr uint32_t kVersionKeyEnd = 38;
constexpr uint32_t kProductVersionMS = 16;  // in the fixed file information
constexpr uint32_t kProductVersionLS = 20;
constexpr uint16_t kVersionName = 1;
constexpr uint16_t kUsEnglish = 1033;

// Whether the entry's name field names the wanted type or name.
bool EntryMatches(const TByteView& tree, uint32_t name_field, const char* wanted) {
  const bool named = (name_field & pe::kResourceHighBit) != 0;
  // A numeric id can match only an entry without the high bit; its low 16 bits hold the id.
  if (IsIntResource(wanted)) return !named && (name_field & 0xFFFF) == ResourceId(wanted);
  if (!named) return false;
  const uint64_t at = name_field & ~pe::kResourceHighBit;
  uint16_t length = 0;
  // A name is stored as a 16-bit character count and then the UTF-16 text, so a length of 3 needs
  // 6 bytes from at + 2.
  if (!tree.Get(at, length) || !tree.Has(at + 2, 2ull * length)) return false;
  const WideString text = AnsiToWide(wanted);
  if (text.size() != length) return false;
  for (uint16_t i = 0; i < length; ++i) {
    char16_t c = 0;
    // The result can go unchecked because the whole text was bounds-checked above.
    tree.Get(at + 2 + 2ull * i, c);
    if (c != text[i]) return false;
  }
  return true;
}

// The offset field of the first entry of the directory at `at` that
// matches; false when none does.
template <class Match>
bool FindEntry(const TByteView& tree, uint64_t at, Match match, uint32_t& offset_field) {
  uint16_t named = 0, ids = 0;
  if (!tree.Get(at + pe::kResourceNamedEntries, named) || !tree.Get(at + pe::kResourceIdEntries, ids)) return false;
  // Named and numeric entries lie in one array of 8-byte records, the name field first and the
  // offset field at + 4, so one loop covers both.
  const uint64_t entries = at + pe::kResourceDirectoryHeader;
  for (uint32_t i = 0; i < uint32_t{named} + ids; ++i) {
    uint32_t name_field, offset;
    if (!tree.Get(entries + 8ull * i, name_field) || !tree.Get(entries + 8ull * i + 4, offset)) return false;
    if (match(name_field)) {
      offset_field = offset;
      return true;
    }
  }
  return false;
}

// The subdirectory an entry leads to; false when it leads to data instead.
bool Subdirectory(uint32_t offset_field, uint64_t& at) {
  if ((offset_field & pe::kResourceHighBit) == 0) return false;
  at = offset_field & ~pe::kResourceHighBit;
  return true;
}

}  // namespace

bool FindImageResource(HMODULE base, const char* type, const char* name, uint16_t language, const uint8_t*& data,
                       uint32_t& size) {
  TByteView image;
  TPeHeaders headers;
  if (type == nullptr || name == nullptr || !FindMappedImage(base, image)) return false;
  // ReadPeHeaders reports failure as a non-empty text.
  if (!ReadPeHeaders(image, headers).empty()) return false;
  const TPeDirectory& directory = headers.Directories[pe::kResourceDirectory];
  if (directory.VirtualAddress == 0 || !image.Has(directory.VirtualAddress, directory.Size)) return false;
  const TByteView tree(image.Data() + directory.VirtualAddress, directory.Size);

  uint32_t field;
  uint64_t at = 0;
  if (!FindEntry(tree, at, [&](uint32_t f) { return EntryMatches(tree, f, type); }, field) ||
      !Subdirectory(field, at)) {
    return false;
  }
  if (!FindEntry(tree, at, [&](uint32_t f) { return EntryMatches(tree, f, name); }, field) ||
      !Subdirectory(field, at)) {
    return false;
  }
  auto same_language = [&](uint32_t f) { return (f & pe::kResourceHighBit) == 0 && (f & 0xFFFF) == language; };
  // The third level must end in a data entry; here the field without its high bit is that entry's
  // offset in the tree.
  if (!FindEntry(tree, at, same_language, field) || (field & pe::kResourceHighBit) != 0) return false;
  uint32_t data_rva, data_size;
  if (!tree.Get(field, data_rva) || !tree.Get(field + 4ull, data_size)) return false;
  // The data address is relative to the image, so it is checked against the image and not against
  // the tree.
  if (!image.Has(data_rva, data_size)) return false;
  data = image.Data() + data_rva;
  size = data_size;
  return true;
}

bool FindImageResourceAnyLanguage(HMODULE base, const char* type, const char* name, const uint8_t*& data,
                                  uint32_t& size) {
  // The cast keeps the low 16 bits of a locale id, which are its language id. A language listed
  // twice only repeats a failed lookup.
  const uint16_t languages[] = {static_cast<uint16_t>(GetThreadLocale()), static_cast<uint16_t>(GetSystemDefaultLCID()),
                                static_cast<uint16_t>(GetUserDefaultLCID()), 0, kUsEnglish};
  for (uint16_t language : languages) {
    if (FindImageResource(base, type, name, language, data, size)) return true;
  }
  return false;
}

uint32_t GetImageVersion(HMODULE base) {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!FindImageResourceAnyLanguage(base, MakeIntResource(RT_VERSION), MakeIntResource(kVersionName), data, size)) {
    return 0;
  }
  const TByteView resource(data, size);
  // Skips zero padding after the key: with a zero word at 38 and data from 40, the versions are
  // read at 56 and 60. If the resource ends first, the loop stops and the reads below fail too,
  // giving 0.
  uint64_t at = kVersionKeyEnd;
  uint16_t word = 0;
  while (resource.Get(at, word) && word == 0) at += 2;
  uint32_t ms, ls;
  if (!resource.Get(at + kProductVersionMS, ms) || !resource.Get(at + kProductVersionLS, ls)) return 0;
  // For example, ms 0x000A0001 and ls 0x00020003 pack to 0x0A010203.
  return PackVersion(ms, ls);
}
