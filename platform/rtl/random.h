// Random numbers. Random/Randomize stand for the run-time library's
// pseudo-random generator (not for secrets); a test can replace its source.
// OsRandomBytes reads the operating system's secure source and is what keys,
// initialisation vectors, nonces and salts use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// 0 <= result < range; 0 when range <= 0.
int32_t Random(int32_t range);
// 0 <= result < 1.
double RandomFloat();
// Seeds the generator from the clock.
void Randomize();
void SetRandSeed(uint32_t seed);
// Replaces the generator: each call returns 32 random bits. Empty restores it.
void SetRandomSource(std::function<uint32_t()> source);

// Fills the buffer from getrandom(2); raises EOSError when the source fails.
void OsRandomBytes(void* buffer, size_t size);
