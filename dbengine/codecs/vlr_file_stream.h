// The engine's file stream: a TVLRStream over an operating-system file.
// Mode fmCreate (0xFF00) creates the file (an existing one is truncated);
// any other mode opens an existing file, for reading and writing with bit
// 0x02, for writing with bit 0x01, else for reading. The sharing bits (0x10,
// 0x20) have no POSIX counterpart and are ignored.
#pragma once

#include <cstdint>
#include <memory>

#include "dbengine/codecs/vlr_stream.h"

namespace vlr {

class TVLRFileStream : public TVLRStream {
 public:
  // 10104 "Cannot create file. FileName = %s" when fmCreate fails, 10105
  // "Cannot open file. FileName = %s, Mode = %d" otherwise. The ANSI name is
  // Windows-1252 text; the wide one UTF-16.
  TVLRFileStream(const AnsiString& file_name, uint16_t mode);
  TVLRFileStream(const WideString& file_name, uint16_t mode);
  ~TVLRFileStream() override;

  // At the file's position; an operating-system failure moves fewer bytes
  // (0 when none).
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Sets the end of the file; the position becomes the smaller of the old
  // position and new_size. EOSError when the system refuses.
  void SetSize(int64_t new_size) override;
  // Overwrites the whole file with zero bytes; the position ends at the end.
  void ZeroFill();

  int Handle() const { return FFile->Handle(); }
  const AnsiString& FileName() const { return FFileName; }
  const WideString& UnicodeFileName() const { return FUnicodeFileName; }
  uint16_t Mode() const { return FMode; }

 private:
  void Open(const WideString& path, uint16_t mode);

  std::unique_ptr<TFileStream> FFile;
  AnsiString FFileName;         // given to the ANSI constructor
  WideString FUnicodeFileName;  // given to the wide constructor
  uint16_t FMode;
};

}  // namespace vlr
