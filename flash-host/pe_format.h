// The parts of the 32-bit Windows image format (PE32) that the in-memory
// loader reads. All fields little-endian; offsets in bytes.
//
// DOS header (file offset 0):
//   0x00  2  "MZ"
//   0x3C  4  e_lfanew: file offset of the PE signature
// At e_lfanew:
//   +0    4  "PE\0\0"
//   +4   20  file header: +2 NumberOfSections (2), +16 SizeOfOptionalHeader (2)
//   +24      optional header (SizeOfOptionalHeader bytes), PE32 form:
//            +0 Magic 0x10B (2), +16 AddressOfEntryPoint (4), +28 ImageBase (4),
//            +56 SizeOfImage (4), +60 SizeOfHeaders (4),
//            +92 NumberOfRvaAndSizes (4), +96 data directories of 8 bytes
//            (RVA, size): 0 exports, 1 imports, 2 resources, 5 relocations
//   then     section headers, 40 bytes each: +8 VirtualSize, +12 VirtualAddress,
//            +16 SizeOfRawData, +20 PointerToRawData
// Image-relative structures (RVA = offset from the mapped base):
//   export directory: +24 NumberOfNames, +28 AddressOfFunctions,
//            +32 AddressOfNames, +36 AddressOfNameOrdinals (RVAs of arrays of
//            4, 4 and 2 bytes)
//   import descriptor, 20 bytes: +0 OriginalFirstThunk, +4 TimeDateStamp,
//            +12 Name, +16 FirstThunk; a Name of 0 ends the list; a thunk is
//            4 bytes: top bit set = ordinal in the low 16 bits, else the RVA
//            of a hint (2 bytes) followed by the name; 0 ends the thunks
//   relocation block: +0 VirtualAddress, +4 SizeOfBlock (header included),
//            then 2-byte entries: type in the top 4 bits, offset in the low 12
//   resource directory, 16 bytes: +12 NumberOfNamedEntries (2),
//            +14 NumberOfIdEntries (2), then 8-byte entries: name field (top
//            bit: offset of a counted UTF-16 name; else the id), offset field
//            (top bit: offset of a subdirectory; else of a data entry);
//            offsets from the start of the resource directory
//   resource data entry, 16 bytes: +0 OffsetToData (RVA), +4 Size
#pragma once

#include <cstdint>

namespace pe {

inline constexpr uint16_t kDosMagic = 0x5A4D;         // "MZ"
inline constexpr uint32_t kSignature = 0x00004550;    // "PE\0\0"
inline constexpr uint16_t kPe32Magic = 0x10B;
inline constexpr uint32_t kLfanewOffset = 0x3C;

inline constexpr uint32_t kFileHeaderSize = 20;
inline constexpr uint32_t kNumberOfSections = 2;      // in the file header
inline constexpr uint32_t kSizeOfOptionalHeader = 16;

inline constexpr uint32_t kAddressOfEntryPoint = 16;  // in the optional header
inline constexpr uint32_t kImageBase = 28;
inline constexpr uint32_t kSizeOfImage = 56;
inline constexpr uint32_t kSizeOfHeaders = 60;
inline constexpr uint32_t kNumberOfRvaAndSizes = 92;
inline constexpr uint32_t kDataDirectories = 96;

inline constexpr uint32_t kSectionHeaderSize = 40;
inline constexpr uint32_t kVirtualSize = 8;
inline constexpr uint32_t kVirtualAddress = 12;
inline constexpr uint32_t kSizeOfRawData = 16;
inline constexpr uint32_t kPointerToRawData = 20;

inline constexpr uint32_t kExportDirectory = 0;
inline constexpr uint32_t kImportDirectory = 1;
inline constexpr uint32_t kResourceDirectory = 2;
inline constexpr uint32_t kRelocationDirectory = 5;

inline constexpr uint32_t kExportNumberOfNames = 24;
inline constexpr uint32_t kExportAddressOfFunctions = 28;
inline constexpr uint32_t kExportAddressOfNames = 32;
inline constexpr uint32_t kExportAddressOfNameOrdinals = 36;
inline constexpr uint32_t kExportDirectorySize = 40;

inline constexpr uint32_t kImportDescriptorSize = 20;
inline constexpr uint32_t kImportOriginalFirstThunk = 0;
inline constexpr uint32_t kImportTimeDateStamp = 4;
inline constexpr uint32_t kImportName = 12;
inline constexpr uint32_t kImportFirstThunk = 16;
inline constexpr uint32_t kOrdinalFlag = 0x80000000u;
inline constexpr uint32_t kHintSize = 2;

inline constexpr uint32_t kRelocationBlockHeader = 8;
inline constexpr uint16_t kRelocationAbsolute = 0;  // padding

inline constexpr uint32_t kResourceDirectoryHeader = 16;
inline constexpr uint32_t kResourceNamedEntries = 12;
inline constexpr uint32_t kResourceIdEntries = 14;
inline constexpr uint32_t kResourceEntrySize = 8;
inline constexpr uint32_t kResourceHighBit = 0x80000000u;
inline constexpr uint32_t kResourceDataEntrySize = 16;

}  // namespace pe
