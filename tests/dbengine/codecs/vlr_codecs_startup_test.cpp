#include "dbengine/codecs/vlr_codecs_startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dbengine/foundation/vlr_engine_startup.h"
#include "dbengine/codecs/vlr_crypto_object.h"
#include "dbengine/codecs/vlr_stream.h"
#include "dbengine/foundation/vlr_memory_manager.h"

namespace vlr {
namespace {

// Units present in this program that acquire the memory manager: the
// foundation's six (memory, type tables, value sizes, values, types, the unit
// after the constants) and the codec layer's compression and crypto
// parameters.
constexpr int32_t kUsers = 8;

TEST(CodecsStartupTest, CodecUnitsJoinTheEngineStartUpAndLeaveNothingBehind) {
  RegisterCodecsEngineUnits();
  RegisterCodecsEngineUnits();  // again: still one step per unit
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    StartEngine();
    EXPECT_EQ(MemoryManagerUsageCount(), kUsers);
    // The codec class registry runs again after a shut-down, empty.
    EXPECT_FALSE(IsCryptoClassRegistered("TCipher_StartupTest"));
    RegisterCryptoClass("TCipher_StartupTest");
    EXPECT_TRUE(IsCryptoClassRegistered("TCipher_StartupTest"));
    StopEngine();
    EXPECT_FALSE(IsCryptoClassRegistered("TCipher_StartupTest"));
    EXPECT_EQ(MemoryManagerUsageCount(), 0);
    EXPECT_EQ(MemoryManager(), nullptr);
  }
}

TEST(CodecsStartupTest, StartUpReadsTheTemporaryFolderAgain) {
  RegisterCodecsEngineUnits();
  const char* saved = std::getenv("TMPDIR");
  const std::string kept = saved != nullptr ? saved : "";
  TempPath();  // read once before
  setenv("TMPDIR", "/engine-start-test", 1);
  StartEngine();
  EXPECT_EQ(TempPath(), u"/engine-start-test/");
  StopEngine();
  if (saved != nullptr) {
    setenv("TMPDIR", kept.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  InitTempPath();
}

}  // namespace
}  // namespace vlr
