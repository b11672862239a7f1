/*
 * Feeds a message of any number of input streams through Base64 by collecting it into full groups
 * in FInBuffer. Each full group is converted and written at once; the rest waits for the next call
 * or for Flush, so a message that is never ended loses its tail.
 */
#include "base64_converter.h"

#include "base64.h"
#include "block_buffers.h"

TAlgorithmicFeatureSet TBase64Converter::Features() const {
  return {TAlgorithmicFeature::afOpenSourceSoftware, TAlgorithmicFeature::afConverter};
}

std::unique_ptr<IStreamEncryptor> TBase64Converter::Start_Encrypt(TSymetricKey&, TStream& ciphertext) {
  return std::make_unique<TBase64Conv>(ciphertext, true);
}

std::unique_ptr<IStreamDecryptor> TBase64Converter::Start_Decrypt(TSymetricKey&, TStream& plaintext) {
  return std::make_unique<TBase64Conv>(plaintext, false);
}

// 300 divides by 3 and 400 by 4, so a full group converts without padding or remainder.
TBase64Conv::TBase64Conv(TStream& output, bool encoding)
    : FInBufferLen(encoding ? 300 : 400), FOutStream(output), FEncoding(encoding) {}

TBase64Conv::~TBase64Conv() { WipeStream(&FInBuffer); }

void TBase64Conv::Reset() { WipeStream(&FInBuffer); }

void TBase64Conv::Consume(TStream& input) {
  input.SetPosition(0);
  uint8_t piece[400];
  // Reads no more than the group still lacks: with 250 bytes waiting while encoding, at most 50.
  // ProcessGroup empties the buffer, which keeps this count above 0.
  for (int32_t n; (n = input.Read(piece, FInBufferLen - static_cast<int32_t>(FInBuffer.Size()))) > 0;) {
    FInBuffer.WriteBuffer(piece, n);
    if (FInBuffer.Size() == FInBufferLen) ProcessGroup();
  }
  ZeroBytes(piece, sizeof piece);
}

void TBase64Conv::ProcessGroup() {
  if (FEncoding) {
    ByteStringToStream(EncodeStreamBase64(FInBuffer), FOutStream);
  } else {
    DecodeBase64ToStream(AnsiStringView(reinterpret_cast<const char*>(FInBuffer.Memory()),
                                        static_cast<size_t>(FInBuffer.Size())),
                         FOutStream);
  }
  WipeStream(&FInBuffer);
}

void TBase64Conv::Flush() {
  if (FInBuffer.Size() > 0) ProcessGroup();
  Reset();
}
