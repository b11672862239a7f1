// Inputs for the compression tests, each from a fixed seed: text-like bytes,
// random bytes and runs of one byte.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vlr::codecs_testing {

using TBytes = std::vector<uint8_t>;

// Words over a skewed choice from a vocabulary, with punctuation and line
// breaks: compressible like prose, with contexts of every order.
inline TBytes MakeText(size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) {
    std::string word;
    const int length = 1 + static_cast<int>(gen() % 10);
    for (int k = 0; k < length; ++k) word += static_cast<char>('a' + gen() % 26);
    if (gen() % 9 == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    words.push_back(word);
  }
  TBytes text;
  text.reserve(size + 16);
  while (text.size() < size) {
    const size_t pick = std::min(gen() % words.size(), gen() % words.size());
    text.insert(text.end(), words[pick].begin(), words[pick].end());
    const uint32_t mark = gen() % 40;
    if (mark == 0) text.push_back('.');
    if (mark == 1) text.push_back(',');
    text.push_back(mark == 2 ? '\n' : ' ');
  }
  text.resize(size);
  return text;
}

inline TBytes MakeRandom(size_t size, uint32_t seed) {
  std::mt19937 gen(seed);
  TBytes bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(gen());
  return bytes;
}

inline TBytes MakeRun(size_t size, uint8_t value) { return TBytes(size, value); }

}  // namespace vlr::codecs_testing
