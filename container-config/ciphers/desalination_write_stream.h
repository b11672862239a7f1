// TDesalinationWriteStream: a write-only stream that drops the first
// FSaltVolume bytes written to it and passes the rest on.
#pragma once

#include "platform/rtl/streams.h"

class TDesalinationWriteStream : public TStream {
 public:
  TDesalinationWriteStream(TStream* freshwater, int32_t salt_volume)
      : FFreshwaterStream(freshwater), FSaltVolume(salt_volume) {}

  int32_t Read(void*, int32_t) override { return 0; }
  // Returns the bytes dropped plus those the fresh-water stream accepted.
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return 0; }
  void SetSize(int64_t) override {}

  TStream* FreshwaterStream() const { return FFreshwaterStream; }
  void SetFreshwaterStream(TStream* stream) { FFreshwaterStream = stream; }
  int32_t SaltVolume() const { return FSaltVolume; }
  void SetSaltVolume(int32_t volume) { FSaltVolume = volume; }

 private:
  TStream* FFreshwaterStream;  // not owned
  int32_t FSaltVolume;
};
