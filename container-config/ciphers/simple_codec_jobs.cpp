// The codec engine's whole jobs: streams, files and strings.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base64.h"
#include "base64_converter.h"
#include "block_buffers.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "simple_codec.h"

namespace {

// True when both names lead to one existing file (by identity, so that
// links and other spellings of the name count too).
bool SameFile(const WideString& a, const WideString& b) {
  std::error_code error;
  // A target that does not exist yet cannot be equivalent to the source; the error overload then
  // yields false instead of throwing, so new targets are accepted.
  return std::filesystem::equivalent(WideToUtf8(a), WideToUtf8(b), error) && !error;
}

// The target file, created or cut to 0 bytes.
std::unique_ptr<TFileStream> OpenTarget(const WideString& name) {
  std::error_code error;
  if (!std::filesystem::exists(WideToUtf8(name), error)) return std::make_unique<TFileStream>(name, fmCreate);
  auto file = std::make_unique<TFileStream>(name, fmOpenReadWrite);
  file->SetSize(0);
  return file;
}

// Forgets the message objects bound to a job's own streams when the job ends.
class TJobOutputScope {
 public:
  explicit TJobOutputScope(std::function<void()> forget) : FForget(std::move(forget)) {}
  // Also runs while an exception unwinds; EndJob then finds the message still open and abandons
  // it, which returns the codec to cmIdle with its key.
  ~TJobOutputScope() { FForget(); }

 private:
  std::function<void()> FForget;
};

}  // namespace

// Feeds the whole source, from its start, through one memory step in chunks,
// reporting progress between chunks; the chunk buffer is wiped either way.
void TSimpleCodec::PumpStream(TStream& source, void (TSimpleCodec::*step)(const void*, int32_t)) {
  source.SetPosition(0);
  // Small sources get a buffer of their own size: 300 bytes give 300, 5000 give 1024. The lower
  // bound of 1 keeps the buffer non-empty for an empty source.
  const int32_t chunk = static_cast<int32_t>(std::clamp<int64_t>(source.GetSize(), 1, kChunkSize));
  std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
  try {
    for (;;) {
      const int32_t n = source.Read(buffer.data(), chunk);
      if (n > 0) (this->*step)(buffer.data(), n);
      // A short read marks the end. A source of exactly 2048 bytes takes two full reads and a
      // third that returns 0, so a full last chunk is still reported.
      if (n < chunk || FisUserAborted) break;
      ReportProgress();
      if (FisUserAborted) break;
    }
  } catch (...) {
    ZeroBytes(buffer.data(), buffer.size());
    throw;
  }
  ZeroBytes(buffer.data(), buffer.size());
}

// An exception from the pump leaves the mode at cmEncrypting. EncryptFile clears that through its
// scope object; a direct caller has to call Reset or Burn before the next message.
void TSimpleCodec::EncryptStream(TStream& plaintext, TStream& ciphertext) {
  Begin_EncryptMemory(ciphertext);
  PumpStream(plaintext, &TSimpleCodec::EncryptMemory);
  End_EncryptMemory();
}

// The parameter order is the same as for encryption, so here the first stream is the one written
// and the second the one read.
void TSimpleCodec::DecryptStream(TStream& plaintext, TStream& ciphertext) {
  Begin_DecryptMemory(plaintext);
  PumpStream(ciphertext, &TSimpleCodec::DecryptMemory);
  End_DecryptMemory();
}

void TSimpleCodec::EncryptFile(const WideString& plaintext_file, const WideString& ciphertext_file) {
  if (plaintext_file.empty()) throw Exception(u"TSimpleCodec.EncryptFile - plaintext filename parameter was empty.");
  if (ciphertext_file.empty()) throw Exception(u"TSimpleCodec.EncryptFile - ciphertext filename parameter was empty.");
  if (SameFile(plaintext_file, ciphertext_file)) {
    throw Exception(u"TSimpleCodec.EncryptFile - plaintext and ciphertext are the same file.");
  }
  // The source is opened first, so a missing or locked source throws before OpenTarget empties an
  // existing target.
  TFileStream plain(plaintext_file, fmOpenRead | fmShareDenyWrite);
  auto cipher = OpenTarget(ciphertext_file);
  // Declared after the streams and therefore destroyed before them: EndJob lets go of FEnc, FDec
  // and FOutput while the target still exists.
  TJobOutputScope scope([this] { EndJob(); });
  EncryptStream(plain, *cipher);
}

void TSimpleCodec::DecryptFile(const WideString& plaintext_file, const WideString& ciphertext_file) {
  if (SameFile(plaintext_file, ciphertext_file)) {
    throw Exception(u"TSimpleCodec.DecryptFile - plaintext and ciphertext are the same file.");
  }
  TFileStream cipher(ciphertext_file, fmOpenRead | fmShareDenyWrite);
  auto plain = OpenTarget(plaintext_file);
  TJobOutputScope scope([this] { EndJob(); });
  DecryptStream(*plain, cipher);
}

AnsiString TSimpleCodec::OutputText(TMemoryStream& output) {
  if (FisUserAborted) return {};
  // After End_EncryptMemory the parameterized cipher has usually been dropped, hence the fallback
  // to FStreamCipher. A Base64 converter already produces text, so its output is returned as it is
  // rather than encoded twice.
  if (dynamic_cast<IisBase64Converter*>(FParameterizedStreamCipher ? FParameterizedStreamCipher.get()
                                                                   : FStreamCipher.get()) != nullptr) {
    output.SetPosition(0);
    return StreamToByteString(output);
  }
  return EncodeStreamBase64(output);
}

void TSimpleCodec::DecodeInput(AnsiStringView text, TMemoryStream& input) {
  // Mirrors OutputText: for a Base64 converter the text itself is the cipher's input, otherwise
  // the Base64 layer is removed first. It runs before Begin_DecryptMemory and so looks at
  // FStreamCipher.
  if (dynamic_cast<IisBase64Converter*>(FStreamCipher.get()) != nullptr) {
    ByteStringToStream(text, input);
  } else {
    DecodeBase64ToStream(text, input);
  }
}

AnsiString TSimpleCodec::EncryptString(WideStringView plaintext) {
  TMemoryStream output;
  output.SetWipeOnFree(true);
  TJobOutputScope scope([this] { EndJob(); });
  Begin_EncryptMemory(output);
  if (!plaintext.empty()) {
    std::vector<uint8_t> bytes(plaintext.size() * 2);
    for (size_t i = 0; i < plaintext.size(); ++i) {
      bytes[2 * i] = static_cast<uint8_t>(plaintext[i]);
      bytes[2 * i + 1] = static_cast<uint8_t>(plaintext[i] >> 8);
    }
    try {
      // The byte copy of the plaintext is wiped on both paths, since the vector would free its
      // memory without clearing it.
      EncryptMemory(bytes.data(), static_cast<int32_t>(bytes.size()));
    } catch (...) {
      ZeroBytes(bytes.data(), bytes.size());
      throw;
    }
    ZeroBytes(bytes.data(), bytes.size());
  }
  End_EncryptMemory();
  return OutputText(output);
}

WideString TSimpleCodec::DecryptString(AnsiStringView ciphertext) {
  TMemoryStream input, output;
  input.SetWipeOnFree(true);
  output.SetWipeOnFree(true);
  // Decoding comes before the scope and Begin_DecryptMemory, so text that fails to decode throws
  // without touching the codec's state.
  DecodeInput(ciphertext, input);
  TJobOutputScope scope([this] { EndJob(); });
  Begin_DecryptMemory(output);
  if (input.Size() > 0) DecryptMemory(input.Memory(), static_cast<int32_t>(input.Size()));
  End_DecryptMemory();
  // An abandoned message leaves the flag set, so text decrypted only in part is not returned.
  if (FisUserAborted) return {};
  WideString text(static_cast<size_t>(output.Size() / 2), u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    // Joins low byte first, the reverse of EncryptString: 41 00 becomes 0x0041. Seven output bytes
    // give three characters.
    text[i] = static_cast<char16_t>(output.Memory()[2 * i] | (output.Memory()[2 * i + 1] << 8));
  }
  return text;
}

AnsiString TSimpleCodec::EncryptAnsiString(AnsiStringView plaintext) {
  TMemoryStream output;
  output.SetWipeOnFree(true);
  // The result is built before the scope ends, so OutputText can still read the abort flag and the
  // stream.
  TJobOutputScope scope([this] { EndJob(); });
  Begin_EncryptMemory(output);
  if (!plaintext.empty()) EncryptMemory(plaintext.data(), static_cast<int32_t>(plaintext.size()));
  End_EncryptMemory();
  return OutputText(output);
}

AnsiString TSimpleCodec::DecryptAnsiString(AnsiStringView ciphertext) {
  TMemoryStream input, output;
  input.SetWipeOnFree(true);
  output.SetWipeOnFree(true);
  DecodeInput(ciphertext, input);
  TJobOutputScope scope([this] { EndJob(); });
  Begin_DecryptMemory(output);
  if (input.Size() > 0) DecryptMemory(input.Memory(), static_cast<int32_t>(input.Size()));
  End_DecryptMemory();
  if (FisUserAborted) return {};
  // Writing left the position at the end, so it is moved back to the start before the bytes are
  // read out.
  output.SetPosition(0);
  return StreamToByteString(output);
}
