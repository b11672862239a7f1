/*
 * Checks how the engine starts and stops its registered units. Each unit may bring a start step, a
 * shut-down step and a claim on the shared memory manager, whose usage count shows whether each
 * claim was given back. StartEngine runs the steps in unit order and StopEngine in reverse, also
 * when a step throws. The registry, settings and manager are process-wide, so a test must leave
 * the engine stopped and its own steps cleared for the next one.
 */
#include "dbengine/foundation/vlr_engine_startup.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dbengine/foundation/vlr_constants.h"
#include "dbengine/foundation/vlr_engine_settings.h"
#include "dbengine/foundation/vlr_memory_manager.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/memory_status.h"

namespace vlr {
namespace {

// The foundation's units that acquire the memory manager: memory, type
// tables, value sizes, values, types and the unit after the constants.
constexpr int32_t kFoundationUsers = 6;

// Fixture that remembers what a test registered and collects the trace of its steps. The recorded
// steps hold a pointer to the fixture, so they must be replaced before it is destroyed; otherwise
// a later StartEngine would call into a dead object.
class TEngineStartupTest : public ::testing::Test {
 protected:
  // Stops the engine first, while the shut-down steps are still registered, and then replaces them
  // with empty ones. Stopping is harmless if the test has done so already.
  void TearDown() override {
    try {
      StopEngine();
    } catch (const std::exception&) {
      // Tests that make a shut-down step fail have checked it already.
    }
    // The registry is process-wide: leave the test's units without steps.
    for (const auto& [unit, name] : FRegistered) RegisterEngineUnit(unit, name, {});
  }

  // Tests register through this method, not directly, so that TearDown knows which steps to clear.
  // Registering a name twice is fine: it is merely cleared twice.
  void Register(TVLREngineUnit unit, const std::string& name, TVLREngineUnitSteps steps) {
    FRegistered.emplace_back(unit, name);
    RegisterEngineUnit(unit, name, std::move(steps));
  }

  // Steps that write "+name" and "-name" into FTrace.
  TVLREngineUnitSteps Recorder(const std::string& name, bool acquires = false) {
    TVLREngineUnitSteps steps;
    steps.AcquiresMemoryManager = acquires;
    // The name is captured by value because the steps run long after the argument has gone.
    steps.StartUp = [this, name] { FTrace.push_back("+" + name); };
    steps.ShutDown = [this, name] { FTrace.push_back("-" + name); };
    return steps;
  }

  std::vector<std::pair<TVLREngineUnit, std::string>> FRegistered;
  std::vector<std::string> FTrace;
};

TEST_F(TEngineStartupTest, StartUpSetsTheEngineDefaultsAndShutDownFreesTheManager) {
  // The expected page count follows from this figure: 505651200 / 40960 = 12345.
  SetAvailablePhysicalMemorySource([] { return int64_t{4096} * 10 * 12345; });
  // These three settings are moved away from their defaults so that the checks below prove that
  // StartEngine resets them.
  MarkEncryptionInUse();
  SetDesignMode(true);
  SetProcessMessagesInterval(500);
  ASSERT_EQ(MemoryManagerUsageCount(), 0);

  StartEngine();
  EXPECT_TRUE(EngineStarted());
  EXPECT_EQ(MemoryManagerUsageCount(), kFoundationUsers);
  ASSERT_NE(MemoryManager(), nullptr);
  EXPECT_EQ(MaxMemoryPageCount(), 12345);
  EXPECT_FALSE(EncryptionInUse());
  EXPECT_FALSE(DesignMode());
  EXPECT_EQ(ProcessMessagesInterval(), 0);
  EXPECT_EQ(VLRSignature()[0], 'V');
  EXPECT_EQ(MaxTableOperationNameLength(), 23);

  StopEngine();
  // Removes the test's memory source, which would otherwise stay in place for later tests.
  SetAvailablePhysicalMemorySource({});
  EXPECT_FALSE(EngineStarted());
  EXPECT_EQ(MemoryManagerUsageCount(), 0);
  EXPECT_EQ(MemoryManager(), nullptr);
}

TEST_F(TEngineStartupTest, NothingIsLeftAllocatedBeforeTheLastRelease) {
  // A unit that holds an engine block while the engine runs.
  void* block = nullptr;
  TVLREngineUnitSteps holder;
  holder.AcquiresMemoryManager = true;
  holder.StartUp = [&block] { block = MemoryManager()->GetMem(100); };
  holder.ShutDown = [&block] { MemoryManager()->FreeAndNilMem(block); };
  Register(TVLREngineUnit::Values, "block holder", std::move(holder));
  // Registered after the memory unit's own step, so shut down just before it.
  int32_t users_left = -1;
  int64_t bytes_left = -1;
  TVLREngineUnitSteps probe;
  probe.ShutDown = [&] {
    users_left = MemoryManagerUsageCount();
    bytes_left = MemoryManager()->TotalMemAllocated();
  };
  Register(TVLREngineUnit::Memory, "probe", std::move(probe));

  StartEngine();
  // The holder's block is the sole allocation, so a started engine itself holds no memory from the
  // manager.
  EXPECT_EQ(MemoryManager()->TotalMemAllocated(), 100);
  StopEngine();
  // The one remaining user is the memory unit itself, whose release comes after the probe.
  EXPECT_EQ(users_left, 1);
  EXPECT_EQ(bytes_left, 0);
  EXPECT_EQ(block, nullptr);
}

TEST_F(TEngineStartupTest, StepsRunInLinkOrderAndStopInReverse) {
  // Registered out of order on purpose: the unit decides the place, and registration order counts
  // only between steps of the same unit, as with the two for Pages.
  Register(TVLREngineUnit::MainComponents, "components", Recorder("components", true));
  Register(TVLREngineUnit::Pages, "pages 1", Recorder("pages 1", true));
  Register(TVLREngineUnit::SQLLexer, "lexer", Recorder("lexer"));
  Register(TVLREngineUnit::CRC, "crc", Recorder("crc"));
  Register(TVLREngineUnit::Pages, "pages 2", Recorder("pages 2"));
  // Registering a name again replaces its steps in their place.
  Register(TVLREngineUnit::Pages, "pages 1", Recorder("pages 1 again", true));

  StartEngine();
  // Two of the test's steps claim the manager, "components" and the replaced "pages 1"; the others
  // do not.
  EXPECT_EQ(MemoryManagerUsageCount(), kFoundationUsers + 2);
  StopEngine();
  EXPECT_EQ(FTrace, (std::vector<std::string>{"+crc", "+lexer", "+pages 1 again", "+pages 2", "+components",
                                               "-components", "-pages 2", "-pages 1 again", "-lexer", "-crc"}));
  EXPECT_EQ(MemoryManagerUsageCount(), 0);
}

TEST_F(TEngineStartupTest, ASecondStartUpAfterAShutDownWorks) {
  Register(TVLREngineUnit::MainComponents, "components", Recorder("components", true));
  StartEngine();
  StartEngine();  // running already: nothing happens
  EXPECT_EQ(MemoryManagerUsageCount(), kFoundationUsers + 1);
  StopEngine();
  StopEngine();  // stopped already
  EXPECT_EQ(MemoryManagerUsageCount(), 0);

  StartEngine();
  EXPECT_EQ(MemoryManagerUsageCount(), kFoundationUsers + 1);
  ASSERT_NE(MemoryManager(), nullptr);
  // Using the manager shows that the second start created a working one after the first was freed.
  void* block = MemoryManager()->GetMem(8);
  MemoryManager()->FreeAndNilMem(block);
  StopEngine();
  EXPECT_EQ(MemoryManagerUsageCount(), 0);
  EXPECT_EQ(FTrace, (std::vector<std::string>{"+components", "-components", "+components", "-components"}));
}

TEST_F(TEngineStartupTest, AFailingStartUpUndoesTheUnitsStartedBeforeIt) {
  Register(TVLREngineUnit::CRC, "crc", Recorder("crc"));
  TVLREngineUnitSteps failing;
  failing.AcquiresMemoryManager = true;
  failing.StartUp = [] { throw EOutOfMemory(SOutOfMemory); };
  Register(TVLREngineUnit::Values, "failing", std::move(failing));
  Register(TVLREngineUnit::MainComponents, "components", Recorder("components"));

  // The original exception reaches the caller, but only after the rollback. The failing unit's own
  // claim must be released too, or the count would stay at 1.
  EXPECT_THROW(StartEngine(), EOutOfMemory);
  EXPECT_FALSE(EngineStarted());
  EXPECT_EQ(MemoryManagerUsageCount(), 0);
  // "components" comes after the failing unit, so it was neither started nor shut down.
  EXPECT_EQ(FTrace, (std::vector<std::string>{"+crc", "-crc"}));

  // Empty steps take the failing unit's place, which shows that a failed start does not block a
  // later one.
  Register(TVLREngineUnit::Values, "failing", {});
  StartEngine();
  EXPECT_EQ(MemoryManagerUsageCount(), kFoundationUsers);
}

TEST_F(TEngineStartupTest, AFailingShutDownStepKeepsNoOtherFromReleasing) {
  TVLREngineUnitSteps failing;
  failing.AcquiresMemoryManager = true;
  failing.ShutDown = [] { throw EInvalidPointer(SInvalidPointer); };
  Register(TVLREngineUnit::Pages, "failing", std::move(failing));
  Register(TVLREngineUnit::CRC, "crc", Recorder("crc"));

  StartEngine();
  // Pages stops before CRC and the foundation units, so the error occurs early in the shut-down.
  // It is raised once the remaining units have run their steps and released the manager.
  EXPECT_THROW(StopEngine(), EInvalidPointer);
  EXPECT_FALSE(EngineStarted());
  EXPECT_EQ(MemoryManagerUsageCount(), 0);
  EXPECT_EQ(FTrace, (std::vector<std::string>{"+crc", "-crc"}));
}

}  // namespace
}  // namespace vlr
