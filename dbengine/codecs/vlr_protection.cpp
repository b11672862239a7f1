/*
 * Runs data through a chain of coders, as one buffer, a stream in pieces, a file or a string.
 * Files and strings go through CodeStream; it and CodeBuffer both call InitCoding, then CodeBytes,
 * then DoneCoding. The base versions of those three hooks change no data and only hand the call to
 * the chained coder, so the transformation comes from descendants that override them. The progress
 * callback is shared by the whole process and guarded by a mutex.
 */
#include "vlr_protection.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "vlr_crypto_messages.h"
#include "vlr_crypto_object.h"
#include "vlr_string_format.h"

namespace vlr {

namespace {

constexpr int32_t kProtectionCodePiece = 4096;

struct TProgressSetting {
  std::mutex lock;
  TProtectionProgress progress;
};

TProgressSetting& ProgressSetting() {
  static TProgressSetting setting;
  return setting;
}

// The callback is copied under the lock but called after its release, so a callback may itself
// call SetProtectionProgress without deadlocking.
void ReportProgress(const TProtection& sender, int64_t done, int64_t total) {
  TProgressSetting& setting = ProgressSetting();
  TProtectionProgress progress;
  {
    std::lock_guard<std::mutex> guard(setting.lock);
    progress = setting.progress;
  }
  if (progress) progress(sender, done, total);
}

const std::array<uint16_t, 256>& Crc16Table() {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    // Entry i is the CRC of the single byte i from a zero start, low bit first: entry 1 becomes
    // 0xA001 after one step and 0xC0C1 after eight.
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t crc = i;
      for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1;
      t[i] = static_cast<uint16_t>(crc);
    }
    return t;
  }();
  return table;
}

}  // namespace

void SetProtectionProgress(TProtectionProgress progress) {
  TProgressSetting& setting = ProgressSetting();
  std::lock_guard<std::mutex> guard(setting.lock);
  setting.progress = std::move(progress);
}

// A null buffer or a size of 0 or less returns start unchanged. Feeding a result back in as start
// continues the CRC over the next block.
uint16_t CRC16Buffer(uint16_t start, const void* buffer, int32_t size) {
  const auto& table = Crc16Table();
  const auto* p = static_cast<const uint8_t*>(buffer);
  uint16_t crc = start;
  for (int32_t i = 0; p != nullptr && i < size; ++i) crc = static_cast<uint16_t>(crc >> 8 ^ table[(crc ^ p[i]) & 0xFF]);
  return crc;
}

TProtection::TProtection(std::shared_ptr<TProtection> protection) { SetProtection(std::move(protection)); }

uint16_t TProtection::Identity() const {
  const std::string_view name = ClassName();
  return static_cast<uint16_t>(~CRC16Buffer(0x1234, name.data(), static_cast<int32_t>(name.size())));
}

// Walks the new coder's whole chain before storing it, so a refused coder leaves the old one in
// place. Null ends the chain here.
void TProtection::SetProtection(std::shared_ptr<TProtection> protection) {
  for (const TProtection* p = protection.get(); p != nullptr; p = p->FProtection.get()) {
    if (p == this) throw EProtection(SProtectionCircular);
  }
  FProtection = std::move(protection);
}

void TProtection::InitCoding(TPAction action) {
  if (FProtection) FProtection->InitCoding(action);
}

void TProtection::DoneCoding(TPAction action) {
  if (FProtection) FProtection->DoneCoding(action);
}

void TProtection::CodeBytes(void* buffer, int32_t size, TPAction action) {
  if (FProtection) FProtection->CodeBytes(buffer, size, action);
}

// DoneCoding runs on both paths once InitCoding has returned; an exception from InitCoding itself
// passes straight out.
int32_t TProtection::CodeBuffer(void* buffer, int32_t size, TPAction action) {
  InitCoding(action);
  try {
    CodeBytes(buffer, size, action);
  } catch (...) {
    DoneCoding(action);
    throw;
  }
  DoneCoding(action);
  return size;
}

void TProtection::CodeStream(TStream* source, TStream* dest, int32_t size, TPAction action) {
  if (source == nullptr) return;
  if (dest == nullptr) dest = source;
  int64_t read_at = source->GetPosition();
  if (size < 0) {
    read_at = 0;
    // Sizes are 32-bit, so a whole source beyond INT32_MAX bytes is coded only up to that limit.
    size = static_cast<int32_t>(std::min<int64_t>(source->GetSize(), INT32_MAX));
  }
  int64_t write_at = dest == source ? read_at : dest->GetPosition();
  TWipingBuffer buffer(static_cast<size_t>(std::clamp(size, 0, kProtectionCodePiece)));
  InitCoding(action);
  try {
    ReportProgress(*this, 0, size);
    for (int32_t done = 0; done < size;) {
      const int32_t n = std::min(kProtectionCodePiece, size - done);
      // Both positions are kept here and set before each transfer, because with one stream a write
      // moves the point of the next read. 10,000 bytes go as 4,096, 4,096 and 1,808.
      source->SetPosition(read_at);
      source->ReadBuffer(buffer.data(), n);
      read_at += n;
      CodeBytes(buffer.data(), n, action);
      if (action != paCalc) {
        dest->SetPosition(write_at);
        dest->WriteBuffer(buffer.data(), n);
        write_at += n;
      }
      done += n;
      ReportProgress(*this, done, size);
    }
  } catch (...) {
    DoneCoding(action);
    ReportProgress(*this, 0, 0);
    throw;
  }
  DoneCoding(action);
  ReportProgress(*this, 0, 0);
}

void TProtection::CodeFile(const WideString& source, const WideString& dest, TPAction action) {
  // paCalc counts as separate even without a destination, so the source is then opened for reading
  // only.
  const bool separate = (!Trim(dest).empty() && !AnsiSameText(source, dest)) || action == paCalc;
  if (!separate) {
    TFileStream file(source, fmOpenReadWrite);
    CodeStream(&file, &file, -1, action);
    return;
  }
  TFileStream input(source, fmOpenRead | fmShareDenyNone);
  if (action == paCalc) {
    CodeStream(&input, nullptr, -1, action);
    return;
  }
  TFileStream output(dest, fmCreate);
  CodeStream(&input, &output, -1, action);
  // Ends the file at the last byte written.
  output.SetSize(output.GetPosition());
}

AnsiString TProtection::CodeAnsiString(AnsiStringView text, TPAction action, int32_t format) {
  if (text.empty()) return {};
  AnsiString bytes = action == paDecode ? FormatToBytes(text.data(), static_cast<int32_t>(text.size()), format)
                                        : AnsiString(text);
  TMemoryStream stream;
  stream.SetWipeOnFree(true);
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  // With a size of 0 or more CodeStream starts at the current position, which the write above left
  // at the end.
  stream.SetPosition(0);
  CodeStream(&stream, nullptr, static_cast<int32_t>(bytes.size()), action);
  AnsiString coded(reinterpret_cast<const char*>(stream.Memory()), bytes.size());
  WipeBinary(bytes);
  if (action == paDecode) return coded;
  AnsiString result = BytesToFormat(coded.data(), static_cast<int32_t>(coded.size()), format);
  WipeBinary(coded);
  return result;
}

}  // namespace vlr
