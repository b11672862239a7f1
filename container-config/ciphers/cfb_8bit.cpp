/*
 * Turns a block cipher into a byte-wise stream: each byte costs one block encryption of the
 * register FCV, whose first output byte is XORed with the data.
 */
#include "cfb_8bit.h"

#include <cstring>

#include "block_buffers.h"

TCFB_8Bit::TCFB_8Bit()
    : TChainingModelBase(u"NIST SP 800-38A, section 6.3 (CFB)",
                         u"Block_cipher_modes_of_operation#Cipher_feedback_.28CFB.29") {}

std::unique_ptr<TBlockChainLink> TCFB_8Bit::Start_Encrypt(const TMemoryStream& iv, IBlockCodec& codec) {
  return std::make_unique<TCFB_8BitLink>(codec, iv);
}

std::unique_ptr<TBlockChainLink> TCFB_8Bit::Start_Decrypt(const TMemoryStream& iv, IBlockCodec& codec) {
  return std::make_unique<TCFB_8BitLink>(codec, iv);
}

// The IV's length sets the register size, so it must equal the codec's block size.
TCFB_8BitLink::TCFB_8BitLink(IBlockCodec& codec, const TMemoryStream& iv)
    : TBlockChainLink(codec, iv), FBlockSize_Minus1(static_cast<int32_t>(iv.Size()) - 1) {
  FTemp.SetSize(iv.Size());
}

TCFB_8BitLink::~TCFB_8BitLink() { WipeStream(&FTemp); }

void TCFB_8BitLink::Burn() {
  TBlockChainLink::Burn();
  ZeroStream(&FTemp);
}

// FTemp is not copied, since both 8-bit operations refill it before reading it.
std::unique_ptr<TBlockChainLink> TCFB_8BitLink::Clone() { return std::make_unique<TCFB_8BitLink>(FCipher, FCV); }

uint8_t TCFB_8BitLink::Encrypt_8bit(uint8_t plaintext) {
  FCipher.Encrypt_Block(FCV, FTemp);
  const uint8_t c = FTemp.Memory()[0] ^ plaintext;
  uint8_t* r = FCV.Memory();
  // With an 8-byte block, bytes 1 to 7 move to 0 to 6 and the ciphertext byte enters at index 7.
  // The ranges overlap, hence memmove.
  std::memmove(r, r + 1, static_cast<size_t>(FBlockSize_Minus1));
  r[FBlockSize_Minus1] = c;
  return c;
}

uint8_t TCFB_8BitLink::Decrypt_8bit(uint8_t ciphertext) {
  FCipher.Encrypt_Block(FCV, FTemp);
  const uint8_t p = FTemp.Memory()[0] ^ ciphertext;
  uint8_t* r = FCV.Memory();
  std::memmove(r, r + 1, static_cast<size_t>(FBlockSize_Minus1));
  // The received byte goes in, not p, so that the register matches the encrypting side's.
  r[FBlockSize_Minus1] = ciphertext;
  return p;
}
