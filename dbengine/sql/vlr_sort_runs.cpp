#include "dbengine/sql/vlr_sort_runs.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dbengine/codecs/vlr_temp_file_stream.h"
#include "dbengine/foundation/vlr_stream_routines.h"

namespace vlr {

namespace vlr_sort_runs {

// Codes of a run file that cannot be positioned, written or read (those of a
// temporary table's record file).
constexpr int32_t kPositionError = 10129;
constexpr int32_t kTransferError = 10130;
// One transfer of the stream moves at most this many bytes.
constexpr int64_t kMaxTransfer = int64_t{1} << 24;

// One run while merging: its unread rows in the file and its buffer.
struct TRunReader {
  int64_t Next = 0;  // file position of the first image not yet buffered
  int64_t Left = 0;  // images not yet buffered
  std::vector<uint8_t> Buffer;
  size_t BufferRows = 0;
  size_t Rows = 0;  // images in the buffer
  size_t Row = 0;   // the head's place in the buffer
};

}  // namespace vlr_sort_runs

TVLRSortRuns::TVLRSortRuns(size_t image_size) : FImageSize(std::max<size_t>(image_size, 1)) {}

TVLRSortRuns::~TVLRSortRuns() = default;

void TVLRSortRuns::AddRun(const std::function<const uint8_t*(size_t)>& image, const std::vector<size_t>& order,
                          size_t write_bytes) {
  using namespace vlr_sort_runs;
  if (order.empty()) return;
  if (!FFile) FFile = std::make_unique<TVLRTempFileStream>();
  SetStreamPosition(*FFile, FFileSize, kPositionError);
  // The images are gathered into larger writes than one row each.
  const size_t chunk_rows =
      std::max<size_t>(1, std::min(write_bytes, static_cast<size_t>(kMaxTransfer)) / FImageSize);
  std::vector<uint8_t> chunk(std::min(chunk_rows, order.size()) * FImageSize);
  for (size_t done = 0; done < order.size();) {
    const size_t rows = std::min(chunk_rows, order.size() - done);
    for (size_t i = 0; i < rows; ++i) std::memcpy(&chunk[i * FImageSize], image(order[done + i]), FImageSize);
    SaveBufferToStream(chunk.data(), static_cast<int32_t>(rows * FImageSize), *FFile, kTransferError);
    done += rows;
  }
  FRuns.push_back({FFileSize, static_cast<int64_t>(order.size())});
  FFileSize += static_cast<int64_t>(order.size() * FImageSize);
}

void TVLRSortRuns::Merge(int64_t memory_bytes, IVLRSortRunOrder& order, const std::function<void(uint8_t*)>& emit) {
  using namespace vlr_sort_runs;
  const size_t runs = FRuns.size();
  if (runs == 0) return;
  const int64_t share = std::min(std::max<int64_t>(memory_bytes, 0) / static_cast<int64_t>(runs), kMaxTransfer);
  const int64_t share_rows = std::max<int64_t>(1, share / static_cast<int64_t>(FImageSize));
  std::vector<TRunReader> readers(runs);
  // Fills run's buffer with its next images; false when it has none left.
  auto refill = [&](size_t run) {
    TRunReader& reader = readers[run];
    reader.Row = 0;
    reader.Rows = static_cast<size_t>(std::min<int64_t>(reader.Left, static_cast<int64_t>(reader.BufferRows)));
    if (reader.Rows == 0) return false;
    SetStreamPosition(*FFile, reader.Next, kPositionError);
    const size_t bytes = reader.Rows * FImageSize;
    LoadBufferFromStream(reader.Buffer.data(), static_cast<int32_t>(bytes), *FFile, kTransferError);
    reader.Next += static_cast<int64_t>(bytes);
    reader.Left -= static_cast<int64_t>(reader.Rows);
    order.SetHead(run, reader.Buffer.data());
    return true;
  };
  // Equal heads go by run number: earlier runs hold earlier rows.
  auto after = [&](size_t a, size_t b) { return order.HeadBefore(b, a) || (!order.HeadBefore(a, b) && a > b); };
  std::vector<size_t> heap;
  heap.reserve(runs);
  for (size_t run = 0; run < runs; ++run) {
    TRunReader& reader = readers[run];
    reader.Next = FRuns[run].Start;
    reader.Left = FRuns[run].Rows;
    reader.BufferRows = static_cast<size_t>(std::min(share_rows, reader.Left));
    reader.Buffer.resize(reader.BufferRows * FImageSize);
    if (refill(run)) heap.push_back(run);
  }
  std::make_heap(heap.begin(), heap.end(), after);
  std::vector<uint8_t> row(FImageSize);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), after);
    const size_t run = heap.back();
    TRunReader& reader = readers[run];
    std::memcpy(row.data(), &reader.Buffer[reader.Row * FImageSize], FImageSize);
    const bool more = ++reader.Row < reader.Rows ? (order.SetHead(run, &reader.Buffer[reader.Row * FImageSize]), true)
                                                 : refill(run);
    if (more) {
      std::push_heap(heap.begin(), heap.end(), after);
    } else {
      heap.pop_back();
      std::vector<uint8_t>().swap(reader.Buffer);
    }
    emit(row.data());
  }
}

}  // namespace vlr
