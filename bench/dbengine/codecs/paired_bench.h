// Pairs of an engine call and its raw reference, measured fairly: both run
// in every iteration, one after the other, in alternating order, so that the
// machine's load at any moment lands on both sides alike. Each side is timed
// on its own; the counters give both times per call, their ratio (engine /
// reference, the figure the targets name) and the minor page faults per
// engine call. Run with --benchmark_repetitions and read the medians.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>

namespace vlr::bench {

inline int64_t MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Runs engine() and reference() once per iteration, each after its own
// untimed prepare call (a fresh file for a writer, say); bytes is what one
// call processes (for the MB/s counters). REQUIRES: both do the same work
// (the same bytes in, the same bytes out).
template <class TEnginePrepare, class TEngine, class TReferencePrepare, class TReference>
void RunPreparedPair(benchmark::State& state, int64_t bytes, TEnginePrepare&& engine_prepare, TEngine&& engine,
                     TReferencePrepare&& reference_prepare, TReference&& reference) {
  using TClock = std::chrono::steady_clock;
  TClock::duration engine_time{}, reference_time{};
  int64_t faults = 0;
  bool engine_first = true;
  auto time_engine = [&] {
    engine_prepare();
    const int64_t faults_before = MinorFaults();
    const TClock::time_point start = TClock::now();
    engine();
    engine_time += TClock::now() - start;
    faults += MinorFaults() - faults_before;
  };
  auto time_reference = [&] {
    reference_prepare();
    const TClock::time_point start = TClock::now();
    reference();
    reference_time += TClock::now() - start;
  };
  for (auto _ : state) {
    if (engine_first) {
      time_engine();
      time_reference();
    } else {
      time_reference();
      time_engine();
    }
    engine_first = !engine_first;
  }
  const auto calls = static_cast<double>(state.iterations());
  const double engine_ms = std::chrono::duration<double, std::milli>(engine_time).count();
  const double reference_ms = std::chrono::duration<double, std::milli>(reference_time).count();
  state.counters["engine_ms"] = engine_ms / calls;
  state.counters["ref_ms"] = reference_ms / calls;
  state.counters["ratio"] = reference_ms > 0 ? engine_ms / reference_ms : 0;
  state.counters["faults"] = static_cast<double>(faults) / calls;
  if (engine_ms > 0 && reference_ms > 0) {
    const double megabytes = static_cast<double>(bytes) * calls / 1e6;
    state.counters["engine_MBps"] = megabytes / (engine_ms / 1e3);
    state.counters["ref_MBps"] = megabytes / (reference_ms / 1e3);
  }
}

// Runs engine() and reference() once per iteration, with nothing to prepare.
template <class TEngine, class TReference>
void RunPair(benchmark::State& state, int64_t bytes, TEngine&& engine, TReference&& reference) {
  RunPreparedPair(state, bytes, [] {}, engine, [] {}, reference);
}

// An engine call with no reference: its time, MB/s and page faults per call.
template <class TEngine>
void RunAlone(benchmark::State& state, int64_t bytes, TEngine&& engine) {
  int64_t faults = 0;
  for (auto _ : state) {
    const int64_t faults_before = MinorFaults();
    engine();
    faults += MinorFaults() - faults_before;
  }
  state.counters["faults"] = static_cast<double>(faults) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

}  // namespace vlr::bench
