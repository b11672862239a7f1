// Page encryption throughput: EncryptBuffer and DecryptBuffer on 4,096- and
// 65,535-byte pages for every algorithm (CTS, the engine's default mode, and
// Rijndael also in CBC), beside OpenSSL's AES-128-CBC on the same buffers.
//
// OpenSSL picks its AES code when it loads, so the figure without the
// processor's AES instructions needs a second run with them masked:
//
//   B=./build/release/bench/dbengine/codecs/dbengine_codecs_bench
//   $B --benchmark_filter=Crypt
//   OPENSSL_ia32cap="~0x200000200000000" $B --benchmark_filter=Crypt
//
// (the mask clears the AES-NI and PCLMULQDQ bits; the OpenSSL rows are then
// labelled "AES-NI masked"). Target: Rijndael pages at no less than half of
// OpenSSL's masked figure.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dbengine/codecs/vlr_cipher_rijndael.h"
#include "dbengine/codecs/vlr_crypto_info.h"
#include "dbengine/codecs/vlr_hash_ripemd.h"

namespace {

using vlr::TVLRCryptoAlgorithm;
using vlr::TVLRCryptoInfo;
using vlr::TVLRCryptoMode;

std::vector<uint8_t> Page(size_t size) {
  std::mt19937 rng(20240601);
  std::vector<uint8_t> page(size);
  for (uint8_t& b : page) b = static_cast<uint8_t>(rng());
  return page;
}

const uint8_t kAesKey[16] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                             0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};

TVLRCryptoInfo RawKeyInfo(TVLRCryptoAlgorithm algorithm, TVLRCryptoMode mode) {
  TVLRCryptoInfo info;
  std::memcpy(info.KeyInfo.Key, kAesKey, 16);
  info.KeyInfo.KeySize = 16;
  info.CryptoAlgorithm = algorithm;
  info.CryptoMode = mode;
  return info;
}

TVLRCryptoInfo PasswordInfo(TVLRCryptoAlgorithm algorithm, TVLRCryptoMode mode) {
  TVLRCryptoInfo info;
  info.Password = "a database password";
  info.CryptoAlgorithm = algorithm;
  info.CryptoMode = mode;
  return info;
}

void EnginePages(benchmark::State& state, TVLRCryptoInfo info, bool encrypt) {
  std::vector<uint8_t> page = Page(static_cast<size_t>(state.range(0)));
  const auto size = static_cast<int32_t>(page.size());
  const std::vector<uint8_t> plain = page;
  vlr::EncryptBuffer(info, page.data(), size);
  vlr::DecryptBuffer(info, page.data(), size);
  if (page != plain) {
    state.SkipWithError("round trip failed");
    return;
  }
  for (auto _ : state) {
    if (encrypt) {
      vlr::EncryptBuffer(info, page.data(), size);
    } else {
      vlr::DecryptBuffer(info, page.data(), size);
    }
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

// For comparison: what each page would cost if the password were hashed and
// the key schedule built for every page, as a cipher made per call does.
void FreshCipherPerPage(benchmark::State& state) {
  std::vector<uint8_t> page = Page(static_cast<size_t>(state.range(0)));
  const auto size = static_cast<int32_t>(page.size());
  for (auto _ : state) {
    const AnsiString key = vlr::TCryptoHash::CalcBinary(vlr::THash_RipeMD128::Class(), "a database password");
    auto cipher = std::make_unique<vlr::TCipher_Rijndael>();
    cipher->Init(key);
    cipher->Encode(page.data(), page.data(), size);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

// OpenSSL AES-128-CBC over the whole blocks of the page, the key schedule
// built once and the vector reset per page, as the engine does.
void OpenSslPages(benchmark::State& state, bool encrypt) {
  std::vector<uint8_t> page = Page(static_cast<size_t>(state.range(0)));
  const int size = static_cast<int>(page.size() / 16 * 16);
  uint8_t iv[16];
  std::memset(iv, 0xFF, sizeof(iv));
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kAesKey, iv, encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  int out = 0;
  for (auto _ : state) {
    EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1);
    EVP_CipherUpdate(ctx, page.data(), &out, page.data(), size);
    benchmark::DoNotOptimize(page.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  state.SetLabel(std::getenv("OPENSSL_ia32cap") != nullptr ? "AES-NI masked" : "AES-NI if present");
}

// The engine's Rijndael CBC page must equal OpenSSL's (vector = E_K(0xFF...)).
bool EngineMatchesOpenSsl() {
  std::vector<uint8_t> page = Page(4096), expected = page;
  uint8_t iv[16], ff[16];
  std::memset(ff, 0xFF, sizeof(ff));
  int n = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, kAesKey, nullptr);
  EVP_EncryptUpdate(ctx, iv, &n, ff, 16);
  EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kAesKey, iv);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, expected.data(), &n, expected.data(), 4096);
  EVP_CIPHER_CTX_free(ctx);
  vlr::EncryptBuffer(RawKeyInfo(vlr::craRijndael_128, vlr::acmCBC), page.data(), 4096);
  return page == expected;
}

void CheckOnce(benchmark::State& state) {
  if (!EngineMatchesOpenSsl()) state.SkipWithError("engine Rijndael CBC differs from OpenSSL");
  for (auto _ : state) {
  }
}

struct TAlgorithmName {
  TVLRCryptoAlgorithm algorithm;
  const char* name;
};

constexpr TAlgorithmName kAlgorithms[] = {
    {vlr::craRijndael_128, "Rijndael_128"}, {vlr::craRijndael_256, "Rijndael_256"},
    {vlr::craBlowfish, "Blowfish"},         {vlr::craTwofish_128, "Twofish_128"},
    {vlr::craTwofish_256, "Twofish_256"},   {vlr::craSquare, "Square"},
    {vlr::craDES_Single_8, "DES_Single_8"}, {vlr::craDES_Double_8, "DES_Double_8"},
    {vlr::craDES_Double_16, "DES_Double_16"}, {vlr::craDES_Triple_8, "DES_Triple_8"},
    {vlr::craDES_Triple_16, "DES_Triple_16"}, {vlr::craDES_Triple_24, "DES_Triple_24"},
};

void AddSizes(benchmark::internal::Benchmark* b) { b->Arg(4096)->Arg(65535); }

const bool kRegistered = [] {
  benchmark::RegisterBenchmark("CryptCheck/EngineRijndaelCBCEqualsOpenSsl", CheckOnce)->Iterations(1);
  benchmark::RegisterBenchmark("Crypt/Rijndael_128_CTS_FreshCipherPerPage/Encrypt", FreshCipherPerPage)
      ->Apply(AddSizes);
  for (bool encrypt : {true, false}) {
    const std::string verb = encrypt ? "Encrypt" : "Decrypt";
    benchmark::RegisterBenchmark(("Crypt/OpenSsl_AES128_CBC/" + verb).c_str(),
                                 [encrypt](benchmark::State& s) { OpenSslPages(s, encrypt); })
        ->Apply(AddSizes);
    benchmark::RegisterBenchmark(("Crypt/Rijndael_128_CBC/" + verb).c_str(),
                                 [encrypt](benchmark::State& s) {
                                   EnginePages(s, RawKeyInfo(vlr::craRijndael_128, vlr::acmCBC), encrypt);
                                 })
        ->Apply(AddSizes);
    for (const TAlgorithmName& a : kAlgorithms) {
      benchmark::RegisterBenchmark(("Crypt/" + std::string(a.name) + "_CTS/" + verb).c_str(),
                                   [encrypt, a](benchmark::State& s) {
                                     EnginePages(s, PasswordInfo(a.algorithm, vlr::acmCTS), encrypt);
                                   })
          ->Apply(AddSizes);
    }
  }
  return true;
}();

}  // namespace
