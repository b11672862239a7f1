// The wave-out substitutes: the host's volume and sound-enabled flag applied
// to what the engine plays. Each holds the host's lock for its whole run.
#include <algorithm>
#include <cstring>

#include "flash-host/flash_host_state.h"
#include "flash-host/substituted_imports.h"

void ScaleWaveSamples(uint8_t* data, uint32_t length, uint32_t bytes_per_sample, int32_t volume) {
  if (bytes_per_sample == 1) {
    for (uint32_t i = 0; i < length; ++i) {
      // The sample's distance from the midpoint is scaled: at volume 50, 28 becomes 128 + (-100 *
      // 50 / 100) = 78. Above 100 the clamp matters: 228 at volume 200 gives 328, stored as 255.
      const int32_t scaled = 128 + (data[i] - 128) * volume / 100;
      data[i] = static_cast<uint8_t>(std::clamp(scaled, 0, 255));
    }
  } else if (bytes_per_sample == 2) {
    // The bound leaves a single odd byte at the end untouched instead of reading past the buffer.
    for (uint32_t i = 0; i + 1 < length; i += 2) {
      int16_t sample;
      // Copied through a local because the byte buffer need not be aligned for 16-bit access.
      std::memcpy(&sample, data + i, sizeof sample);
      // At volume 50 a sample of -5 gives -250 / 100 = -2; at volume 200 a sample of 20000 gives
      // 40000, held to 32767.
      const int32_t scaled = std::clamp(sample * volume / 100, -32768, 32767);
      sample = static_cast<int16_t>(scaled);
      std::memcpy(data + i, &sample, sizeof sample);
    }
  }
}

MMRESULT HostwaveOutOpen(HWAVEOUT* device, UINT device_id, const WAVEFORMATEX* format, DWORD_PTR callback,
                         DWORD_PTR callback_instance, DWORD flags) {
  TFlashHostState& host = FlashHost();
  std::lock_guard guard(host.HostLock);
  const MMRESULT result = ::waveOutOpen(device, device_id, format, callback, callback_instance, flags);
  // A format query succeeds without opening a device, so it leaves no handle to record.
  const bool opened = result == MMSYSERR_NOERROR && (flags & WAVE_FORMAT_QUERY) == 0 && device && *device;
  if (opened && format && host.WaveOutMap) {
    // Stored in bytes, as HostwaveOutWrite needs it: 16 bits give 2.
    host.WaveOutMap->Add(static_cast<uint32_t>(*device), format->wBitsPerSample / 8u);
  }
  return result;
}

MMRESULT HostwaveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT header_size) {
  TFlashHostState& host = FlashHost();
  std::lock_guard guard(host.HostLock);
  if (header != nullptr && header->lpData != nullptr) {
    uint32_t bytes_per_sample = 0;
    const bool known = host.WaveOutMap && host.WaveOutMap->Find(static_cast<uint32_t>(device), bytes_per_sample);
    auto* data = reinterpret_cast<uint8_t*>(header->lpData);
    if (!host.SoundEnabled) {
      // Silence is the midpoint 0x80 for unsigned 8-bit samples and 0 for signed ones. The buffer
      // is still written to the device below, so playback keeps its timing.
      std::memset(data, bytes_per_sample == 1 ? 0x80 : 0, header->dwBufferLength);
    } else if (known) {
      ScaleWaveSamples(data, header->dwBufferLength, bytes_per_sample, host.Volume);
    }
  }
  return ::waveOutWrite(device, header, header_size);
}

MMRESULT HostwaveOutClose(HWAVEOUT device) {
  std::lock_guard guard(FlashHost().HostLock);
  return ::waveOutClose(device);  // the device's map entry stays
}
