// The stream pair of vlr_packing.h: backup bodies packed block by block.
#include <algorithm>

#include "dbengine/codecs/vlr_packing.h"
#include "dbengine/codecs/vlr_stream_internal.h"
#include "dbengine/codecs/vlr_stream_messages.h"
#include "dbengine/foundation/vlr_exception.h"
#include "dbengine/foundation/vlr_little_endian_internal.h"
#include "dbengine/foundation/vlr_messages.h"
#include "dbengine/foundation/vlr_stream_routines.h"

namespace vlr {

namespace {

// The compressed size, then the plain size, each four bytes in little-endian order. The header
// itself is not enciphered, so the reader can size the block before it decrypts anything.
constexpr int32_t kBlockHeaderSize = 8;

// Reports progress to the caller's event with the source as sender; the
// event may set the abort flag, which is tested before each block.
class TProgress {
 public:
  // Only references are kept, so the event and the sender must outlive this object.
  TProgress(const TVLRProgressEvent& event, TStream& sender) : FEvent(event), FSender(sender) {}
  void Report(double percent) {
    if (FEvent) FEvent(FSender, percent, FAbort);
  }
  // An empty source reports 100, which also avoids a division by zero.
  void ReportPosition(int64_t position, int64_t size) {
    Report(size > 0 ? static_cast<double>(position) / static_cast<double>(size) * 100 : 100);
  }
  bool Aborted() const { return FAbort; }

 private:
  const TVLRProgressEvent& FEvent;
  TStream& FSender;
  bool FAbort = false;
};

// One block of up to block_size source bytes: header and compressed bytes,
// these enciphered alone when a cipher is set.
void PackCompressedBlock(const TVLRCryptoInfo& crypto_info, TVLRCompressionAlgorithm algorithm, uint8_t mode,
                         TStream& target, const uint8_t* data, int32_t size) {
  // Compression comes first, since enciphered bytes hardly compress. Encryption then works in
  // place and keeps the length, so compressed_size serves for both the header and the write.
  TVLRHeapBuffer compressed;
  int32_t compressed_size = 0;
  if (!CompressBuffer(algorithm, mode, data, size, compressed, compressed_size)) {
    RaiseVLR(11369, SCompressBufferFailed, {algorithm, mode, size, compressed_size});
  }
  EncryptBuffer(crypto_info, compressed.get(), compressed_size);
  uint8_t header[kBlockHeaderSize];
  // A block of 32768 bytes compressed to 9000 gets the header 9000, 32768 and takes 9008 bytes in
  // target.
  PutLE(header, compressed_size);
  PutLE(header + 4, size);
  SaveBufferToStream(header, kBlockHeaderSize, target, 11362);
  SaveBufferToStream(compressed.get(), compressed_size, target, 11363);
}

// Reads one packed block and writes its plain bytes to target. Sizes from
// the header are checked before anything is allocated.
void UnpackCompressedBlock(const TVLRCryptoInfo& crypto_info, TVLRCompressionAlgorithm algorithm,
                           TVLRStream& target, TStream& source, int64_t source_size, int32_t block_size) {
  uint8_t header[kBlockHeaderSize];
  LoadBufferFromStream(header, kBlockHeaderSize, source, 11366);
  const auto compressed_size = GetLE<int32_t>(header);
  const auto size = GetLE<int32_t>(header + 4);
  // Taken after the header, so source_size - position is what is left for the body. With 5000
  // bytes in all and the body starting at 4008, a compressed_size above 992 is refused.
  const int64_t position = source.GetPosition();
  if (compressed_size <= 0 || compressed_size > source_size - position) {
    // The inner max keeps the upper bound from falling below 0, as clamp requires for a negative
    // compressed_size. A claimed 2000 with 992 left reports 992 available.
    const int64_t available = std::clamp<int64_t>(source_size - position, 0, std::max(compressed_size, 0));
    RaiseVLR(11367, SCannotReadFromStream, {position, source_size, compressed_size, available});
  }
  // The plain size may not exceed the caller's block_size, so data must be unpacked with a block
  // size at least as large as its largest packed block.
  if (size <= 0 || size > block_size) RaiseVLR(11370, SDecompressBufferFailed, {algorithm, compressed_size, size});
  TVLRStreamBlock compressed(compressed_size);
  LoadBufferFromStream(compressed.Data(), compressed_size, source, 11367);
  DecryptBuffer(crypto_info, compressed.Data(), compressed_size);
  TVLRHeapBuffer plain;
  // Goes in as the size the header gives and is compared with it again after decompression.
  int32_t plain_size = size;
  if (!DecompressBuffer(algorithm, compressed.Data(), compressed_size, plain, plain_size)) {
    RaiseVLR(11370, SDecompressBufferFailed, {algorithm, compressed_size, size});
  }
  const bool wipe = crypto_info.CryptoAlgorithm != craNone;
  if (plain_size != size) {
    // Dropped before the raise, because control does not come back here to wipe the plain bytes.
    DropHeapBuffer(plain, plain_size, wipe);
    RaiseVLR(11371, SDecompressSizeMismatch, {plain_size, size});
  }
  SaveBufferToStream(plain.get(), plain_size, target, 11368);
  DropHeapBuffer(plain, plain_size, wipe);
}

}  // namespace

// Takes one of three routes: a plain copy through SaveToStream, compressed blocks with headers, or
// enciphered blocks without headers. The last leaves no trace of block_size in the target, so the
// reader must be given the same value to cut the data at the same places. Both packing routes
// start where the source stands.
void CompressAndEncryptStream(const TVLRCryptoInfo& crypto_info, TVLRCompressionAlgorithm algorithm, uint8_t mode,
                              const TVLRProgressEvent& on_progress, TStream& target, TVLRStream& source,
                              int32_t block_size) {
  // The plain copy takes its chunk size and event from the stream itself, while the packing routes
  // use the parameters. Both settings stay on source after the return.
  source.SetBlockSize(block_size);
  source.SetOnProgress(on_progress);
  const bool cipher = crypto_info.CryptoAlgorithm != craNone;
  if (algorithm == acaNone && !cipher) {
    source.SaveToStream(target);
    return;
  }
  // A block size of 0 or below would never move forward.
  if (block_size <= 0) RaiseVLR(11372, SInvalidStreamBlockSize, {block_size});
  TProgress progress(on_progress, source);
  progress.Report(0);
  TVLRStreamBlock buffer(block_size);
  const int64_t size = source.GetSize();
  for (int64_t position = source.GetPosition(); !progress.Aborted() && position < size;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(block_size, size - position));
    LoadBufferFromStream(buffer.Data(), n, source, 11360);
    if (algorithm != acaNone) {
      PackCompressedBlock(crypto_info, algorithm, mode, target, buffer.Data(), n);
    } else {
      EncryptBuffer(crypto_info, buffer.Data(), n);
      SaveBufferToStream(buffer.Data(), n, target, 11361);
    }
    // The position is asked of the source again after each block and drives both the loop and the
    // percentage, which therefore counts from the source's first byte.
    position = source.GetPosition();
    progress.ReportPosition(position, size);
  }
  // An aborted run ends without this report and leaves the blocks written so far in target.
  if (!progress.Aborted()) progress.Report(100);
}

// Mirrors the packing routes, and must be given the same algorithm and cipher settings, as nothing
// in the data names them. The compression mode is accepted but unused, since decompression needs
// only the algorithm.
void DecryptAndDecompressStream(const TVLRCryptoInfo& crypto_info, TVLRCompressionAlgorithm algorithm, uint8_t,
                                const TVLRProgressEvent& on_progress, TVLRStream& target, TStream& source,
                                int32_t block_size) {
  target.SetBlockSize(block_size);
  target.SetOnProgress(on_progress);
  const bool cipher = crypto_info.CryptoAlgorithm != craNone;
  const int64_t size = source.GetSize();
  if (algorithm == acaNone && !cipher) {
    const int64_t position = source.GetPosition();
    // Loads from the source's current position to its end, replacing what target held; the
    // unpacking routes write at target's own position instead.
    target.LoadFromStreamWithPosition(source, position, size - position);
    return;
  }
  if (block_size <= 0) RaiseVLR(11373, SInvalidStreamBlockSize, {block_size});
  TProgress progress(on_progress, source);
  progress.Report(0);
  if (algorithm != acaNone) {
    // Block lengths come from the headers here, so the loop simply runs until the source is used
    // up. The abort flag is tested between blocks, so an abort leaves only whole blocks in target.
    while (!progress.Aborted() && source.GetPosition() < size) {
      UnpackCompressedBlock(crypto_info, algorithm, target, source, size, block_size);
      progress.ReportPosition(source.GetPosition(), size);
    }
  } else {
    TVLRStreamBlock buffer(block_size);
    for (int64_t position = source.GetPosition(); !progress.Aborted() && position < size;) {
      // Cuts as the packing side did: 70000 bytes with a block_size of 32768 give 32768, 32768 and
      // 4464.
      const auto n = static_cast<int32_t>(std::min<int64_t>(block_size, size - position));
      LoadBufferFromStream(buffer.Data(), n, source, 11364);
      DecryptBuffer(crypto_info, buffer.Data(), n);
      SaveBufferToStream(buffer.Data(), n, target, 11365);
      position = source.GetPosition();
      progress.ReportPosition(position, size);
    }
  }
  if (!progress.Aborted()) progress.Report(100);
}

}  // namespace vlr
