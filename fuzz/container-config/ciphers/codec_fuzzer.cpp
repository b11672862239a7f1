// Feeds arbitrary bytes to the codec component as a stored key, a cipher
// stream, a cipher file and a cipher text (Base64), as the container layer
// does with what a container holds. The input is: a choice byte (bits 0-2:
// AES-128, AES-192, AES-256, DES, 3DES.2, 3DES.1, Blowfish, the Base64
// converter; bit 3: CFB-8bit instead of CBC; bits 4-5: stored key, stream,
// file, text), a password length byte, the password (a character a byte),
// then the data. The cipher library raises Exception itself (short or
// damaged data), EReadError (a short stored key) and EConvertError (text
// outside the Base64 alphabet); anything else is a finding. A loaded key
// must store the same bytes again and serve both ways; a stream and a file
// of the same bytes must decipher alike; what was deciphered must come back
// through a fresh encryption.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "container-config/ciphers/codec.h"
#include "fuzz/fuzz_target.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"

namespace codec_fuzzer {

using TBytes = std::vector<uint8_t>;

constexpr const char16_t* kBlockCiphers[] = {u"native.AES-128", u"native.AES-192", u"native.AES-256", u"native.DES",
                                             u"native.3DES.2",  u"native.3DES.1",  u"native.Blowfish"};
constexpr uint8_t kBase64Choice = 7;

enum TForm : uint8_t { kStoredKey, kStream, kFile, kText };

// Rethrows what the library may not raise.
void ExpectLibraryError(const Exception& e) {
  const std::string_view name = e.ClassName();
  if (name != "Exception" && name != "EReadError" && name != "EConvertError") throw;
}

struct TFixture {
  TCryptographicLibrary Library;
  std::string Folder;
  TFixture() {
    char pattern[] = "/tmp/vlr_codec_fuzz_XXXXXX";
    Folder = ::mkdtemp(pattern);
  }
  ~TFixture() {
    ::unlink((Folder + "/cipher").c_str());
    ::unlink((Folder + "/plain").c_str());
    ::rmdir(Folder.c_str());
  }
  WideString File(const char* name) const { return Utf8ToWide(Folder + "/" + name); }
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

void Configure(TCodec& codec, uint8_t choice, const WideString& password) {
  codec.SetCryptoLibrary(&Fixture().Library);
  if ((choice & 7) == kBase64Choice) {
    codec.SetStreamCipherId(u"native.base64");
  } else {
    codec.SetStreamCipherId(u"native.StreamToBlock");
    codec.SetBlockCipherId(kBlockCiphers[choice & 7]);
    codec.SetChainModeId(choice & 8 ? u"native.CFB-8bit" : u"native.CBC");
  }
  codec.SetPassword(password);
}

TBytes StreamBytes(TMemoryStream& stream) { return FuzzBytes(stream); }

TBytes FileBytes(const WideString& name) {
  std::ifstream in(WideToUtf8(name), std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const WideString& name, const uint8_t* data, size_t size) {
  std::ofstream out(WideToUtf8(name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A key loaded from the bytes stores the same bytes again, and a codec keyed
// with it deciphers what it enciphers.
void LoadKey(uint8_t choice, const WideString& password, const uint8_t* data, size_t size) {
  TCodec codec;
  Configure(codec, choice, password);
  TMemoryStream store;
  FuzzFill(store, data, size);
  codec.InitFromStream(store);
  TMemoryStream saved;
  codec.Key()->SaveToStream(saved);
  TCodec again;
  Configure(again, choice, password);
  saved.SetPosition(0);
  again.InitFromStream(saved);
  TMemoryStream saved_again;
  again.Key()->SaveToStream(saved_again);
  VLR_FUZZ_CHECK(StreamBytes(saved_again) == StreamBytes(saved));
  VLR_FUZZ_CHECK(again.DecryptAnsiString(codec.EncryptAnsiString("probe of the loaded key")) == "probe of the loaded key");
}

// Deciphers the bytes as a stream (and as a file) and enciphers the result
// again; returns nothing when the library refused the bytes.
void DecipherStreamAndFile(uint8_t choice, const WideString& password, const uint8_t* data, size_t size, bool file) {
  TCodec codec;
  Configure(codec, choice, password);
  TMemoryStream cipher;
  FuzzFill(cipher, data, size);
  TMemoryStream plain;
  codec.DecryptStream(plain, cipher);
  const TBytes plain_bytes = StreamBytes(plain);
  if (file) {
    const TFixture& fixture = Fixture();
    WriteFileBytes(fixture.File("cipher"), data, size);
    codec.DecryptFile(fixture.File("plain"), fixture.File("cipher"));
    VLR_FUZZ_CHECK(FileBytes(fixture.File("plain")) == plain_bytes);
  }
  TMemoryStream again;
  plain.SetPosition(0);
  codec.EncryptStream(plain, again);
  TMemoryStream round;
  again.SetPosition(0);
  codec.DecryptStream(round, again);
  VLR_FUZZ_CHECK(StreamBytes(round) == plain_bytes);
}

void DecipherText(uint8_t choice, const WideString& password, const uint8_t* data, size_t size) {
  TCodec codec;
  Configure(codec, choice, password);
  const AnsiString plain = codec.DecryptAnsiString(AnsiStringView(reinterpret_cast<const char*>(data), size));
  VLR_FUZZ_CHECK(codec.DecryptAnsiString(codec.EncryptAnsiString(plain)) == plain);
}

void FuzzOne(const uint8_t* data, size_t size) {
  if (size < 2) return;
  const uint8_t choice = data[0];
  const size_t password_length = std::min<size_t>(data[1] % 32, size - 2);
  WideString password;
  for (size_t i = 0; i < password_length; ++i) password += static_cast<char16_t>(data[2 + i]);
  if (password.empty()) password = u"-";
  const uint8_t* rest = data + 2 + password_length;
  const size_t rest_size = size - 2 - password_length;
  try {
    switch (static_cast<TForm>(choice >> 4 & 3)) {
      case kStoredKey: LoadKey(choice, password, rest, rest_size); break;
      case kStream: DecipherStreamAndFile(choice, password, rest, rest_size, false); break;
      case kFile: DecipherStreamAndFile(choice, password, rest, rest_size, true); break;
      case kText: DecipherText(choice, password, rest, rest_size); break;
    }
  } catch (const Exception& e) {
    ExpectLibraryError(e);
  }
}

TBytes Input(uint8_t choice, std::string_view password, const TBytes& data) {
  TBytes input = {choice, static_cast<uint8_t>(password.size())};
  input.insert(input.end(), password.begin(), password.end());
  input.insert(input.end(), data.begin(), data.end());
  return input;
}

// For every cipher: its stored key, and a text enciphered by the writer as a
// stream (CBC or CFB-8bit), as a file and as Base64 text.
std::vector<TFuzzSeed> Seeds() {
  static constexpr std::string_view kPassword = "fuzz seed";
  static constexpr char16_t kPlain[] = u"Container entry \u00e4\u4e2d of the configuration";
  std::vector<TFuzzSeed> seeds;
  for (uint8_t cipher = 0; cipher < 8; ++cipher) {
    const uint8_t form = cipher % 3 + 1;
    const auto choice = static_cast<uint8_t>(cipher | (cipher % 2) << 3 | form << 4);
    TCodec codec;
    Configure(codec, choice, AnsiToWide(kPassword));
    TMemoryStream key;
    codec.Key()->SaveToStream(key);
    const std::string name = cipher == kBase64Choice ? "base64" : WideToUtf8(kBlockCiphers[cipher]).substr(7);
    seeds.push_back({name + "-key", Input(static_cast<uint8_t>(choice & 15), kPassword, FuzzBytes(key))});
    TBytes cipher_bytes;
    if (form == kText) {
      cipher_bytes = FuzzBytes(codec.EncryptAnsiString(WideToUtf8(kPlain)));
    } else {
      TMemoryStream plain;
      plain.WriteBuffer(kPlain, sizeof kPlain - 2);
      plain.SetPosition(0);
      TMemoryStream out;
      codec.EncryptStream(plain, out);
      cipher_bytes = FuzzBytes(out);
    }
    static constexpr const char* kFormNames[] = {"key", "stream", "file", "text"};
    seeds.push_back({name + "-" + kFormNames[form], Input(choice, kPassword, cipher_bytes)});
  }
  return seeds;
}

}  // namespace codec_fuzzer

VLR_FUZZ_TARGET(codec, codec_fuzzer::FuzzOne, codec_fuzzer::Seeds)
