// Restores the older codec layer's random generators from arbitrary saved
// states, as a program does with a state it kept in a file: the state text
// alone (SetState) or the stored form with its class name and length
// (LoadFromStream), plain or protected by a chained coder. The input is a
// flag byte (bit 0: the shift-register generator, bit 1: a chained coder,
// bit 2: the stored form), then the text or stored form. The readers may
// raise only ERandom, EStringFormat, EReadError (a short stored form) and
// EAbort (a stored form of the other class). A state that was taken must be
// saved again and restore a second generator that runs in step with the
// first.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/codecs/vlr_random.h"
#include "dbengine/codecs/vlr_string_format.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/exception.h"

namespace random_state_fuzzer {

constexpr uint8_t kLFSR = 1;
constexpr uint8_t kProtected = 2;
constexpr uint8_t kStored = 4;

// A generator of the flags' class; the chained coder is keyed the same way
// each time, so two generators with it read each other's states.
std::unique_ptr<vlr::TRandom> MakeGenerator(uint8_t flags) {
  std::shared_ptr<vlr::TProtection> protection;
  if (flags & kProtected) protection = std::make_shared<vlr::TRandom_LFSR>("chained coder", 128, false);
  if (flags & kLFSR) return std::make_unique<vlr::TRandom_LFSR>("", 2032, false, protection);
  return std::make_unique<vlr::TRandom>("", 32, false, protection);
}

bool Restore(vlr::TRandom& generator, uint8_t flags, const uint8_t* data, size_t size) {
  try {
    if (flags & kStored) {
      TMemoryStream stored;
      FuzzFill(stored, data, size);
      generator.LoadFromStream(stored);
    } else {
      generator.SetState(AnsiStringView(reinterpret_cast<const char*>(data), size));
    }
    return true;
  } catch (const vlr::ERandom&) {
  } catch (const vlr::EStringFormat&) {
  } catch (const EReadError&) {
  } catch (const EAbort&) {
  }
  return false;
}

void FuzzOne(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const uint8_t flags = data[0];
  std::unique_ptr<vlr::TRandom> generator = MakeGenerator(flags);
  if (!Restore(*generator, flags, data + 1, size - 1)) return;

  TMemoryStream saved;
  generator->SaveToStream(saved);
  std::unique_ptr<vlr::TRandom> again = MakeGenerator(flags | kStored);
  VLR_FUZZ_CHECK(Restore(*again, kStored, static_cast<const uint8_t*>(saved.Memory()), saved.Size()));
  VLR_FUZZ_CHECK(again->Size() == generator->Size() && again->Count() == generator->Count());
  uint8_t first[32];
  uint8_t second[32];
  generator->Buffer(first, sizeof first);
  again->Buffer(second, sizeof second);
  VLR_FUZZ_CHECK(std::equal(first, first + sizeof first, second));
}

// States of both generators as the writers save them, plain and protected,
// as text and in the stored form.
std::vector<TFuzzSeed> Seeds() {
  static constexpr char kSeed[] = "fuzz seed";
  std::vector<TFuzzSeed> seeds;
  for (uint8_t flags = 0; flags < 8; ++flags) {
    std::unique_ptr<vlr::TRandom> generator = MakeGenerator(flags);
    generator->Seed(kSeed, sizeof kSeed - 1);
    uint8_t skip[5];
    generator->Buffer(skip, sizeof skip);
    std::vector<uint8_t> input = {flags};
    if (flags & kStored) {
      TMemoryStream stored;
      generator->SaveToStream(stored);
      const std::vector<uint8_t> bytes = FuzzBytes(stored);
      input.insert(input.end(), bytes.begin(), bytes.end());
    } else {
      const AnsiString state = generator->GetState();
      input.insert(input.end(), state.begin(), state.end());
    }
    std::string name = flags & kLFSR ? "lfsr" : "lcg";
    if (flags & kProtected) name += "-protected";
    if (flags & kStored) name += "-stored";
    seeds.push_back({name, std::move(input)});
  }
  return seeds;
}

}  // namespace random_state_fuzzer

VLR_FUZZ_TARGET(random_state, random_state_fuzzer::FuzzOne, random_state_fuzzer::Seeds)
