/*
 * Walks from the DOS header through the PE signature and the file header to the optional header,
 * copying fields into the caller's TPeHeaders and returning a message at the first check that
 * fails. Each position is computed from a value read just before it, so the checks must run in
 * this order. A failed call can leave the result partly filled; only an empty message makes it
 * usable.
 */
#include "flash-host/pe_headers.h"

#include "flash-host/pe_format.h"

WideString ReadPeHeaders(const TByteView& bytes, TPeHeaders& headers) {
  headers = TPeHeaders{};
  uint16_t dos_magic = 0;
  uint32_t lfanew = 0, signature = 0;
  if (!bytes.Get(0, dos_magic) || dos_magic != pe::kDosMagic) return u"no DOS header";
  if (!bytes.Get(pe::kLfanewOffset, lfanew) || !bytes.Get(lfanew, signature) || signature != pe::kSignature) {
    return u"no PE signature";
  }
  // The 64-bit sum cannot wrap: an lfanew of 0xFFFFFFFF gives 0x100000003, not 3.
  const uint64_t file_header = lfanew + 4ull;
  uint16_t optional_size = 0, magic = 0;
  if (!bytes.Get(file_header + pe::kNumberOfSections, headers.NumberOfSections) ||
      !bytes.Get(file_header + pe::kSizeOfOptionalHeader, optional_size)) {
    return u"the file header is cut short";
  }
  const uint64_t optional = file_header + pe::kFileHeaderSize;
  // The fixed part of the optional header must be there and be counted in
  // its size; without it the section table would overlap it.
  if (optional_size < pe::kDataDirectories || !bytes.Has(optional, optional_size)) {
    return u"the optional header is cut short";
  }
  if (!bytes.Get(optional, magic) || magic != pe::kPe32Magic) return u"not a 32-bit image";
  uint32_t directory_count = 0;
  // These reads need no check of their own: at least 96 bytes of optional header were found
  // present above.
  bytes.Get(optional + pe::kAddressOfEntryPoint, headers.AddressOfEntryPoint);
  bytes.Get(optional + pe::kImageBase, headers.ImageBase);
  bytes.Get(optional + pe::kSizeOfImage, headers.SizeOfImage);
  bytes.Get(optional + pe::kSizeOfHeaders, headers.SizeOfHeaders);
  bytes.Get(optional + pe::kNumberOfRvaAndSizes, directory_count);
  // A size of 224 leaves room for (224 - 96) / 8 = 16 directories, a size of 100 for none,
  // whatever count the header claims.
  const uint64_t room = (optional_size - pe::kDataDirectories) / 8;
  for (uint32_t i = 0; i < 16 && i < directory_count && i < room; ++i) {
    bytes.Get(optional + pe::kDataDirectories + 8ull * i, headers.Directories[i].VirtualAddress);
    bytes.Get(optional + pe::kDataDirectories + 8ull * i + 4, headers.Directories[i].Size);
  }
  headers.SectionTable = optional + optional_size;
  if (!bytes.Has(headers.SectionTable, uint64_t{pe::kSectionHeaderSize} * headers.NumberOfSections)) {
    return u"the section table is cut short";
  }
  return u"";
}
