// TSimpleHash: the hash engine. It feeds bytes block by block to a hasher
// made from its hash descriptor and keeps the digest in HashOutputValue.
// One user at a time.
#pragma once

#include <functional>
#include <memory>

#include "cipher_interfaces.h"

// Sender, bytes processed so far; returns whether to go on.
using TOnHashProgress = std::function<bool(void* sender, int64_t count)>;

class TSimpleHash {
 public:
  TSimpleHash();
  ~TSimpleHash();
  TSimpleHash(const TSimpleHash&) = delete;
  TSimpleHash& operator=(const TSimpleHash&) = delete;

  bool isHashing() const { return FHasher != nullptr; }
  const std::shared_ptr<IHashDsc>& GetHash() const { return FHashDsc; }
  void SetHash(std::shared_ptr<IHashDsc> hash) { FHashDsc = std::move(hash); }
  TMemoryStream& HashOutputValue() { return FOutputValue; }
  const TOnHashProgress& GetOnProgress() const { return FOnProgress; }
  void SetOnProgress(TOnHashProgress handler) { FOnProgress = std::move(handler); }

  // Raises "TSimpleHash.Begin_Hash - without undefined hash algorithm." when
  // no hash algorithm is set.
  void Begin_Hash();
  // Raises "TSimpleHash.UpdateMemory - hashing not started." when idle.
  void UpdateMemory(const void* data, int32_t length);
  // Writes the digest (emptied when aborted) and drops the hasher.
  void End_Hash();
  void Burn();
  // Rewinds the stream and hashes it to its end in pieces of 129 bytes.
  void HashStream(TStream& stream);
  void HashFile(const WideString& file_name);
  // The text's UTF-16LE code units, 2 bytes a character, no terminator.
  void HashString(WideStringView text);
  void HashAnsiString(AnsiStringView text);
  bool isUserAborted() const { return FisUserAborted; }
  void WriteHashOutputToStream(TStream& stream);
  void WriteHashOutputToMemory(void* destination);

 private:
  void* FSender;
  std::shared_ptr<IHashDsc> FHashDsc;
  std::unique_ptr<IHasher> FHasher;
  int32_t FInputBufferLen = 0;
  TMemoryStream FInputBuffer;
  TMemoryStream FOutputValue;
  TOnHashProgress FOnProgress;
  int64_t FCount = 0;
  bool FisUserAborted = false;
};
