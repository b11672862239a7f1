// The registry's parent and child chaining, choice lists and display names.
#include <algorithm>

#include "cryptographic_library.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/format.h"
#include "platform/rtl/sysutils.h"

namespace {

using TFeature = TAlgorithmicFeature;

// Depth beyond the limit, meaning "too deep".
constexpr int32_t kTooDeep = TCryptographicLibrary::kMaxChainDepth + 1;
// Bounds the upward walk in SetParentLibrary. The depth test that runs before it leaves the new
// parent with at most 9 ancestors, so the walk reaches the root well before 21 steps.
constexpr int32_t kMaxCircularityWalk = 21;

// Works on its own copy of the name. With both features set, the star comes before the "not
// implemented" text.
WideString Suffixes(WideString name, TAlgorithmicFeatureSet features) {
  if (features.Contains(TFeature::afStar)) name += u" *";
  if (features.Contains(TFeature::afNotImplementedYet)) name += u" (not implemented yet!)";
  return name;
}

// Without a replace-all flag only the first %d is filled: "X-%d" with 128 gives "X-128". Text
// without the mark comes back unchanged.
WideString ReplaceNumber(const WideString& text, int32_t number) {
  return StringReplace(text, u"%d", IntToStr(number), TReplaceFlag::None);
}

// Ignores case like the registry's lookups, so ids differing only in case count as one algorithm.
template <typename T>
bool HasId(const std::vector<std::shared_ptr<T>>& list, const WideString& id) {
  return std::any_of(list.begin(), list.end(), [&](const auto& a) { return AnsiSameText(a->ProgId(), id); });
}

template <typename T>
WideString DisplayNameOf(const std::shared_ptr<T>& algorithm) {
  return algorithm ? algorithm->DisplayName() : WideString();
}

}  // namespace

// Counts the links below this registry: 0 without children, 2 for a child that has a child of its
// own. The level argument stops the recursion at 10, where further children give 11, and the cap
// keeps that value from growing on the way back up.
int32_t TCryptographicLibrary::ChildDepth(int32_t level) const {
  if (FChildLibraries.empty()) return 0;
  if (level >= kMaxChainDepth) return kTooDeep;
  int32_t deepest = 0;
  for (const TCryptographicLibrary* child : FChildLibraries) deepest = std::max(deepest, child->ChildDepth(level + 1));
  return std::min(deepest + 1, kTooDeep);
}

void TCryptographicLibrary::LeaveParent() {
  if (FParentLibrary == nullptr) return;
  TCryptographicLibrary* old = FParentLibrary;
  // Both sides are unlinked before the notice, so the old parent's watchers no longer find this
  // registry's algorithms. The saved pointer is needed because the notice can no longer climb
  // there by itself.
  FParentLibrary = nullptr;
  std::erase(old->FChildLibraries, this);
  old->ProgIdsChanged(kNoticeStackLimit);
}

void TCryptographicLibrary::SetParentLibrary(TCryptographicLibrary* parent) {
  if (parent == FParentLibrary) return;
  if (parent != nullptr) {
    int32_t ancestors = 0;
    for (const TCryptographicLibrary* p = parent->FParentLibrary; p != nullptr && ancestors < kTooDeep; p = p->FParentLibrary) {
      ++ancestors;
    }
    // Longest chain, in links, that the joined tree would have through the new parent. With 2
    // ancestors above the parent, 1 level already below it and 3 levels below this registry, it is
    // max(1, 3 + 1) + 2 = 6. A result of 10 is still accepted.
    const int32_t depth = std::max(parent->ChildDepth(0), ChildDepth(0) + 1) + ancestors;
    if (depth > kMaxChainDepth) {
      throw Exception(Format(u"TCryptographicLibrarys cannot chain more than %d deep.", {kMaxChainDepth}));
    }
    int32_t steps = 0;
    // Starts at the parent itself, so a registry cannot become its own parent. Long rings fail the
    // depth test first: a parent 5 links below this registry gives max(0, 5 + 1) + 5 = 11.
    for (const TCryptographicLibrary* p = parent; p != nullptr && steps < kMaxCircularityWalk; p = p->FParentLibrary, ++steps) {
      if (p == this) throw Exception(u"Circular TCryptographicLibrary chaining is prohibited.");
    }
  }
  // Runs only after both checks, since it already changes links and notifies the old parent. With
  // a null parent the work ends here.
  LeaveParent();
  if (parent == nullptr) return;
  FParentLibrary = parent;
  if (std::find(parent->FChildLibraries.begin(), parent->FChildLibraries.end(), this) == parent->FChildLibraries.end()) {
    parent->FChildLibraries.push_back(this);
  }
  // Sent to the parent, not to this registry's own watchers: lookups go downwards, so only the
  // parent and those above it gain algorithms.
  parent->ProgIdsChanged(kNoticeStackLimit);
}

// The shared result list carries the ids taken so far through the recursion, so the first holder
// of an id wins: the custom cipher, then the registry's own list, then the children.
void TCryptographicLibrary::CollectStreamCiphers(std::vector<std::shared_ptr<IStreamCipher>>& into) const {
  if (!FCustomStreamCipher->ProgId().empty() && !HasId(into, FCustomStreamCipher->ProgId())) {
    into.push_back(FCustomCipherIntf);
  }
  for (const auto& c : FStreamCiphers) {
    if (!HasId(into, c->ProgId())) into.push_back(c);
  }
  for (const TCryptographicLibrary* child : FChildLibraries) child->CollectStreamCiphers(into);
}

void TCryptographicLibrary::CollectBlockCiphers(std::vector<std::shared_ptr<IBlockCipher>>& into) const {
  for (const auto& c : FBlockCiphers) {
    if (!HasId(into, c->ProgId())) into.push_back(c);
  }
  for (const TCryptographicLibrary* child : FChildLibraries) child->CollectBlockCiphers(into);
}

// Pairs each block adapter with each block cipher and lists other stream ciphers alone. One
// adapter, one plain stream cipher and seven block ciphers give 7 + 1 = 8 candidates before
// filtering.
std::vector<std::shared_ptr<ICipherChoice>> TCryptographicLibrary::GetCipherChoices() const {
  std::vector<std::shared_ptr<ICipherChoice>> result;
  if (FisDestroying) return result;
  std::vector<std::shared_ptr<IStreamCipher>> stream_ciphers;
  std::vector<std::shared_ptr<IBlockCipher>> block_ciphers;
  CollectStreamCiphers(stream_ciphers);
  CollectBlockCiphers(block_ciphers);
  auto add = [&](const std::shared_ptr<IStreamCipher>& stream, const std::shared_ptr<IBlockCipher>& block) {
    auto choice = std::make_shared<TCipherChoice>(stream, block);
    const WideString name = choice->GetChoiceParams().DisplayName;
    // Choices are told apart by their computed display name, compared exactly; the earlier one
    // stays.
    const bool taken = std::any_of(result.begin(), result.end(),
                                   [&](const auto& c) { return c->GetChoiceParams().DisplayName == name; });
    // Tests the parameterized cipher, whose features may differ from those of the stream cipher it
    // came from.
    if (!taken && !choice->ParamStreamCipher()->Features().Contains(TFeature::afForRunTimeOnly)) result.push_back(choice);
  };
  for (const auto& stream : stream_ciphers) {
    if (stream->Features().Contains(TFeature::afBlockAdapter)) {
      for (const auto& block : block_ciphers) add(stream, block);
    } else {
      add(stream, nullptr);
    }
  }
  return result;
}

namespace {

// An entry is dropped if its id, ignoring case, or its exact display name is already present.
// Run-time-only entries are not added, so they do not block a later entry with the same id.
template <typename T>
void CollectChoices(const std::vector<std::shared_ptr<T>>& list, std::vector<std::shared_ptr<T>>& into) {
  for (const auto& a : list) {
    const bool taken = std::any_of(into.begin(), into.end(), [&](const auto& b) {
      return AnsiSameText(b->ProgId(), a->ProgId()) || b->DisplayName() == a->DisplayName();
    });
    if (!taken && !a->Features().Contains(TFeature::afForRunTimeOnly)) into.push_back(a);
  }
}

}  // namespace

void TCryptographicLibrary::CollectChainChoices(std::vector<std::shared_ptr<IBlockChainingModel>>& into) const {
  CollectChoices(FChainModes, into);
  for (const TCryptographicLibrary* child : FChildLibraries) child->CollectChainChoices(into);
}

void TCryptographicLibrary::CollectHashChoices(std::vector<std::shared_ptr<IHashDsc>>& into) const {
  CollectChoices(FHashes, into);
  for (const TCryptographicLibrary* child : FChildLibraries) child->CollectHashChoices(into);
}

std::vector<std::shared_ptr<IBlockChainingModel>> TCryptographicLibrary::GetChainChoices() const {
  std::vector<std::shared_ptr<IBlockChainingModel>> result;
  // During destruction the list stays empty, so a watcher that rebuilds its choices on the last
  // notice gets none.
  if (!FisDestroying) CollectChainChoices(result);
  return result;
}

std::vector<std::shared_ptr<IHashDsc>> TCryptographicLibrary::GetHashChoices() const {
  std::vector<std::shared_ptr<IHashDsc>> result;
  if (!FisDestroying) CollectHashChoices(result);
  return result;
}

WideString TCryptographicLibrary::ComputeChainDisplayName(const IBlockChainingModel* mode) {
  return mode ? Suffixes(mode->DisplayName(), mode->Features()) : WideString();
}

WideString TCryptographicLibrary::ComputeHashDisplayName(const IHashDsc* hash) {
  // The block size in bits fills the %d of a hash name before the suffixes are added.
  return hash ? Suffixes(ReplaceNumber(hash->DisplayName(), hash->BlockBits()), hash->Features()) : WideString();
}

WideString TCryptographicLibrary::ComputeCipherDisplayName(const IStreamCipher* stream_cipher,
                                                           const IBlockCipher* block_cipher) {
  if (stream_cipher == nullptr) return {};
  WideString name = stream_cipher->DisplayName();
  // Without a block cipher to supply a number, the name keeps any %d and takes the stream cipher's
  // own suffixes.
  if (!stream_cipher->Features().Contains(TFeature::afBlockAdapter) || block_cipher == nullptr) {
    return Suffixes(name, stream_cipher->Features());
  }
  // The block cipher decides which size is shown. For a name "N-%d", a key size of 256 with
  // afDisplayNameOnKeySize gives "[N-256]"; without that feature the block size is used. A size of
  // 0 or less leaves the mark in place.
  const int32_t number = block_cipher->Features().Contains(TFeature::afDisplayNameOnKeySize) ? block_cipher->KeySize()
                                                                                             : block_cipher->BlockSize();
  if (number > 0) name = ReplaceNumber(name, number);
  WideString bracketed = u"[";
  // The suffixes come from the block cipher and sit inside the brackets, as in "[N-256 *]".
  return (bracketed += Suffixes(name, block_cipher->Features())) += u']';
}

// Gives the plain display name, without the number filled in or suffixes added here, and an empty
// string for an unknown id. The three methods below work alike.
WideString TCryptographicLibrary::GetStreamCipherDisplayNames(WideStringView id) const {
  return DisplayNameOf(StreamCipherIntfc(id));
}
WideString TCryptographicLibrary::GetBlockCipherDisplayNames(WideStringView id) const {
  return DisplayNameOf(BlockCipherIntfc(id));
}
WideString TCryptographicLibrary::GetChainModesDisplayNames(WideStringView id) const {
  return DisplayNameOf(BlockChainingModelIntfc(id));
}
WideString TCryptographicLibrary::GetHashDisplayNames(WideStringView id) const { return DisplayNameOf(HashIntfc(id)); }
