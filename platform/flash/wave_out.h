// The system's wave-out sound functions, recording: an opened device keeps
// its format and every byte written to it, which tests read (WaveOut());
// nothing is played.
//
// Thread safety: every function takes the wave-out lock.
#pragma once

#include <mutex>
#include <vector>

#include "platform/flash/win32_types.h"

using HWAVEOUT = uintptr_t;
using MMRESULT = uint32_t;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;

inline constexpr DWORD WAVE_FORMAT_QUERY = 0x0001;
inline constexpr WORD WAVE_FORMAT_PCM = 1;

struct WAVEFORMATEX {
  WORD wFormatTag = WAVE_FORMAT_PCM;
  WORD nChannels = 1;
  DWORD nSamplesPerSec = 0;
  DWORD nAvgBytesPerSec = 0;
  WORD nBlockAlign = 0;
  WORD wBitsPerSample = 0;
  WORD cbSize = 0;
};

struct WAVEHDR {
  char* lpData = nullptr;
  DWORD dwBufferLength = 0;
  DWORD dwBytesRecorded = 0;
  DWORD_PTR dwUser = 0;
  DWORD dwFlags = 0;
  DWORD dwLoops = 0;
  WAVEHDR* lpNext = nullptr;
  DWORD_PTR reserved = 0;
};

// A PCM format of 8 or 16 bits is accepted; with WAVE_FORMAT_QUERY only
// checked, no device opened.
MMRESULT waveOutOpen(HWAVEOUT* device, UINT device_id, const WAVEFORMATEX* format, DWORD_PTR callback,
                     DWORD_PTR callback_instance, DWORD flags);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT header_size);
MMRESULT waveOutClose(HWAVEOUT device);

struct TWaveOutDevice {
  HWAVEOUT Handle = 0;
  WAVEFORMATEX Format;
  bool Open = false;
  std::vector<uint8_t> Written;  // every buffer written, in order
};

class TWaveOut {
 public:
  std::vector<TWaveOutDevice> Devices() const;
  // Without a device every open fails with MMSYSERR_NODRIVER.
  void SetHasDevice(bool has_device);
  void Reset();

 private:
  friend MMRESULT waveOutOpen(HWAVEOUT*, UINT, const WAVEFORMATEX*, DWORD_PTR, DWORD_PTR, DWORD);
  friend MMRESULT waveOutWrite(HWAVEOUT, WAVEHDR*, UINT);
  friend MMRESULT waveOutClose(HWAVEOUT);
  TWaveOutDevice* FindOpen(HWAVEOUT device);

  mutable std::mutex FLock;
  std::vector<TWaveOutDevice> FDevices;
  bool FHasDevice = true;
  HWAVEOUT FNextHandle = 0x00020000;
};

TWaveOut& WaveOut();
