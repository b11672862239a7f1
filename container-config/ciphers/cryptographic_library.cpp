/*
 * Keeps ordered lists of algorithms and resolves an id to a shared object, searching the
 * registry's own list first and then its children depth first. The string views read those lists
 * live and the lookups go through the views, so a view and the list paired with it must describe
 * the same kind. Registrations, removals and changed custom cipher properties end in
 * ProgIdsChanged, which tells the watchers and then climbs to the parent. Destruction first raises
 * a flag that blanks the lookups, then sends notices and unlinks.
 */
#include "cryptographic_library.h"

#include <algorithm>

#include "aes.h"
#include "base64_converter.h"
#include "blowfish.h"
#include "cbc.h"
#include "cfb_8bit.h"
#include "des.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"
#include "sha1.h"
#include "stream_to_block.h"

namespace {

// The custom cipher's IStreamCipher face: identity from the custom cipher's
// properties, behaviour from the registry's handlers.
class TCustomStreamCipherObj : public IStreamCipher {
 public:
  // Holds references, so later property changes and newly assigned handlers take effect at once.
  // The object is handed out as a shared pointer but must not be used after its registry is gone.
  TCustomStreamCipherObj(TCustomStreamCipher& properties, TCryptographicLibrary& library)
      : FPrstnt(properties), FLib(library) {}
  WideString DisplayName() const override { return FPrstnt.DisplayName(); }
  WideString ProgId() const override { return FPrstnt.ProgId(); }
  TAlgorithmicFeatureSet Features() const override { return FPrstnt.Features(); }
  WideString DefinitionURL() const override { return {}; }
  WideString WikipediaReference() const override { return {}; }
  std::unique_ptr<TSymetricKey> GenerateKey(TStream& seed) override {
    // Calling an empty std::function would throw, so an unset handler yields null instead; the two
    // Start methods do the same.
    return FLib.OnCustomCipherGenerateKey ? FLib.OnCustomCipherGenerateKey(FLib, seed) : nullptr;
  }
  std::unique_ptr<TSymetricKey> LoadKeyFromStream(TStream&) override { return nullptr; }
  int32_t SeedByteSize() const override { return FPrstnt.SeedByteSize(); }
  // Null makes TCipherChoice fall back to this cipher itself.
  std::shared_ptr<IStreamCipher> Parameterize(IBlockCipherSelector*) override { return nullptr; }
  std::unique_ptr<IStreamEncryptor> Start_Encrypt(TSymetricKey& key, TStream& ciphertext) override {
    return FLib.OnCustomCipherStart_Encrypt ? FLib.OnCustomCipherStart_Encrypt(FLib, key, ciphertext) : nullptr;
  }
  std::unique_ptr<IStreamDecryptor> Start_Decrypt(TSymetricKey& key, TStream& plaintext) override {
    return FLib.OnCustomCipherStart_Decrypt ? FLib.OnCustomCipherStart_Decrypt(FLib, key, plaintext) : nullptr;
  }

 private:
  TCustomStreamCipher& FPrstnt;
  TCryptographicLibrary& FLib;
};

}  // namespace

// The id view and the name view of one kind share a list, so their counts agree; the default
// branch serves both hash views. The size is read on each call, so a view needs no refresh after a
// registration.
int32_t TCryptLibStrings::Count() const {
  switch (FReference) {
    case TCryptoLibStringRef::cStreamId:
    case TCryptoLibStringRef::sStreamName: return static_cast<int32_t>(FLib.FStreamCiphers.size());
    case TCryptoLibStringRef::cBlockId:
    case TCryptoLibStringRef::cBlockName: return static_cast<int32_t>(FLib.FBlockCiphers.size());
    case TCryptoLibStringRef::cChainId:
    case TCryptoLibStringRef::cChainName: return static_cast<int32_t>(FLib.FChainModes.size());
    default: return static_cast<int32_t>(FLib.FHashes.size());
  }
}

WideString TCryptLibStrings::Strings(int32_t index) const {
  if (index < 0 || index >= Count()) throw EListError(Format(SListIndexError, {index}));
  const ICryptoGraphicAlgorithm* a = nullptr;
  bool by_id = true;
  switch (FReference) {
    // Each name case only clears by_id and then falls into the id case, which picks the list. With
    // sStreamName and index 1 the result is the display name of FStreamCiphers[1].
    case TCryptoLibStringRef::sStreamName: by_id = false; [[fallthrough]];
    case TCryptoLibStringRef::cStreamId: a = FLib.FStreamCiphers[index].get(); break;
    case TCryptoLibStringRef::cBlockName: by_id = false; [[fallthrough]];
    case TCryptoLibStringRef::cBlockId: a = FLib.FBlockCiphers[index].get(); break;
    case TCryptoLibStringRef::cChainName: by_id = false; [[fallthrough]];
    case TCryptoLibStringRef::cChainId: a = FLib.FChainModes[index].get(); break;
    case TCryptoLibStringRef::cHashName: by_id = false; [[fallthrough]];
    case TCryptoLibStringRef::cHashId: a = FLib.FHashes[index].get(); break;
  }
  return by_id ? a->ProgId() : a->DisplayName();
}

// Returns the first match, or -1. It compares ids or display names depending on the view's
// reference.
int32_t TCryptLibStrings::IndexOf(WideStringView text) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (AnsiSameText(Strings(i), text)) return i;
  }
  return -1;
}

void TCustomStreamCipher::SetDisplayName(const WideString& value) {
  if (value == FDisplayName) return;
  // The field is stored before the notice so that a watcher reading it back sees the new value.
  // The early return above keeps an unchanged value from causing a notice; the other setters
  // follow the same pattern.
  FDisplayName = value;
  FLib.ProgIdsChanged(TCryptographicLibrary::kNoticeStackLimit);
}

void TCustomStreamCipher::SetProgId(const WideString& value) {
  if (value == FProgId) return;
  FProgId = value;
  FLib.ProgIdsChanged(TCryptographicLibrary::kNoticeStackLimit);
}

void TCustomStreamCipher::SetFeatures(TAlgorithmicFeatureSet value) {
  if (value == FFeatures) return;
  FFeatures = value;
  FLib.ProgIdsChanged(TCryptographicLibrary::kNoticeStackLimit);
}

void TCustomStreamCipher::SetSeedByteSize(int32_t value) {
  if (value == FSeedByteSize) return;
  FSeedByteSize = value;
  FLib.ProgIdsChanged(TCryptographicLibrary::kNoticeStackLimit);
}

// FisBlockCipher tests the member because the parameter has already been moved from. This relies
// on FBlockCipher being declared before FisBlockCipher, since members are initialised in
// declaration order. The stream cipher must not be null, as the body dereferences it.
TCipherChoice::TCipherChoice(std::shared_ptr<IStreamCipher> stream_cipher, std::shared_ptr<IBlockCipher> block_cipher)
    : FBlockCipher(std::move(block_cipher)), FStreamCipher(std::move(stream_cipher)), FisBlockCipher(FBlockCipher != nullptr) {
  // Done in the body, when FBlockCipher is already set, so GetBlockCipher can answer if the cipher
  // asks its selector during the call.
  FParamStreamCipher = FStreamCipher->Parameterize(this);
  if (!FParamStreamCipher) FParamStreamCipher = FStreamCipher;
  FDisplayName = TCryptographicLibrary::ComputeCipherDisplayName(FParamStreamCipher.get(), FBlockCipher.get());
}

// The id comes from the stream cipher as passed in, while the display name was computed from the
// parameterized one.
ICipherChoice::TChoiceParams TCipherChoice::GetChoiceParams() const {
  return {FDisplayName, FisBlockCipher, FStreamCipher ? FStreamCipher->ProgId() : WideString(),
          FBlockCipher ? FBlockCipher->ProgId() : WideString()};
}

TCryptographicLibrary::TCryptographicLibrary() {
  for (size_t i = 0; i < FViews.size(); ++i) {
    // The slot number is the enum value, which Strings() uses as its index; a new enum value needs
    // a larger FViews.
    FViews[i] = std::make_unique<TCryptLibStrings>(static_cast<TCryptoLibStringRef>(i), *this);
  }
  FCustomStreamCipher = std::make_unique<TCustomStreamCipher>(*this);
  // Needs the property object from the step above, because the adapter binds a reference to it.
  FCustomCipherIntf = std::make_shared<TCustomStreamCipherObj>(*FCustomStreamCipher, *this);
  // The standard algorithms, appended without notices. Those the system
  // never asks for beyond these (RSA, XXTEA, Twofish, the SHA-2 family, MD5,
  // ECB, CFB, OFB, CTR, PCBC) are not provided.
  FStreamCiphers = {std::make_shared<TStreamToBlock_Adapter>(), std::make_shared<TBase64Converter>()};
  // The order here is the order of the views and of the choice lists.
  FBlockCiphers = {std::make_shared<TAES>(128), std::make_shared<TAES>(192), std::make_shared<TAES>(256),
                   std::make_shared<TDES>(),    std::make_shared<T3DES>(),    std::make_shared<T3DES_KO1>(),
                   std::make_shared<TBlowFish>()};
  FHashes = {std::make_shared<TSHA1>()};
  FChainModes = {std::make_shared<TCBC>(), std::make_shared<TCFB_8Bit>()};
}

TCryptographicLibrary::~TCryptographicLibrary() {
  // Must come first: watchers called by the next step then get empty lookups and choice lists from
  // this registry.
  FisDestroying = true;
  ProgIdsChanged(kNoticeStackLimit);
  LeaveParent();
  // Clears each child's back pointer, or its next notice would climb into a destroyed parent.
  for (TCryptographicLibrary* child : FChildLibraries) child->FParentLibrary = nullptr;
  FChildLibraries.clear();
  // Iterates over a copy because a listener may remove itself from the list during the call.
  const auto listeners = FFreeNotifies;
  for (auto* listener : listeners) listener->CryptographicLibraryFreed(*this);
}

// Takes the list as a pointer to member so that the same kind can be searched in each child. The
// index found through the view is used directly on the list, so the two arguments must match. A
// registry being destroyed is skipped, and the first hit wins.
template <typename T>
std::shared_ptr<T> TCryptographicLibrary::Lookup(const std::vector<std::shared_ptr<T>> TCryptographicLibrary::*list,
                                                 TCryptoLibStringRef view, WideStringView id) const {
  if (FisDestroying) return nullptr;
  const int32_t index = Strings(view).IndexOf(id);
  if (index >= 0) return (this->*list)[static_cast<size_t>(index)];
  for (const TCryptographicLibrary* child : FChildLibraries) {
    if (auto found = child->Lookup(list, view, id)) return found;
  }
  return nullptr;
}

std::shared_ptr<IStreamCipher> TCryptographicLibrary::StreamCipherIntfc(WideStringView id) const {
  if (FisDestroying) return nullptr;
  // An empty id means the custom cipher is not offered. It is tested before the list, so it hides
  // a registered cipher with the same id.
  if (!FCustomStreamCipher->ProgId().empty() && FCustomStreamCipher->ProgId() == id) return FCustomCipherIntf;
  return Lookup(&TCryptographicLibrary::FStreamCiphers, TCryptoLibStringRef::cStreamId, id);
}

std::shared_ptr<IBlockCipher> TCryptographicLibrary::BlockCipherIntfc(WideStringView id) const {
  return Lookup(&TCryptographicLibrary::FBlockCiphers, TCryptoLibStringRef::cBlockId, id);
}

std::shared_ptr<IBlockChainingModel> TCryptographicLibrary::BlockChainingModelIntfc(WideStringView id) const {
  return Lookup(&TCryptographicLibrary::FChainModes, TCryptoLibStringRef::cChainId, id);
}

std::shared_ptr<IHashDsc> TCryptographicLibrary::HashIntfc(WideStringView id) const {
  return Lookup(&TCryptographicLibrary::FHashes, TCryptoLibStringRef::cHashId, id);
}

template <typename T>
void TCryptographicLibrary::Register(std::vector<std::shared_ptr<T>>& list, std::shared_ptr<T> algorithm) {
  if (!algorithm || std::find(list.begin(), list.end(), algorithm) != list.end()) return;
  // Read before the object is moved into the list. A replacement goes to the end, not into the old
  // slot: if only the first of seven entries has this id, the new object lands at index 6.
  const WideString id = algorithm->ProgId();
  std::erase_if(list, [&](const auto& a) { return AnsiSameText(a->ProgId(), id); });
  list.push_back(std::move(algorithm));
  ProgIdsChanged(kNoticeStackLimit);
}

// Removes by object identity, so a different object with the same id stays. The notice goes out
// even when nothing was removed.
template <typename T>
void TCryptographicLibrary::Deregister(std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& algorithm) {
  std::erase(list, algorithm);
  ProgIdsChanged(kNoticeStackLimit);
}

void TCryptographicLibrary::RegisterStreamCipher(std::shared_ptr<IStreamCipher> c) { Register(FStreamCiphers, std::move(c)); }
void TCryptographicLibrary::RegisterBlockCipher(std::shared_ptr<IBlockCipher> c) { Register(FBlockCiphers, std::move(c)); }
void TCryptographicLibrary::RegisterBlockChainingModel(std::shared_ptr<IBlockChainingModel> m) {
  Register(FChainModes, std::move(m));
}
void TCryptographicLibrary::RegisterHash(std::shared_ptr<IHashDsc> h) { Register(FHashes, std::move(h)); }
void TCryptographicLibrary::DeregisterStreamCipher(const std::shared_ptr<IStreamCipher>& c) { Deregister(FStreamCiphers, c); }
void TCryptographicLibrary::DeregisterBlockCipher(const std::shared_ptr<IBlockCipher>& c) { Deregister(FBlockCiphers, c); }
void TCryptographicLibrary::DeregisterBlockChainingModel(const std::shared_ptr<IBlockChainingModel>& m) {
  Deregister(FChainModes, m);
}
void TCryptographicLibrary::DeregisterHash(const std::shared_ptr<IHashDsc>& h) { Deregister(FHashes, h); }

// Ignores null and repeats, so a watcher is told once per notice and a single DegisterWatcher call
// removes it.
void TCryptographicLibrary::RegisterWatcher(ICryptographicLibraryWatcher* watcher) {
  if (watcher != nullptr && std::find(FWatchers.begin(), FWatchers.end(), watcher) == FWatchers.end()) {
    FWatchers.push_back(watcher);
  }
}

void TCryptographicLibrary::DegisterWatcher(ICryptographicLibraryWatcher* watcher) { std::erase(FWatchers, watcher); }

void TCryptographicLibrary::AddFreeNotification(ICryptographicLibraryFreeNotification* listener) {
  if (listener != nullptr && std::find(FFreeNotifies.begin(), FFreeNotifies.end(), listener) == FFreeNotifies.end()) {
    FFreeNotifies.push_back(listener);
  }
}

void TCryptographicLibrary::RemoveFreeNotification(ICryptographicLibraryFreeNotification* listener) {
  std::erase(FFreeNotifies, listener);
}

void TCryptographicLibrary::ProgIdsChanged(int32_t stack_limit) {
  if (stack_limit <= 0) return;
  const auto watchers = FWatchers;  // a notice may change the list
  // Since the loop runs over the copy, a watcher removed during the round is still called and must
  // stay alive until the round ends; one added meanwhile waits for the next notice.
  for (auto* watcher : watchers) watcher->ProgIdsChanged();
  // Starting from 100, the parent gets 99 and its parent 98, so the climb is bounded.
  if (FParentLibrary != nullptr) FParentLibrary->ProgIdsChanged(stack_limit - 1);
}

const TCryptLibStrings& TCryptographicLibrary::Strings(TCryptoLibStringRef reference) const {
  return *FViews[static_cast<size_t>(reference)];
}
