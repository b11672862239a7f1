/*
 * Drives a THandleStream over a real file in a fresh temporary folder, then reads the bytes back
 * through the C++ library once the stream is gone. The inner scope ends the stream's life, so the
 * count of open kernel handles can be compared before, during and after it. The last part calls
 * WriteFile directly on handles that must refuse it.
 */
#include "platform/flash/handle_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/flash/kernel_files.h"
#include "platform/rtl/text.h"

namespace {

TEST(HandleStream, WritesReadsAndClosesItsKernelHandle) {
  char pattern[] = "/tmp/vlr-handle-stream-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string file = std::string(pattern) + "/zone.bin";
  const size_t open_before = OpenKernelHandleCount();
  {
    const HANDLE handle = CreateFileW(Utf8ToWide(file).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, 0, 0);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    THandleStream stream(handle);
    stream.WriteBuffer("0123456789", 10);
    EXPECT_EQ(stream.GetSize(), 10);
    // Ten bytes less four gives position 6, so the read below asks for 8 and gets the 4 that
    // remain.
    EXPECT_EQ(stream.Seek(-4, TSeekOrigin::soEnd), 6);
    char tail[8] = {};
    EXPECT_EQ(stream.Read(tail, sizeof tail), 4);
    EXPECT_EQ(std::string(tail, 4), "6789");
    EXPECT_EQ(stream.Seek(-1, TSeekOrigin::soBeginning), -1);
    EXPECT_EQ(OpenKernelHandleCount(), open_before + 1);
  }
  // Nothing here calls CloseHandle, so the count falls back only if the stream closed the handle
  // it was given.
  EXPECT_EQ(OpenKernelHandleCount(), open_before);
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "0123456789");

  // A handle opened for reading writes nothing; an event is no file.
  const HANDLE reading = CreateFileW(Utf8ToWide(file).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0);
  // Preset to 7 so that the zero expected below must come from the failing call.
  DWORD written = 7;
  EXPECT_FALSE(WriteFile(reading, "x", 1, &written, nullptr));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  CloseHandle(reading);
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(WriteFile(event, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(event);
  std::remove(file.c_str());
  ::rmdir(pattern);
}

}  // namespace
