// TVLRSortRuns: the sorted runs of a sort larger than its memory. Each run is
// a sequence of fixed-size row images written in its order to one temporary
// file (the engine's temporary-file stream, enciphered while an encrypted
// database is in use, deleted when the object goes, also on an error); Merge
// reads all runs back at once, each through a buffer of its own, and hands
// over the rows in the order of the whole input.
//
// File layout: the runs one after the other, run r's images from
// FRuns[r].Start, FRuns[r].Rows x the image size bytes.
//
// Not thread-safe: it belongs to one statement's fill of a result table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vlr {

class TVLRTempFileStream;

// The order of the runs' first unread rows (their heads), given by the sort.
class IVLRSortRunOrder {
 public:
  virtual ~IVLRSortRunOrder() = default;
  // The image now at the head of run `run`; it stays valid and unchanged
  // until that run's head moves on.
  virtual void SetHead(size_t run, const uint8_t* image) = 0;
  // Whether run a's head sorts before run b's head (false when equal).
  virtual bool HeadBefore(size_t a, size_t b) = 0;
};

class TVLRSortRuns {
 public:
  explicit TVLRSortRuns(size_t image_size);
  ~TVLRSortRuns();
  TVLRSortRuns(const TVLRSortRuns&) = delete;
  TVLRSortRuns& operator=(const TVLRSortRuns&) = delete;

  // Appends a run: image(order[i]) for i = 0, 1, ..., in that order,
  // gathered into writes of at most write_bytes (at least one image).
  // 10129 or 10130 when the file refuses it.
  void AddRun(const std::function<const uint8_t*(size_t)>& image, const std::vector<size_t>& order,
              size_t write_bytes);
  size_t RunCount() const { return FRuns.size(); }

  // Every row of every run, in the order `order` gives and, among equal
  // rows, run by run and in each run's own order (so a stable sort of each
  // run gives a stable whole). The runs are read through buffers of at most
  // memory_bytes in all, at least one image each. emit gets a writable copy
  // of each image, valid until the next call.
  void Merge(int64_t memory_bytes, IVLRSortRunOrder& order, const std::function<void(uint8_t*)>& emit);

 private:
  struct TRun {
    int64_t Start = 0;
    int64_t Rows = 0;
  };

  size_t FImageSize;
  std::unique_ptr<TVLRTempFileStream> FFile;
  int64_t FFileSize = 0;
  std::vector<TRun> FRuns;
};

}  // namespace vlr
