/*
 * Implements a stream over a byte vector and one position that reading, writing, seeking and
 * copying share. The position is independent of the size and may lie past the end, after a seek or
 * a shrink. Reads there give nothing, while a write first grows the vector up to it.
 */
#include "platform/com/istream.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

class TMemoryIStream final : public IStream {
 public:
  HRESULT QueryInterface(const TGUID& iid, std::shared_ptr<IUnknown>& object) override {
    return AnswerInterfaces<IStream>(*this, iid, object);
  }

  HRESULT Read(void* buffer, uint32_t count, uint32_t* read) override {
    std::lock_guard guard(FLock);
    // The comparison keeps the unsigned subtraction from wrapping when the position is past the
    // end. With 10 bytes and position 8, a read of 5 moves 2 and still returns S_OK, so callers
    // must look at the count.
    const uint64_t available = FPosition < FData.size() ? FData.size() - FPosition : 0;
    const uint32_t moved = static_cast<uint32_t>(std::min<uint64_t>(count, available));
    if (moved > 0) std::memcpy(buffer, FData.data() + FPosition, moved);
    FPosition += moved;
    if (read != nullptr) *read = moved;
    return S_OK;
  }

  HRESULT Write(const void* buffer, uint32_t count, uint32_t* written) override {
    std::lock_guard guard(FLock);
    // Growing also fills a gap with zeros: 2 bytes written at position 10 of a 4-byte stream make
    // it 12 long, with bytes 4 to 9 zero.
    if (FPosition + count > FData.size()) FData.resize(FPosition + count);
    if (count > 0) std::memcpy(FData.data() + FPosition, buffer, count);
    FPosition += count;
    if (written != nullptr) *written = count;
    return S_OK;
  }

  HRESULT Seek(int64_t move, uint32_t origin, uint64_t* new_position) override {
    std::lock_guard guard(FLock);
    int64_t base = 0;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<int64_t>(FPosition); break;
      case STREAM_SEEK_END: base = static_cast<int64_t>(FData.size()); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    // Signed arithmetic makes a target before the start visible as a negative number. A refused
    // seek leaves the position as it was; with 10 bytes, -3 from the end gives 7.
    if (base + move < 0) return STG_E_SEEKERROR;
    FPosition = static_cast<uint64_t>(base + move);
    if (new_position != nullptr) *new_position = FPosition;
    return S_OK;
  }

  HRESULT SetSize(uint64_t new_size) override {
    std::lock_guard guard(FLock);
    // Added bytes are zero. The position stays put, even when the new end falls before it.
    FData.resize(new_size);
    return S_OK;
  }

  HRESULT CopyTo(IStream* target, uint64_t count, uint64_t* read, uint64_t* written) override {
    std::vector<uint8_t> bytes;
    {
      std::lock_guard guard(FLock);
      const uint64_t available = FPosition < FData.size() ? FData.size() - FPosition : 0;
      // Write takes a 32-bit count, so one call copies at most UINT32_MAX bytes.
      const uint64_t moved = std::min<uint64_t>({count, available, UINT32_MAX});
      bytes.assign(FData.begin() + FPosition, FData.begin() + FPosition + moved);
      FPosition += moved;
    }
    uint32_t put = 0;
    // Runs after the lock is released: the mutex is not recursive, so a copy into this same stream
    // would otherwise lock it twice. The source position has already advanced by the full amount,
    // whatever the target accepts.
    const HRESULT result = target->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &put);
    if (read != nullptr) *read = bytes.size();
    if (written != nullptr) *written = put;
    return result;
  }

  HRESULT Commit(uint32_t) override { return S_OK; }
  HRESULT Revert() override { return S_OK; }
  HRESULT LockRegion(uint64_t, uint64_t, uint32_t) override { return STG_E_INVALIDFUNCTION; }
  HRESULT UnlockRegion(uint64_t, uint64_t, uint32_t) override { return STG_E_INVALIDFUNCTION; }

  HRESULT Stat(STATSTG* stat, uint32_t) override {
    std::lock_guard guard(FLock);
    stat->Name.clear();
    stat->Type = STGTY_STREAM;
    stat->Size = FData.size();
    return S_OK;
  }

  HRESULT Clone(std::shared_ptr<IStream>& stream) override {
    stream.reset();
    return E_NOTIMPL;
  }

 private:
  std::mutex FLock;
  std::vector<uint8_t> FData;  // guarded by FLock
  uint64_t FPosition = 0;      // guarded by FLock
};

}  // namespace

HRESULT CreateStreamOnHGlobal(std::shared_ptr<IStream>& stream) {
  stream = std::make_shared<TMemoryIStream>();
  return S_OK;
}
