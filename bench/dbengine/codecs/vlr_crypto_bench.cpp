// Page encryption against OpenSSL, measured in pairs (paired_bench.h):
//
// Crypt/Rijndael_128_<mode>/<verb>/page:P/code:C: EncryptBuffer or
// DecryptBuffer of one P-byte page under a password (AES-128 with the
// password's digest as key), on the tables (C 0), on AES-NI (C 1) or on
// AES-NI with VAES for deciphering runs (C 2, the code chosen where the
// processor has it), beside OpenSSL's AES-128-CBC (with the processor's AES
// instructions where present) with the same key and vector over the same
// page. CTS has no OpenSSL counterpart; CBC, whose work is the same, stands
// for it. Target on the processor's widest code: ratio <= 2 (at least half
// of OpenSSL's speed).
//
// Crypt/PasswordOverRawKey/<verb>/page:P: a page under a password beside the
// same page under the password's digest given as a raw key: what the
// password costs per page (target: nothing measurable).
//
// Crypt/<algorithm>_CTS/<verb>/page:P: the other ciphers, alone.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/dbengine/codecs/paired_bench.h"
#include "dbengine/codecs/vlr_cipher_rijndael_internal.h"
#include "dbengine/codecs/vlr_crypto_hash.h"
#include "dbengine/codecs/vlr_crypto_info.h"
#include "dbengine/codecs/vlr_hash_ripemd.h"

namespace vlr {
namespace {

constexpr char kPassword[] = "a database password";

std::vector<uint8_t> Page(size_t size) {
  std::mt19937 rng(20240601);
  std::vector<uint8_t> page(size);
  for (uint8_t& b : page) b = static_cast<uint8_t>(rng());
  return page;
}

TVLRCryptoInfo PasswordInfo(TVLRCryptoAlgorithm algorithm, TVLRCryptoMode mode) {
  TVLRCryptoInfo info;
  info.Password = kPassword;
  info.CryptoAlgorithm = algorithm;
  info.CryptoMode = mode;
  return info;
}

AnsiString PasswordDigest() { return TCryptoHash::CalcBinary(THash_RipeMD128::Class(), kPassword); }

TVLRCryptoInfo DigestInfo(TVLRCryptoMode mode) {
  TVLRCryptoInfo info;
  const AnsiString key = PasswordDigest();
  std::memcpy(info.KeyInfo.Key, key.data(), key.size());
  info.KeyInfo.KeySize = static_cast<uint16_t>(key.size());
  info.CryptoAlgorithm = craRijndael_128;
  info.CryptoMode = mode;
  return info;
}

void CodePage(const TVLRCryptoInfo& info, std::vector<uint8_t>& page, bool encrypt) {
  if (encrypt) {
    EncryptBuffer(info, page.data(), static_cast<int32_t>(page.size()));
  } else {
    DecryptBuffer(info, page.data(), static_cast<int32_t>(page.size()));
  }
  benchmark::DoNotOptimize(page.data());
}

// OpenSSL AES-128-CBC with the engine's key (the password's digest) and
// vector (the 0xFF block enciphered under it), set again for every page.
class TOpenSslCbc {
 public:
  explicit TOpenSslCbc(bool encrypt) : FContext(EVP_CIPHER_CTX_new()) {
    const AnsiString key = PasswordDigest();
    uint8_t ff[16];
    std::memset(ff, 0xFF, sizeof ff);
    int n = 0;
    EVP_EncryptInit_ex(FContext, EVP_aes_128_ecb(), nullptr, reinterpret_cast<const uint8_t*>(key.data()), nullptr);
    EVP_EncryptUpdate(FContext, FVector, &n, ff, 16);
    EVP_CipherInit_ex(FContext, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const uint8_t*>(key.data()), FVector,
                      encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(FContext, 0);
  }
  ~TOpenSslCbc() { EVP_CIPHER_CTX_free(FContext); }
  void Code(std::vector<uint8_t>& page) {
    int n = 0;
    EVP_CipherInit_ex(FContext, nullptr, nullptr, nullptr, FVector, -1);
    EVP_CipherUpdate(FContext, page.data(), &n, page.data(), static_cast<int>(page.size()));
    benchmark::DoNotOptimize(page.data());
  }

 private:
  EVP_CIPHER_CTX* FContext;
  uint8_t FVector[16];
};

// The engine's CBC page equals OpenSSL's, on both codes; checked once.
void CheckAgainstOpenSsl() {
  for (const TRijndaelCode code :
       {TRijndaelCode::kTables, TRijndaelCode::kAesInstructions, TRijndaelCode::kVectorAesInstructions}) {
    const TRijndaelCodeScope scope(code);
    std::vector<uint8_t> page = Page(4096), expected = page;
    TOpenSslCbc(true).Code(expected);
    EncryptBuffer(PasswordInfo(craRijndael_128, acmCBC), page.data(), 4096);
    if (page != expected) throw std::runtime_error("engine Rijndael CBC differs from OpenSSL");
  }
}

void RijndaelPair(benchmark::State& state, TVLRCryptoMode mode, bool encrypt) {
  CheckAgainstOpenSsl();
  const TRijndaelCodeScope scope(static_cast<TRijndaelCode>(state.range(1)));
  if (!scope.Forced()) {
    state.SkipWithError("the processor lacks this code");
    return;
  }
  std::vector<uint8_t> engine_page = Page(static_cast<size_t>(state.range(0)));
  std::vector<uint8_t> reference_page = engine_page;
  const TVLRCryptoInfo info = PasswordInfo(craRijndael_128, mode);
  TOpenSslCbc openssl(encrypt);
  bench::RunPair(
      state, state.range(0), [&] { CodePage(info, engine_page, encrypt); }, [&] { openssl.Code(reference_page); });
}

void PasswordOverRawKey(benchmark::State& state, bool encrypt) {
  std::vector<uint8_t> password_page = Page(static_cast<size_t>(state.range(0)));
  std::vector<uint8_t> key_page = password_page;
  const TVLRCryptoInfo password = PasswordInfo(craRijndael_128, acmCTS);
  const TVLRCryptoInfo key = DigestInfo(acmCTS);
  CodePage(password, password_page, true);
  CodePage(key, key_page, true);
  if (password_page != key_page) throw std::runtime_error("the digest is not the password's key");
  bench::RunPair(
      state, state.range(0), [&] { CodePage(password, password_page, encrypt); },
      [&] { CodePage(key, key_page, encrypt); });
}

void EnginePages(benchmark::State& state, const TVLRCryptoInfo& info, bool encrypt) {
  std::vector<uint8_t> page = Page(static_cast<size_t>(state.range(0)));
  const std::vector<uint8_t> plain = page;
  CodePage(info, page, true);
  CodePage(info, page, false);
  if (page != plain) throw std::runtime_error("round trip failed");
  for (auto _ : state) CodePage(info, page, encrypt);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

struct TAlgorithmName {
  TVLRCryptoAlgorithm algorithm;
  const char* name;
};

constexpr TAlgorithmName kOtherAlgorithms[] = {
    {craRijndael_256, "Rijndael_256"},   {craBlowfish, "Blowfish"},           {craTwofish_128, "Twofish_128"},
    {craTwofish_256, "Twofish_256"},     {craSquare, "Square"},               {craDES_Single_8, "DES_Single_8"},
    {craDES_Double_8, "DES_Double_8"},   {craDES_Double_16, "DES_Double_16"}, {craDES_Triple_8, "DES_Triple_8"},
    {craDES_Triple_16, "DES_Triple_16"}, {craDES_Triple_24, "DES_Triple_24"},
};

void PageSizes(benchmark::internal::Benchmark* b) {
  b->ArgName("page")->Arg(4096)->Arg(65536);
}

void PageSizesAndCodes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"page", "code"});
  for (int64_t code : {2, 1, 0})
    for (int64_t page : {4096, 65536}) b->Args({page, code});
}

const bool kRegistered = [] {
  for (const bool encrypt : {true, false}) {
    const std::string verb = encrypt ? "Encrypt" : "Decrypt";
    for (const auto& [mode, name] : {std::pair{acmCBC, "CBC"}, std::pair{acmCTS, "CTS"}}) {
      benchmark::RegisterBenchmark(("Crypt/Rijndael_128_" + std::string(name) + "/" + verb).c_str(),
                                   [encrypt, mode = mode](benchmark::State& s) { RijndaelPair(s, mode, encrypt); })
          ->Apply(PageSizesAndCodes);
    }
    benchmark::RegisterBenchmark(("Crypt/PasswordOverRawKey/" + verb).c_str(),
                                 [encrypt](benchmark::State& s) { PasswordOverRawKey(s, encrypt); })
        ->Apply(PageSizes);
    for (const TAlgorithmName& a : kOtherAlgorithms) {
      benchmark::RegisterBenchmark(("Crypt/" + std::string(a.name) + "_CTS/" + verb).c_str(),
                                   [encrypt, a](benchmark::State& s) {
                                     EnginePages(s, PasswordInfo(a.algorithm, acmCTS), encrypt);
                                   })
          ->Apply(PageSizes);
    }
  }
  return true;
}();

}  // namespace
}  // namespace vlr
