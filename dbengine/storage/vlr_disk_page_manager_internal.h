// What the parts of TVLRDiskPageManager share: the block that holds
// enciphered copies of pages, and the file name its messages show.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbengine/foundation/vlr_memory_manager.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"

namespace vlr {

// A block of the memory manager for enciphered bytes of data that must stay
// plain where it is, wiped before it goes back.
class TCipherBlock {
 public:
  explicit TCipherBlock(int64_t size)
      : FData(static_cast<uint8_t*>(MemoryManager()->GetMem(size))), FSize(static_cast<size_t>(size)) {}
  ~TCipherBlock() {
    SecureZero(FData, FSize);
    MemoryManager()->FreeAndNilMem(FData);
  }
  TCipherBlock(const TCipherBlock&) = delete;
  TCipherBlock& operator=(const TCipherBlock&) = delete;
  uint8_t* Data() const { return FData; }

 private:
  uint8_t* FData;
  size_t FSize;
};

// A file's name in messages: its ANSI name followed by its Unicode one.
inline WideString JoinNames(const AnsiString& name, const WideString& name_unicode) {
  return AnsiToWide(name) + name_unicode;
}

}  // namespace vlr
