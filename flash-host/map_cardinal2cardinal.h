// TMapCardinal2Cardinal: the wave-out map of the host, from a device handle
// to its bytes per sample. Entries are only appended, so a key may occur
// more than once; a lookup takes the first.
//
// Thread safety: none of its own (the host's lock guards the wave-out map).
#pragma once

#include <cstdint>
#include <vector>

struct TCardinalPair {
  uint32_t Cardinal1;
  uint32_t Cardinal2;
};

class TMapCardinal2Cardinal {
 public:
  void Add(uint32_t cardinal1, uint32_t cardinal2) { FListOfCardinalPair.push_back({cardinal1, cardinal2}); }
  bool Find(uint32_t cardinal1, uint32_t& cardinal2) const {
    for (const TCardinalPair& pair : FListOfCardinalPair) {
      if (pair.Cardinal1 == cardinal1) {
        cardinal2 = pair.Cardinal2;
        return true;
      }
    }
    return false;
  }

 private:
  std::vector<TCardinalPair> FListOfCardinalPair;
};
