// The platform's stream classes: an abstract stream with 64-bit position and
// size, a memory stream and a file stream.
#pragma once

#include <cstdint>
#include <vector>

#include "types.h"

enum class TSeekOrigin : uint8_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
 public:
  virtual ~TStream() = default;

  // Move up to count bytes; return how many moved (0 at the end).
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // Returns the new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t GetSize();
  virtual void SetSize(int64_t new_size);

  int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

  // Move exactly count bytes or raise EReadError / EWriteError.
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  // Copies count bytes from source's position; count 0 copies the whole of
  // source from its start. Returns the bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over a growable block of memory. Capacity grows in steps of
// 8,192 bytes; bytes uncovered by growing are zero.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return FSize; }
  void SetSize(int64_t new_size) override;

  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  // Size and position, readable through a const stream.
  int64_t Size() const { return FSize; }
  int64_t Position() const { return FPosition; }
  void Clear();
  void LoadFromStream(TStream& source);
  void SaveToStream(TStream& target);
  void LoadFromFile(const WideString& file_name);
  void SaveToFile(const WideString& file_name);
  // Zero the memory when the stream is cleared or destroyed (it held a secret).
  void SetWipeOnFree(bool wipe) { FWipe = wipe; }

 private:
  void SetCapacity(int64_t capacity);

  std::vector<uint8_t> FData;  // size() is the capacity
  int64_t FSize = 0;
  int64_t FPosition = 0;
  bool FWipe = false;
};

// File open modes of the platform.
inline constexpr uint16_t fmCreate = 0xFF00;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

// A stream over a file. The sharing bits have no POSIX counterpart and are
// ignored. Raises EFCreateError / EFOpenError when the file cannot be opened.
class TFileStream : public TStream {
 public:
  TFileStream(const WideString& file_name, uint16_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t new_size) override;  // raises EOSError

  const WideString& FileName() const { return FFileName; }
  int Handle() const { return FHandle; }

 private:
  WideString FFileName;
  int FHandle = -1;
};

// Writes size bytes to the descriptor, going on after an interruption or a
// short write; answers how many were written (fewer only when writing failed).
size_t WriteToHandle(int handle, const void* data, size_t size);
