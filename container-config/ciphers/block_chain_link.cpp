/*
 * Keeps a link's own copy of the IV as its chaining value, replaced on reset and wiped on
 * destruction.
 */
#include "block_chain_link.h"

#include "block_buffers.h"

TBlockChainLink::TBlockChainLink(IBlockCodec& codec, const TMemoryStream& iv) : FCipher(codec) {
  CopyStreamInto(iv, FCV);
}

// Derived parts are already destroyed here, so only this class's Burn can run.
TBlockChainLink::~TBlockChainLink() { TBlockChainLink::Burn(); }

void TBlockChainLink::Burn() { WipeStream(&FCV); }

void TBlockChainLink::Reset(const TMemoryStream& iv) { CopyStreamInto(iv, FCV); }
