// Message table of the engine's streams, the compressed BLOB stream and the
// buffer and stream packing. Texts keep their original spelling: users and
// logs see them. The read, write and position messages of the stream
// routines are in dbengine/foundation/vlr_messages.h.
#pragma once

namespace vlr {

// Engine streams (EVLRException 10104, 10105, 10418, 10419).
inline constexpr char16_t SCannotCreateFile[] = u"Cannot create file. FileName = %s";
inline constexpr char16_t SCannotOpenFile[] = u"Cannot open file. FileName = %s, Mode = %d";
inline constexpr char16_t SStreamBlockSizeZero[] = u"Stream block size = 0 is not allowed";

// Compressed BLOB stream (EVLRException 10079 to 10103; 10084 for a
// descriptor that cannot describe a value).
inline constexpr char16_t SStreamSizeTooSmall[] = u"Stream size = %d too small. Should be at least = %d";
inline constexpr char16_t SInvalidBLOBDescriptor[] =
    u"Invalid BLOB descriptor. BlockSize = %d, NumBlocks = %d, UncompressedSize = %d, StartPosition = %d";
inline constexpr char16_t SCompressBufferFailed[] =
    u"Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d";
inline constexpr char16_t SDecompressBufferFailed[] = u"Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d";
inline constexpr char16_t SDecompressSizeMismatch[] =
    u"Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d";
inline constexpr char16_t SDecompressCrcMismatch[] = u"Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d";
inline constexpr char16_t SCannotReadReadSize[] = u"Cannot read from stream. ReadSize = %d";
inline constexpr char16_t SInvalidStreamSize[] = u"Invalid stream size = %d. Should be = %d";
inline constexpr char16_t SErrorWritingToStream[] = u"Error writing to stream";
inline constexpr char16_t SInvalidExtensionSize[] =
    u"Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d";

// Buffer and stream packing (EVLRException 12246 to 12254, 11360 to 11373).
inline constexpr char16_t SInvalidCompressionAlgorithm[] = u"Error - invalid compression algorithm = %d";
inline constexpr char16_t SInvalidCompressionMode[] = u"Error - invalid compression mode = %d";
inline constexpr char16_t SInvalidCryptoAlgorithm[] = u"Error - invalid crypto algorithm = %d";
inline constexpr char16_t SInvalidCryptoMode[] = u"Error - invalid crypto mode = %d";
inline constexpr char16_t SInvalidStreamBlockSize[] = u"Stream block size = %d is not allowed";

}  // namespace vlr
