// Routines over memory streams shared by the chain links, the envelope and
// the codec. Where a parameter is a pointer, an absent stream is allowed.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

void ZeroBytes(void* address, size_t count);
// Overwrites a text that held a secret, then empties it.
void WipeText(WideString& text);
void WipeText(AnsiString& text);
// Zero-fills the stream's bytes and keeps its size.
void ZeroStream(TMemoryStream* stream);
// Zero-fills the stream's bytes, then sets its size to 0. Every buffer that
// held key material, an IV or plaintext goes through here before reuse.
void WipeStream(TMemoryStream* stream);
// Overwrites the stream's whole current size with fresh bytes (NonceBytes).
void FillStreamRandom(TMemoryStream* stream);
// A new stream with the same size, content and position (empty for none).
std::unique_ptr<TMemoryStream> DuplicateStream(TMemoryStream* stream);
// Sets the destination's size to the source's and copies the bytes.
void CopyStreamInto(const TMemoryStream& source, TMemoryStream& destination);
// target[i] ^= source[i] below the smaller size.
void XorInto(TMemoryStream* target, const TMemoryStream* source);
// output[i] = a[i] ^ b[i] below the smallest of the three sizes.
void XorOf(TMemoryStream& output, const TMemoryStream& a, const TMemoryStream& b);
bool SameStreams(const TMemoryStream& a, const TMemoryStream& b);
