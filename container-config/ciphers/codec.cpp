/*
 * Drives a TSimpleCodec engine with algorithms looked up by id in a registry. FIntfCached tells
 * whether that lookup has been done: operations switch it on first, while changes of id, options
 * or library switch it off, so the next use looks up again. Turning it on also derives the key
 * from whichever password is kept. Around the work, StartJob and EndJob take the times from which
 * Speed is computed.
 */
#include "codec.h"

#include <cmath>

#include "base64.h"
#include "block_buffers.h"
#include "platform/rtl/clock.h"

namespace {

constexpr double kSecondsPerDay = 86400.0;

}  // namespace

TCodec::TCodec() : FCodecObj(std::make_unique<TSimpleCodec>()), FStartTime(Now()) {
  FCodecObj->SetEventOrigin(this);
  FCodecObj->SetOwner(this);
}

// Leaving the registry keeps it from notifying a destroyed codec. If the library went first,
// CryptographicLibraryFreed has already cleared FLib.
TCodec::~TCodec() {
  FCodecObj->Burn(true);
  if (FLib != nullptr) {
    FLib->DegisterWatcher(this);
    FLib->RemoveFreeNotification(this);
  }
  FCodecObj.reset();
  WipeText(FPassword);
  WipeText(FUTF8Password);
}

// Both directions start by emptying the engine. Without a library the flag still becomes true with
// nothing bound; SetCryptoLibrary turns it off again, so the lookup is repeated once a library is
// there.
void TCodec::SetIntfCached(bool cache) {
  if (FIntfCached == cache) return;
  FIntfCached = cache;
  FCodecObj->SetStreamCipher(nullptr);
  FCodecObj->SetBlockCipher(nullptr);
  FCodecObj->SetChainMode(nullptr);
  if (!cache || FLib == nullptr) return;
  FCodecObj->SetStreamCipher(FLib->StreamCipherIntfc(FStreamCipherId));
  FCodecObj->SetBlockCipher(FLib->BlockCipherIntfc(FBlockCipherId));
  FCodecObj->SetChainMode(FLib->BlockChainingModelIntfc(FChainId));
  // A password yields a key only with a stream cipher bound that is not asymmetric.
  if (!FCodecObj->GetStreamCipher() || FCodecObj->isAsymetric()) return;
  if (!FPassword.empty()) {
    FCodecObj->Init(FPassword);
  } else if (!FUTF8Password.empty()) {
    FCodecObj->InitA(FUTF8Password);
  }
}

// A registry notice may come while a message runs; the message is abandoned
// so that dropping the algorithms never fails inside the registry.
void TCodec::DropAlgorithms() {
  if (Mode() == TCodecMode::cmEncrypting || Mode() == TCodecMode::cmDecrypting) FCodecObj->Reset();
  SetIntfCached(false);
}

void TCodec::ProgIdsChanged() { DropAlgorithms(); }

// FLib is cleared without leaving the registry, as the library itself is going away; later lookups
// then bind nothing.
void TCodec::CryptographicLibraryFreed(TCryptographicLibrary& library) {
  if (&library != FLib) return;
  FLib = nullptr;
  DropAlgorithms();
}

void TCodec::SetCryptoLibrary(TCryptographicLibrary* library) {
  if (library == FLib) return;
  if (FLib != nullptr) {
    FLib->DegisterWatcher(this);
    FLib->RemoveFreeNotification(this);
  }
  // Lets the engine release the old library's algorithms before the switch; a null library just
  // detaches.
  SetIntfCached(false);
  FLib = library;
  if (FLib != nullptr) {
    FLib->AddFreeNotification(this);
    FLib->RegisterWatcher(this);
  }
}

// Only drops the bound algorithms, so changing several ids in a row costs a single lookup and key
// derivation at the next use.
void TCodec::SetStreamCipherId(const WideString& id) {
  if (id == FStreamCipherId) return;
  SetIntfCached(false);
  FStreamCipherId = id;
}

void TCodec::SetBlockCipherId(const WideString& id) {
  if (id == FBlockCipherId) return;
  SetIntfCached(false);
  FBlockCipherId = id;
}

void TCodec::SetChainModeId(const WideString& id) {
  if (id == FChainId) return;
  SetIntfCached(false);
  FChainId = id;
}

void TCodec::SetPassword(const WideString& password) {
  FPassword = password;
  if (!password.empty()) WipeText(FUTF8Password);
  // SetIntfCached derives the key itself when it binds the algorithms, so Init is called directly
  // only if they were bound already. An empty password changes the stored text but makes no Init
  // call.
  if (!FIntfCached) {
    SetIntfCached(true);
  } else if (!password.empty() && FCodecObj->GetStreamCipher() && !FCodecObj->isAsymetric()) {
    FCodecObj->Init(password);
  }
}

void TCodec::SetUTF8Password(const AnsiString& password) {
  FUTF8Password = password;
  if (!password.empty()) WipeText(FPassword);
  if (!FIntfCached) {
    SetIntfCached(true);
  } else if (!password.empty() && FCodecObj->GetStreamCipher() && !FCodecObj->isAsymetric()) {
    FCodecObj->InitA(password);
  }
}

TSymetricEncryptionOptionSet TCodec::AdvancedOptions2() const { return FCodecObj->GetAdvancedOptions2(); }

void TCodec::SetAdvancedOptions2(TSymetricEncryptionOptionSet options) {
  if (options == FCodecObj->GetAdvancedOptions2()) return;
  FCodecObj->SetAdvancedOptions2(options);
  SetIntfCached(false);
}

// Not a plain getter: it may look up the algorithms and derive the key.
WideString TCodec::Cipher() {
  SetIntfCached(true);
  return FCodecObj->GetStreamCipher() ? FCodecObj->GetCipherDisplayName() : WideString();
}

WideString TCodec::ChainMode() {
  SetIntfCached(true);
  return TCryptographicLibrary::ComputeChainDisplayName(FCodecObj->GetChainMode().get());
}

TSymetricKey* TCodec::Key() {
  SetIntfCached(true);
  return FCodecObj->Key();
}

TSimpleCodec& TCodec::GetCodecIntf() {
  SetIntfCached(true);
  return *FCodecObj;
}

// TDateTime differences count days, hence the factor 86400. For 10485760 bytes in 2 seconds the
// result is 10485760 / (2 * 1024) = 5120.
int32_t TCodec::Speed() const {
  const bool running = Mode() == TCodecMode::cmEncrypting || Mode() == TCodecMode::cmDecrypting;
  const double elapsed = (running ? Now() - FStartTime : FDuration) * kSecondsPerDay;
  if (elapsed <= 0) return -1;
  return static_cast<int32_t>(std::lround(static_cast<double>(FWorkLoad) / (elapsed * 1024)));
}

// The clock starts after the lookup, so key derivation at this point is not counted in the
// duration.
void TCodec::StartJob() {
  SetIntfCached(true);
  FCountBytes = 0;
  FStartTime = Now();
}

void TCodec::EndJob() { FDuration = Now() - FStartTime; }

// The scope object's destructor records the duration even when the job throws. It is created after
// StartJob, so a failed lookup leaves the old duration. The deduced return type requires this
// definition to stand before its callers.
template <typename Job>
auto TCodec::RunJob(Job job) {
  StartJob();
  struct TDurationScope {
    TCodec* codec;
    ~TDurationScope() { codec->EndJob(); }
  } scope{this};
  return job();
}

void TCodec::SaveKeyToStream(TStream& store) {
  SetIntfCached(true);
  FCodecObj->SaveKeyToStream(store);
}

void TCodec::InitFromStream(TStream& store) {
  // Looking up first matters: it rebinds the engine and may derive a key from a kept password,
  // which must not happen after the stored key is loaded.
  SetIntfCached(true);
  FCodecObj->InitFromStream(store);
}

void TCodec::InitFromKey(std::unique_ptr<TSymetricKey> key) {
  SetIntfCached(true);
  FCodecObj->InitFromKey(std::move(key));
}

void TCodec::Reset() {
  FCountBytes = 0;
  FWorkLoad = 0;
  if (Mode() != TCodecMode::cmUnitialized) FCodecObj->Reset();
}

// The passwords are kept, so the next operation binds the algorithms and derives the key again.
void TCodec::Burn() {
  FCodecObj->Burn(false);
  SetIntfCached(false);
  FCountBytes = 0;
  FWorkLoad = 0;
  FDuration = 0;
  FStartTime = 0;
}

// The job spans several calls, so it is opened here and closed by End_EncryptMemory instead of by
// RunJob.
void TCodec::Begin_EncryptMemory(TStream& ciphertext) {
  StartJob();
  FCodecObj->Begin_EncryptMemory(ciphertext);
}

void TCodec::EncryptMemory(const void* data, int32_t length) {
  SetIntfCached(true);
  FCodecObj->EncryptMemory(data, length);
}

void TCodec::End_EncryptMemory() {
  SetIntfCached(true);
  FCodecObj->End_EncryptMemory();
  EndJob();
}

void TCodec::Begin_DecryptMemory(TStream& plaintext) {
  StartJob();
  FCodecObj->Begin_DecryptMemory(plaintext);
}

void TCodec::DecryptMemory(const void* data, int32_t length) {
  SetIntfCached(true);
  FCodecObj->DecryptMemory(data, length);
}

void TCodec::End_DecryptMemory() {
  SetIntfCached(true);
  FCodecObj->End_DecryptMemory();
  EndJob();
}

void TCodec::EncryptStream(TStream& plaintext, TStream& ciphertext) {
  FWorkLoad = plaintext.GetSize();
  RunJob([&] { FCodecObj->EncryptStream(plaintext, ciphertext); });
}

void TCodec::DecryptStream(TStream& plaintext, TStream& ciphertext) {
  // The workload is the size of the input, here the ciphertext, and is set before the job so that
  // Speed can use it while the job runs.
  FWorkLoad = ciphertext.GetSize();
  RunJob([&] { FCodecObj->DecryptStream(plaintext, ciphertext); });
}

void TCodec::EncryptFile(const WideString& plaintext_file, const WideString& ciphertext_file) {
  FWorkLoad = FileSizeOf(plaintext_file);
  RunJob([&] { FCodecObj->EncryptFile(plaintext_file, ciphertext_file); });
}

void TCodec::DecryptFile(const WideString& plaintext_file, const WideString& ciphertext_file) {
  FWorkLoad = FileSizeOf(ciphertext_file);
  RunJob([&] { FCodecObj->DecryptFile(plaintext_file, ciphertext_file); });
}

AnsiString TCodec::EncryptString(WideStringView plaintext) {
  return RunJob([&] { return FCodecObj->EncryptString(plaintext); });
}

WideString TCodec::DecryptString(AnsiStringView ciphertext) {
  FWorkLoad = static_cast<int64_t>(ciphertext.size());
  return RunJob([&] { return FCodecObj->DecryptString(ciphertext); });
}

AnsiString TCodec::EncryptAnsiString(AnsiStringView plaintext) {
  FWorkLoad = static_cast<int64_t>(plaintext.size());
  return RunJob([&] { return FCodecObj->EncryptAnsiString(plaintext); });
}

AnsiString TCodec::DecryptAnsiString(AnsiStringView ciphertext) {
  FWorkLoad = static_cast<int64_t>(ciphertext.size());
  return RunJob([&] { return FCodecObj->DecryptAnsiString(ciphertext); });
}
