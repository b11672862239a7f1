/*
 * Generates pseudo-random bytes and uses them as a coder that XORs data with the generator's
 * output. TRandom steps a 32-bit linear congruential register; TRandom_LFSR replaces it with a
 * table-driven shift register of up to 2,032 bits. A generator is sized first and then seeded,
 * from the password, the time or the basic seed, before Buffer draws from it. Coding reseeds at
 * its start and end, so decoding meets the same byte sequence as encoding. GetState and SetState
 * carry the whole generator as checked text, which the stream and file methods wrap with a name
 * and a length.
 */
#include "vlr_random.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/rtl/clock.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "vlr_crypto_messages.h"
#include "vlr_crypto_object.h"
#include "vlr_string_format.h"

namespace vlr {

namespace {

// Part of the coded form, not just a buffer size: TRandom_LFSR fills each piece from its end, and
// Scramble runs once per piece, so another value would change the output.
constexpr int32_t kRandomCodePiece = 4096;
constexpr int32_t kStateLineLength = 64;
// The flags word of a state is 256, or 257 when a chained coder has encoded the body.
constexpr uint16_t kStateFlags = 256;
constexpr uint16_t kStateProtected = 1;

// Register bits and tap byte of each register size of TRandom_LFSR.
struct TLFSRRow {
  int32_t bits;
  uint8_t tap;
};
// Must stay in ascending order of bits, since SetSize keeps the last row that fits. Each size is a
// whole number of bytes.
constexpr TLFSRRow kLFSRRows[] = {
    {32, 0xF5},   {40, 0x9C},   {48, 0xED},   {56, 0xA9},   {64, 0xD8},   {72, 0xFA},   {80, 0xF5},
    {96, 0xBB},   {120, 0xE7},  {128, 0xE1},  {144, 0xA9},  {152, 0xB2},  {160, 0xB4},  {176, 0xBD},
    {200, 0xB4},  {216, 0xD1},  {304, 0xFC},  {320, 0xD8},  {336, 0xC9},  {352, 0xBD},  {400, 0xB4},
    {408, 0xFA},  {440, 0xD8},  {480, 0xBB},  {488, 0xD8},  {504, 0xFA},  {536, 0x95},  {672, 0xF6},
    {712, 0x9C},  {728, 0xB8},  {824, 0xFC},  {1128, 0xD1}, {1232, 0xF3}, {2032, 0xA3},
};

void WriteInt32(TStream& stream, int32_t value) {
  uint8_t bytes[4];
  std::memcpy(bytes, &value, 4);  // little-endian host, as the stored forms
  stream.WriteBuffer(bytes, 4);
}

int32_t ReadInt32(TStream& stream) {
  int32_t value;
  stream.ReadBuffer(&value, 4);
  return value;
}

[[noreturn]] void InvalidState() { throw ERandom(SRandomDataInvalid); }

}  // namespace

// Each byte is XORed into the seed, the seed is stepped modulo 2^32, and its top byte replaces the
// input. The output thus depends on the earlier contents: two zero bytes from seed 0 become 0x00
// and 0x08. The returned seed continues the sequence.
uint32_t LcgRandomize(uint32_t seed, void* buffer, int32_t size) {
  auto* p = static_cast<uint8_t*>(buffer);
  for (int32_t i = 0; p != nullptr && i < size; ++i) {
    seed ^= p[i];
    seed = seed * 134775813u + 1;
    p[i] = static_cast<uint8_t>(seed >> 24);
  }
  return seed;
}

uint32_t TimeSeed() {
  const TDateTime utc = NowUTC();
  const double day_fraction = utc - std::floor(utc);
  // The remainder turns a time that rounds up to a full 86,400,000 ms back into 0.
  const auto ms_of_day = static_cast<uint32_t>(std::llround(day_fraction * 86400000.0) % 86400000);
  const auto counter = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return ms_of_day ^ static_cast<uint32_t>(counter) ^ static_cast<uint32_t>(counter >> 32);
}

TRandom::TRandom(AnsiStringView password, int32_t size, bool randomize, std::shared_ptr<TProtection> protection)
    : TRandom(TNoSetup{}, password, std::move(protection)) {
  Setup(size, randomize);
}

// Leaves the size at -1 and seeds nothing; the constructor of the class being built must call
// Setup.
TRandom::TRandom(TNoSetup, AnsiStringView password, std::shared_ptr<TProtection> protection)
    : TProtection(std::move(protection)), FPassword(password), FSize(-1) {}

// Virtual calls do not reach a descendant from this class's constructor, so
// each class runs this from its own.
void TRandom::Setup(int32_t size, bool randomize) {
  SetSize(size);
  if (FSize <= 0) return;
  if (randomize) {
    Seed(nullptr, -1);
  } else {
    Seed(FPassword.data(), static_cast<int32_t>(FPassword.size()));
  }
}

TRandom::~TRandom() {
  SecureZero(&FRegister, sizeof(FRegister));
  FPassword.Wipe();
}

// The requested size is ignored: this register is fixed at 32 bits.
void TRandom::SetSize(int32_t) { FSize = 32; }

// CodeBuffer opens and closes the chained coder for each block, so every call is a coding of its
// own. Without a chained coder the bytes stay as they are.
void TRandom::Scramble(void* buffer, int32_t size) {
  if (GetProtection()) GetProtection()->CodeBuffer(buffer, size, paScramble);
}

// Three sources: given bytes, the time for a negative size, and the basic seed otherwise, which
// includes an empty password. Given bytes are summed modulo 256 into four cells, so the fifth byte
// adds to the first: "abcde" puts 97 + 101 = 198 in cell 0.
void TRandom::Seed(const void* buffer, int32_t size) {
  if (buffer != nullptr && size > 0) {
    uint8_t reg[4] = {};
    const auto* p = static_cast<const uint8_t*>(buffer);
    for (int32_t i = 0; i < size; ++i) reg[i % 4] = static_cast<uint8_t>(reg[i % 4] + p[i]);
    std::memcpy(&FRegister, reg, 4);
  } else if (size < 0) {
    FRegister = static_cast<int32_t>(TimeSeed() + static_cast<uint32_t>(FCount) + 1);
  } else {
    FRegister = FBasicSeed;
  }
  Scramble(&FRegister, 4);
}

void TRandom::Buffer(void* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  // LcgRandomize mixes in what the buffer holds, so it is cleared to make the output depend on the
  // register alone.
  std::memset(buffer, 0, static_cast<size_t>(size));
  FRegister = static_cast<int32_t>(LcgRandomize(static_cast<uint32_t>(FRegister), buffer, size));
  FCount += size;
  Scramble(buffer, size);
}

// Range 0 returns the raw 32-bit draw. A positive range gives 0 to range inclusive, a negative one
// gives both signs: a draw of -7 becomes 7 % 6 = 1 for range 5, and -7 % 6 = -1 for range -5.
int32_t TRandom::Int(int32_t range) {
  int32_t drawn;
  Buffer(&drawn, 4);
  FCount += 4;
  // 64 bits let the most negative draw or range be negated without overflow.
  int64_t r = drawn, limit = range;
  if (limit == 0 || r == 0) return drawn;
  if (limit > 0) {
    if (r < 0) r = -r;
  } else {
    limit = -limit;
  }
  return static_cast<int32_t>(r % (limit + 1));
}

// Wiping starts and ends from the time, every other action from the password.
void TRandom::SeedFor(TPAction action) {
  if (action == paWipe) {
    Seed(nullptr, -1);
  } else {
    Seed(FPassword.data(), static_cast<int32_t>(FPassword.size()));
  }
}

void TRandom::InitCoding(TPAction action) {
  SeedFor(action);
  TProtection::InitCoding(action);
}

void TRandom::DoneCoding(TPAction action) {
  SeedFor(action);
  TProtection::DoneCoding(action);
}

// The data are XORed with the generator's output; for paCalc the output only
// feeds a scratch buffer. The chained coder runs first, except when decoding.
void TRandom::CodeBytes(void* buffer, int32_t size, TPAction action) {
  // Encoding applies the chained coder and then the XOR, so decoding must undo the XOR before the
  // chained coder runs.
  if (action != paDecode) TProtection::CodeBytes(buffer, size, action);
  if (GetActions().Contains(action)) {
    auto* data = static_cast<uint8_t*>(buffer);
    TWipingBuffer keystream(static_cast<size_t>(std::clamp(size, 0, kRandomCodePiece)));
    TWipingBuffer scratch(action == paCalc ? keystream.size() : 0);
    for (int32_t done = 0; done < size;) {
      const int32_t n = std::min(kRandomCodePiece, size - done);
      Buffer(keystream.data(), n);
      uint8_t* target = action == paCalc ? scratch.data() : data + done;
      XorBytes(data + done, keystream.data(), n, target);
      done += n;
    }
  }
  if (action == paDecode) TProtection::CodeBytes(buffer, size, action);
}

void TRandom::WriteStateTail(TStream& stream) { WriteInt32(stream, FRegister); }

bool TRandom::ReadStateTail(TStream& stream) {
  FRegister = ReadInt32(stream);
  return true;
}

// The body is a 2-byte salt, the size, the register, the basic seed, the count, the tail and a CRC
// over all of these; the flags follow. The salt makes texts of the same generator differ.
AnsiString TRandom::GetState() {
  TMemoryStream body;
  body.SetWipeOnFree(true);
  uint8_t salt[2] = {};
  LcgRandomize(TimeSeed(), salt, 2);
  body.WriteBuffer(salt, 2);
  WriteInt32(body, FSize);
  WriteStateRegister(body);
  WriteInt32(body, FBasicSeed);
  WriteInt32(body, FCount);
  WriteStateTail(body);
  const auto size = static_cast<int32_t>(body.GetSize());
  const auto check = static_cast<uint16_t>(~CRC16Buffer(0xFFFF, body.Memory(), size));
  body.WriteBuffer(&check, 2);
  uint16_t flags = kStateFlags;
  if (GetProtection()) {
    flags |= kStateProtected;
    body.SetPosition(0);
    // Covers the CRC but not the flags, which SetState must read before it knows whether to
    // decode.
    GetProtection()->CodeStream(&body, nullptr, size + 2, paEncode);
    body.SetPosition(size + 2);
  }
  body.WriteBuffer(&flags, 2);
  return BytesToFormat(body.Memory(), static_cast<int32_t>(body.GetSize()), kDefaultStringFormat);
}

void TRandom::SetState(AnsiStringView state) {
  AnsiString bytes = TStringFormat_MIME64::Class().ToStr(state);
  // Must match the layout GetState writes. With the 256-byte register and 8-byte tail of
  // TRandom_LFSR it comes to 282 bytes.
  const int32_t expected = 2 + 4 + StateRegisterSize() + 8 + StateTailSize() + 2 + 2;
  if (static_cast<int32_t>(bytes.size()) != expected) InvalidState();
  uint16_t flags;
  std::memcpy(&flags, bytes.data() + expected - 2, 2);
  if (flags < 256 || flags > 511) InvalidState();
  TMemoryStream body;
  body.SetWipeOnFree(true);
  body.WriteBuffer(bytes.data(), expected - 2);
  WipeBinary(bytes);
  if (flags & kStateProtected) {
    if (!GetProtection()) throw ERandom(SRandomDataProtected);
    body.SetPosition(0);
    GetProtection()->CodeStream(&body, nullptr, expected - 2, paDecode);
  }
  uint16_t check;
  std::memcpy(&check, body.Memory() + expected - 4, 2);
  // The length, flags and CRC are all checked before any field of this generator changes.
  if (check != static_cast<uint16_t>(~CRC16Buffer(0xFFFF, body.Memory(), expected - 4))) InvalidState();
  body.SetPosition(2);
  // The size must come before the register: in TRandom_LFSR, SetSize rebuilds the table and
  // reseeds, which would overwrite a register already read.
  SetSize(ReadInt32(body));
  if (!ReadStateRegister(body)) InvalidState();
  FBasicSeed = ReadInt32(body);
  FCount = ReadInt32(body);
  if (!ReadStateTail(body)) InvalidState();
}

void TRandom::SaveToStream(TStream& stream) {
  const std::string_view name = ShortClassName(std::string_view(ClassName()).substr(1));
  // The length in the header counts the line breaks, so the text is broken up before it is
  // measured.
  const AnsiString text = BreakLines(GetState(), kStateLineLength);
  const AnsiString head = AnsiString(name) + WideToAnsi(IntToHex(static_cast<int64_t>(text.size()), 4)) + "\r\n";
  stream.WriteBuffer(head.data(), static_cast<int32_t>(head.size()));
  stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

void TRandom::LoadFromStream(TStream& stream) {
  const std::string_view name = ShortClassName(std::string_view(ClassName()).substr(1));
  AnsiString read(name.size(), '\0');
  stream.ReadBuffer(read.data(), static_cast<int32_t>(read.size()));
  // A stream of another class raises EAbort, unlike the ERandom used for a damaged state.
  if (read != name) throw EAbort(u"");
  char length_text[6];
  stream.ReadBuffer(length_text, 6);
  int32_t length = 0;
  // Only the four hex digits are parsed; the other two bytes read are the line end.
  if (!TryStrToInt(u"$" + AnsiToWide(AnsiStringView(length_text, 4)), length) || length < 0) InvalidState();
  AnsiString text(static_cast<size_t>(length), '\0');
  stream.ReadBuffer(text.data(), length);
  SetState(RemoveLineBreaks(text));
}

void TRandom::SaveToFile(const WideString& file_name) {
  TFileStream file(file_name, fmCreate);
  SaveToStream(file);
}

void TRandom::LoadFromFile(const WideString& file_name) {
  TFileStream file(file_name, fmOpenRead | fmShareDenyNone);
  LoadFromStream(file);
}

TRandom_LFSR::TRandom_LFSR(AnsiStringView password, int32_t size, bool randomize,
                           std::shared_ptr<TProtection> protection)
    : TRandom(TNoSetup{}, password, std::move(protection)) {
  Setup(size, randomize);
}

TRandom_LFSR::~TRandom_LFSR() {
  SecureZero(FLFSRRegister, sizeof(FLFSRRegister));
  FPtr = 0;
}

// Takes the largest listed size not above the request: 100 gives 96 and 5,000 gives 2,032.
// Requests below 32 give 128.
void TRandom_LFSR::SetSize(int32_t size) {
  if (size <= 0) size = 128;
  TLFSRRow row = {128, 0xE1};
  if (size >= 32) {
    for (const TLFSRRow& r : kLFSRRows) {
      if (r.bits <= size) row = r;
    }
  }
  FSize = row.bits;
  FLast = row.bits / 8 - 1;
  // T is the tap byte with its bits reversed; entry i is the carry-less
  // product of i and T.
  uint8_t tap = 0;
  // For 128 bits, 0xE1 reversed is 0x87. Entry 3 is then 0x10E ^ 0x87 = 0x189, so a product can
  // reach into the high byte that Step carries over.
  for (int bit = 0; bit < 8; ++bit) tap |= static_cast<uint8_t>((row.tap >> bit & 1) << (7 - bit));
  for (int i = 0; i < 256; ++i) {
    uint16_t product = 0;
    for (int bit = 7; bit >= 0; --bit) {
      product = static_cast<uint16_t>(product << 1);
      if (i >> bit & 1) product ^= tap;
    }
    FTable[i] = product;
  }
  Seed(nullptr, 0);
}

void TRandom_LFSR::Seed(const void* buffer, int32_t size) {
  FPtr = 0;
  if (buffer != nullptr && size > 0) {
    std::memset(FLFSRRegister, 0, sizeof(FLFSRRegister));
    const auto* p = static_cast<const uint8_t*>(buffer);
    const int32_t bytes = FSize / 8;
    for (int32_t i = 0; i < size; ++i) {
      FLFSRRegister[i % bytes] = static_cast<uint8_t>(FLFSRRegister[i % bytes] + p[i]);
    }
  } else if (size < 0) {
    // The register is not cleared here, so its earlier contents are mixed into the new ones.
    LcgRandomize(TimeSeed() + static_cast<uint32_t>(FCount) + 1, FLFSRRegister, sizeof(FLFSRRegister));
  } else {
    std::memset(FLFSRRegister, 0, sizeof(FLFSRRegister));
  }
  // Runs over the whole array, including bytes beyond the chosen size. Since each byte feeds the
  // seed, a change in one password byte carries on into those after it.
  LcgRandomize(static_cast<uint32_t>(FBasicSeed), FLFSRRegister, sizeof(FLFSRRegister));
  Scramble(FLFSRRegister, sizeof(FLFSRRegister));
}

// Advances the register by a whole byte. The byte taken out is replaced by the low half of its
// table entry, and the high half is XORed into the cell before it, circularly. With 16 cells,
// position 0 and byte 0x03, the entry 0x189 puts 0x89 in cell 0 and XORs 0x01 into cell 15.
uint8_t TRandom_LFSR::Step() {
  const int32_t n = FLast + 1;
  const uint8_t out = FLFSRRegister[FPtr];
  const uint16_t t = FTable[out];
  FLFSRRegister[FPtr] = static_cast<uint8_t>(t);
  FLFSRRegister[(FPtr + n - 1) % n] ^= static_cast<uint8_t>(t >> 8);
  FPtr = (FPtr + 1) % n;
  return out;
}

void TRandom_LFSR::Buffer(void* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return;
  auto* p = static_cast<uint8_t*>(buffer);
  // Filled from the last byte to the first, so call sizes matter: steps a, b, c, d give d c b a in
  // one call of four, but b a d c in two calls of two.
  for (int32_t i = size - 1; i >= 0; --i) p[i] = Step();
  FCount += size;
  Scramble(buffer, size);
}

// Writes the full array whatever the size, which keeps the state's length fixed so SetState can
// check it before reading the size.
void TRandom_LFSR::WriteStateRegister(TStream& stream) { stream.WriteBuffer(FLFSRRegister, 256); }

bool TRandom_LFSR::ReadStateRegister(TStream& stream) {
  stream.ReadBuffer(FLFSRRegister, 256);
  return true;
}

void TRandom_LFSR::WriteStateTail(TStream& stream) {
  WriteInt32(stream, FPtr);
  WriteInt32(stream, FLast);
}

// The position and the last index come from outside: they must fit the
// register the size chose.
bool TRandom_LFSR::ReadStateTail(TStream& stream) {
  const int32_t ptr = ReadInt32(stream);
  const int32_t last = ReadInt32(stream);
  // Step uses both values to index the register. For 128 bits only a last index of 15 and a
  // position from 0 to 15 pass.
  if (last != FSize / 8 - 1 || ptr < 0 || ptr > last) return false;
  FPtr = ptr;
  FLast = last;
  return true;
}

}  // namespace vlr
