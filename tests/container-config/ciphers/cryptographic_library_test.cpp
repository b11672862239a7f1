/*
 * Tests the registry that finds ciphers, chain modes and hashes by id, and the notices it sends
 * when its contents change. A new registry already holds the native algorithms; tests replace,
 * remove or hide them and count the notices. Registries can be linked: a parent also answers from
 * its children, and changes in a child reach the parent's watchers. Links and watchers are plain
 * pointers, so the tests also cover what destruction does to them and which links are refused.
 */
#include "container-config/ciphers/cryptographic_library.h"

#include <gtest/gtest.h>

#include "container-config/ciphers/blowfish.h"
#include "container-config/ciphers/stream_to_block.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/text.h"
#include "test_support.h"

namespace {

struct CountingWatcher : ICryptographicLibraryWatcher {
  int notices = 0;
  void ProgIdsChanged() override { ++notices; }
};

// Keeps the address for comparison alone: the registry is being destroyed during the call, so
// freed must not be dereferenced later.
struct FreeListener : ICryptographicLibraryFreeNotification {
  TCryptographicLibrary* freed = nullptr;
  void CryptographicLibraryFreed(TCryptographicLibrary& library) override { freed = &library; }
};

TEST(CryptographicLibraryTest, LookupsIgnoreCase) {
  TCryptographicLibrary library;
  auto aes = library.BlockCipherIntfc(u"NATIVE.AES-128");
  // Stops the test here, because the next line dereferences the result. An unknown id gives null,
  // not an exception.
  ASSERT_NE(aes, nullptr);
  EXPECT_EQ(aes->ProgId(), u"native.AES-128");
  EXPECT_EQ(library.BlockCipherIntfc(u"native.AES-512"), nullptr);
  for (const char16_t* id : {u"native.AES-192", u"native.AES-256", u"native.DES", u"native.3DES.2", u"native.3DES.1",
                             u"native.Blowfish"}) {
    EXPECT_NE(library.BlockCipherIntfc(id), nullptr) << U8(id);
  }
  EXPECT_NE(library.StreamCipherIntfc(u"native.streamtoblock"), nullptr);
  EXPECT_NE(library.StreamCipherIntfc(u"native.base64"), nullptr);
  EXPECT_NE(library.BlockChainingModelIntfc(u"native.cbc"), nullptr);
  EXPECT_NE(library.BlockChainingModelIntfc(u"native.CFB-8bit"), nullptr);
  EXPECT_NE(library.HashIntfc(u"native.hash.sha-1"), nullptr);
  EXPECT_EQ(library.GetBlockCipherDisplayNames(u"native.3DES.2"), u"3DES (Keying option 2)");
  EXPECT_EQ(library.GetHashDisplayNames(u"nothing"), u"");
  const TCryptLibStrings& ids = library.Strings(TCryptoLibStringRef::cBlockId);
  // Three AES sizes, DES, two 3DES variants and Blowfish make 7. The id and name lists run in
  // parallel, so index 6 is Blowfish in both.
  EXPECT_EQ(ids.Count(), 7);
  EXPECT_EQ(ids.Strings(6), u"native.Blowfish");
  EXPECT_EQ(library.Strings(TCryptoLibStringRef::cBlockName).Strings(6), u"Blowfish");
}

TEST(CryptographicLibraryTest, RegisteringReplacesBySameIdAndNotifiesOnce) {
  CountingWatcher watcher;  // outlives the registry, which tells it when destroyed
  TCryptographicLibrary library;
  library.RegisterWatcher(&watcher);
  // Another object with the id of the native Blowfish: it takes that one's place, so the count
  // stays at 7 and a single notice is sent.
  auto replacement = std::make_shared<TBlowFish>();
  library.RegisterBlockCipher(replacement);
  EXPECT_EQ(watcher.notices, 1);
  EXPECT_EQ(library.BlockCiphers().back(), replacement);
  EXPECT_EQ(library.BlockCiphers().size(), 7u);
  EXPECT_EQ(library.BlockCipherIntfc(u"native.Blowfish"), replacement);
  // Registering the object that is already there changes nothing and is not announced.
  library.RegisterBlockCipher(replacement);
  EXPECT_EQ(watcher.notices, 1);
  library.DeregisterBlockCipher(replacement);
  EXPECT_EQ(watcher.notices, 2);
  // Removing the replacement does not bring back the cipher it displaced.
  EXPECT_EQ(library.BlockCipherIntfc(u"native.Blowfish"), nullptr);
  library.DegisterWatcher(&watcher);
  library.RegisterBlockCipher(replacement);
  EXPECT_EQ(watcher.notices, 2);
}

TEST(CryptographicLibraryTest, CustomCipherHidesTheAdapterOnlyWithTheExactId) {
  CountingWatcher watcher;  // outlives the registry, which tells it when destroyed
  TCryptographicLibrary library;
  library.RegisterWatcher(&watcher);
  library.CustomCipher().SetProgId(u"native.StreamToBlock");
  EXPECT_EQ(watcher.notices, 1);
  // Setting the same id again is no change, so no second notice goes out.
  library.CustomCipher().SetProgId(u"native.StreamToBlock");
  EXPECT_EQ(watcher.notices, 1);
  EXPECT_EQ(dynamic_cast<TStreamToBlock_Adapter*>(library.StreamCipherIntfc(u"native.StreamToBlock").get()), nullptr);
  // Lookups ignore case but hiding does not. With this spelling the adapter stays in the registry
  // and is what the lookup returns.
  library.CustomCipher().SetProgId(u"NATIVE.StreamToBlock");
  EXPECT_NE(dynamic_cast<TStreamToBlock_Adapter*>(library.StreamCipherIntfc(u"native.StreamToBlock").get()), nullptr);
}

TEST(CryptographicLibraryTest, CustomCipherBehavesByTheHandlers) {
  TCryptographicLibrary library;
  library.CustomCipher().SetProgId(u"custom");
  library.CustomCipher().SetDisplayName(u"Custom");
  library.CustomCipher().SetSeedByteSize(4);
  auto custom = library.StreamCipherIntfc(u"custom");
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->DisplayName(), u"Custom");
  EXPECT_EQ(custom->SeedByteSize(), 4);
  TMemoryStream seed;
  // Without a handler there is no key, and the caller gets null.
  EXPECT_EQ(custom->GenerateKey(seed), nullptr);
  bool called = false;
  // Set after custom was fetched and still called, so the cipher looks up its handlers in the
  // registry at the time of the call.
  library.OnCustomCipherGenerateKey = [&](TCryptographicLibrary& lib, TStream&) -> std::unique_ptr<TSymetricKey> {
    EXPECT_EQ(&lib, &library);
    called = true;
    return nullptr;
  };
  custom->GenerateKey(seed);
  EXPECT_TRUE(called);
}

TEST(CryptographicLibraryTest, ChildRegistriesAnswerLookupsAndParentsHearNotices) {
  CountingWatcher parent_watcher;
  TCryptographicLibrary parent, child;
  parent.RegisterWatcher(&parent_watcher);
  // With its own Blowfish gone, the parent can answer for this id just through the child.
  parent.DeregisterBlockCipher(parent.BlockCipherIntfc(u"native.Blowfish"));
  const int before = parent_watcher.notices;
  child.SetParentLibrary(&parent);
  EXPECT_EQ(parent_watcher.notices, before + 1);
  EXPECT_EQ(parent.BlockCipherIntfc(u"native.Blowfish"), child.BlockCipherIntfc(u"native.Blowfish"));
  child.RegisterHash(child.HashIntfc(u"native.hash.SHA-1"));  // same object: nothing
  // Even a null argument sends a notice. It is the one that takes the count to before + 2, having
  // travelled from the child to the parent's watcher.
  child.DeregisterHash(nullptr);
  EXPECT_EQ(parent_watcher.notices, before + 2);
  child.SetParentLibrary(nullptr);
  EXPECT_EQ(parent.BlockCipherIntfc(u"native.Blowfish"), nullptr);
}

TEST(CryptographicLibraryTest, CircularAndTooDeepChainsAreRefused) {
  TCryptographicLibrary a, b;
  b.SetParentLibrary(&a);
  EXPECT_EQ(Message([&] { a.SetParentLibrary(&b); }), "Circular TCryptographicLibrary chaining is prohibited.");
  // A refused link leaves the registry without a parent, not half attached.
  EXPECT_EQ(a.ParentLibrary(), nullptr);
  EXPECT_EQ(Message([&] { a.SetParentLibrary(&a); }), "Circular TCryptographicLibrary chaining is prohibited.");

  // Held by pointer, so the registries keep their addresses while the vector grows.
  std::vector<std::unique_ptr<TCryptographicLibrary>> chain;
  chain.push_back(std::make_unique<TCryptographicLibrary>());
  // Ten links join eleven registries, the deepest chain allowed; the twelfth registry below would
  // need an eleventh link.
  for (int link = 1; link <= 10; ++link) {
    chain.push_back(std::make_unique<TCryptographicLibrary>());
    chain.back()->SetParentLibrary(chain[chain.size() - 2].get());
  }
  chain.push_back(std::make_unique<TCryptographicLibrary>());
  EXPECT_EQ(Message([&] { chain.back()->SetParentLibrary(chain[chain.size() - 2].get()); }),
            "TCryptographicLibrarys cannot chain more than 10 deep.");
  EXPECT_EQ(chain.back()->ParentLibrary(), nullptr);
  // Children count too: a registry with a child cannot join the tenth link.
  TCryptographicLibrary with_child, its_child;
  its_child.SetParentLibrary(&with_child);
  // chain[9] has 9 links above it. Joining makes 10 and the child 11, one too many; under chain[8]
  // the child ends at 10, which is accepted.
  EXPECT_THROW(with_child.SetParentLibrary(chain[9].get()), Exception);
  EXPECT_NO_THROW(with_child.SetParentLibrary(chain[8].get()));
}

TEST(CryptographicLibraryTest, DestructionUnlinksAndTellsListeners) {
  auto parent = std::make_unique<TCryptographicLibrary>();
  auto child = std::make_unique<TCryptographicLibrary>();
  child->SetParentLibrary(parent.get());
  FreeListener listener;
  parent->AddFreeNotification(&listener);
  // Saved beforehand because parent is null after the reset; it serves for comparison only.
  TCryptographicLibrary* address = parent.get();
  parent.reset();
  EXPECT_EQ(listener.freed, address);
  EXPECT_EQ(child->ParentLibrary(), nullptr);

  TCryptographicLibrary new_parent;
  {
    TCryptographicLibrary short_lived;
    // The other direction: here the child dies first and must remove itself from the parent's
    // list.
    short_lived.SetParentLibrary(&new_parent);
  }
  // The short-lived child had an AES-128 of its own, so with the parent's removed, a link left
  // behind would still be followed on lookup.
  new_parent.DeregisterBlockCipher(new_parent.BlockCipherIntfc(u"native.AES-128"));
  EXPECT_EQ(new_parent.BlockCipherIntfc(u"native.AES-128"), nullptr);  // the child is gone
}

TEST(CryptographicLibraryTest, ChoiceListsAndDisplayNames) {
  TCryptographicLibrary library;
  std::vector<std::string> names;
  for (const auto& choice : library.GetCipherChoices()) names.push_back(U8(choice->GetChoiceParams().DisplayName));
  // Block ciphers appear in brackets, already combined with the adapter. The adapter itself is not
  // offered as a choice; Base64 is, being a stream cipher in its own right.
  EXPECT_EQ(names, (std::vector<std::string>{"[AES-128]", "[AES-192]", "[AES-256 *]", "[DES]",
                                             "[3DES (Keying option 2)]", "[3DES (Keying option 1)]", "[Blowfish]",
                                             "Base64"}));
  const auto params = library.GetCipherChoices().front()->GetChoiceParams();
  EXPECT_TRUE(params.isBlockCipher);
  // A block cipher choice carries two ids, and a codec needs both: the adapter as stream cipher
  // and the block cipher behind it.
  EXPECT_EQ(params.StreamCipherId, u"native.StreamToBlock");
  EXPECT_EQ(params.BlockCipherId, u"native.AES-128");
  ASSERT_EQ(library.GetChainChoices().size(), 2u);
  // TCBC's own display name is plain CBC; the star is added when the name for the list is
  // composed.
  EXPECT_EQ(TCryptographicLibrary::ComputeChainDisplayName(library.GetChainChoices()[0].get()), u"CBC *");
  EXPECT_EQ(TCryptographicLibrary::ComputeChainDisplayName(nullptr), u"");
  EXPECT_EQ(TCryptographicLibrary::ComputeHashDisplayName(library.GetHashChoices().at(0).get()), u"SHA-1");
  // The registered adapter is not bound to a block cipher, so the generic name appears although
  // AES-128 is passed alongside.
  EXPECT_EQ(TCryptographicLibrary::ComputeCipherDisplayName(library.StreamCipherIntfc(u"native.StreamToBlock").get(),
                                                            library.BlockCipherIntfc(u"native.AES-128").get()),
            u"[Block mode]");  // the unparameterized prototype
}

}  // namespace
