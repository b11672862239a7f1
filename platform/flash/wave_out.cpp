/*
 * Records audio output in a list of devices held by the one TWaveOut of the process. waveOutOpen
 * checks the format and adds a record; waveOutWrite and waveOutClose look that record up by
 * handle, to append bytes or mark it closed. Closed records stay readable through Devices() until
 * Reset.
 */
#include "platform/flash/wave_out.h"

// The caller must hold FLock. The pointer is good until FDevices next changes, as push_back may
// move the records.
TWaveOutDevice* TWaveOut::FindOpen(HWAVEOUT device) {
  for (TWaveOutDevice& d : FDevices) {
    if (d.Handle == device && d.Open) return &d;
  }
  return nullptr;
}

MMRESULT waveOutOpen(HWAVEOUT* device, UINT, const WAVEFORMATEX* format, DWORD_PTR, DWORD_PTR, DWORD flags) {
  TWaveOut& w = WaveOut();
  std::lock_guard guard(w.FLock);
  if (!w.FHasDevice) return MMSYSERR_NODRIVER;
  if (format == nullptr) return MMSYSERR_INVALPARAM;
  if (format->wFormatTag != WAVE_FORMAT_PCM || (format->wBitsPerSample != 8 && format->wBitsPerSample != 16)) {
    return WAVERR_BADFORMAT;
  }
  // A query ends before the device pointer is looked at, so a null device is accepted here.
  if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
  if (device == nullptr) return MMSYSERR_INVALPARAM;
  TWaveOutDevice d;
  d.Handle = w.FNextHandle;
  w.FNextHandle += 4;
  d.Format = *format;
  d.Open = true;
  w.FDevices.push_back(d);
  *device = d.Handle;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT header_size) {
  TWaveOut& w = WaveOut();
  std::lock_guard guard(w.FLock);
  TWaveOutDevice* d = w.FindOpen(device);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (header == nullptr || header_size < sizeof(WAVEHDR) || header->lpData == nullptr) return MMSYSERR_INVALPARAM;
  d->Written.insert(d->Written.end(), header->lpData, header->lpData + header->dwBufferLength);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT device) {
  TWaveOut& w = WaveOut();
  std::lock_guard guard(w.FLock);
  TWaveOutDevice* d = w.FindOpen(device);
  if (!d) return MMSYSERR_INVALHANDLE;
  d->Open = false;
  return MMSYSERR_NOERROR;
}

std::vector<TWaveOutDevice> TWaveOut::Devices() const {
  std::lock_guard guard(FLock);
  return FDevices;
}

void TWaveOut::SetHasDevice(bool has_device) {
  std::lock_guard guard(FLock);
  FHasDevice = has_device;
}

// FNextHandle keeps counting, so a handle from before does not match a device opened later.
void TWaveOut::Reset() {
  std::lock_guard guard(FLock);
  FDevices.clear();
  FHasDevice = true;
}

TWaveOut& WaveOut() {
  static TWaveOut wave_out;
  return wave_out;
}
