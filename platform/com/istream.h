// The system's stream interface (IStream) and streams on global memory
// (CreateStreamOnHGlobal): a growable block of memory with a position.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/com/com_interfaces.h"
#include "platform/rtl/types.h"

inline constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
inline constexpr HRESULT STG_E_SEEKERROR = static_cast<HRESULT>(0x80030019u);

// Seek origins.
inline constexpr uint32_t STREAM_SEEK_SET = 0;
inline constexpr uint32_t STREAM_SEEK_CUR = 1;
inline constexpr uint32_t STREAM_SEEK_END = 2;

inline constexpr uint32_t STGTY_STREAM = 2;

// What Stat reports (the parts a stream on memory knows).
struct STATSTG {
  WideString Name;
  uint32_t Type = 0;
  uint64_t Size = 0;
};

// {0000000C-0000-0000-C000-000000000046}
inline constexpr TGUID IID_IStream{0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IStream : public virtual IUnknown {
 public:
  static constexpr TGUID IID = IID_IStream;

  // The count out values may be null.
  virtual HRESULT Read(void* buffer, uint32_t count, uint32_t* read) = 0;
  virtual HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) = 0;
  virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t* new_position) = 0;
  virtual HRESULT SetSize(uint64_t new_size) = 0;
  virtual HRESULT CopyTo(IStream* target, uint64_t count, uint64_t* read, uint64_t* written) = 0;
  virtual HRESULT Commit(uint32_t flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(uint64_t offset, uint64_t count, uint32_t lock_type) = 0;
  virtual HRESULT UnlockRegion(uint64_t offset, uint64_t count, uint32_t lock_type) = 0;
  virtual HRESULT Stat(STATSTG* stat, uint32_t flags) = 0;
  virtual HRESULT Clone(std::shared_ptr<IStream>& stream) = 0;
};

// A new empty stream on growable memory, position 0. The memory goes with
// the stream's last reference. Reads past the end give fewer bytes; a seek
// before the start fails with STG_E_SEEKERROR; region locks are refused
// (STG_E_INVALIDFUNCTION); Clone is E_NOTIMPL.
// Thread safety: each call takes the stream's lock.
HRESULT CreateStreamOnHGlobal(std::shared_ptr<IStream>& stream);
