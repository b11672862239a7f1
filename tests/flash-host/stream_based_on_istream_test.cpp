/*
 * Tests the adapter that lets an IStream be used through the stream class's own calls, first over
 * a memory stream and then over a content provider's stream, which takes writes but yields zero
 * for reads and seeks.
 */
#include "flash-host/stream_based_on_istream.h"

#include <gtest/gtest.h>

#include "flash-host/content_provider.h"

namespace {

std::shared_ptr<IStream> MemoryStream() {
  std::shared_ptr<IStream> stream;
  CreateStreamOnHGlobal(stream);
  return stream;
}

TEST(StreamBasedOnIStream, ReadsWritesAndSeeksThroughTheComStream) {
  auto com = MemoryStream();
  TStreamBasedOnIStream stream(com);
  EXPECT_EQ(stream.Write("abcdef", 6), 6);
  EXPECT_EQ(stream.GetSize(), 6);
  // A negative offset from the end moves back from the end.
  EXPECT_EQ(stream.Seek(-2, TSeekOrigin::soEnd), 4);
  char buffer[8] = {};
  // Two bytes remain after position 4 of 6, so a request for 8 returns 2.
  EXPECT_EQ(stream.Read(buffer, 8), 2);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  stream.SetSize(3);
  STATSTG stat;
  // Asks the COM stream itself, which shows that SetSize reached it.
  com->Stat(&stat, 0);
  EXPECT_EQ(stat.Size, 3u);
}

TEST(StreamBasedOnIStream, OverAProviderStreamOnlyWritesGiveCounts) {
  std::shared_ptr<IContentProvider> provider;
  std::shared_ptr<IStream> provider_stream;
  CreateContentProvider(provider, provider_stream);
  TStreamBasedOnIStream stream(provider_stream);
  char buffer[4];
  EXPECT_EQ(stream.Read(buffer, 4), 0);
  EXPECT_EQ(stream.Seek(10, TSeekOrigin::soBeginning), 0);
  EXPECT_EQ(stream.Write("abcd", 4), 4);
  EXPECT_EQ(provider->IsDataSaved(), S_OK);
}

}  // namespace
