// Freeing a Flash host control from a call that one of its handlers handed
// to the main thread (Synchronize): the handler's engine thread waits for
// that very call, so the free must not wait for the handler.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "flash-host/flash_host_control.h"
#include "flash-host/flash_host_control_site.h"
#include "platform/rtl/synchronize.h"
#include "platform/rtl/threads.h"
#include "tests/flash-host/stand_in_engine/stand_in_engine_world.h"
#include "tests/platform/rtl/watchdog.h"

namespace flash_host_free_test {

using flash_test::TStandInEngineWorld;

// Case: whether a second handler of the control is running on another
// engine thread when the first one's call frees the control; that one is
// still waited for, and sees its control whole until it returns.
TEST(FlashHostControlFree, AHandlersCallOnTheMainThreadMayFreeTheControl) {
  for (const bool another_handler_runs : {false, true}) {
    SCOPED_TRACE(another_handler_runs ? "with another handler running" : "alone");
    const rtl_test::TWatchdog watchdog(std::chrono::seconds(10),
                                       "freeing the control from a handler's main-thread call");
    TStandInEngineWorld world({}, 0, /*with_image=*/false);
    auto control = std::make_unique<TFlashHostControl>();
    control->SetParent(&world.Form());
    control->PutBase(u"base");
    const std::shared_ptr<TFlashHostControlSite> site = control->Site();

    std::atomic<bool> other_entered{false}, other_saw_whole{false};
    control->OnLoadExternalResource = [&control, &site, &other_entered, &other_saw_whole](
                                          TFlashHostControl& sender, const WideString& url, TStream&) {
      if (url == u"free") {
        // Nothing of this handler is touched once the call has returned:
        // the handler went with its control.
        Synchronize([&control] { control.reset(); });
        return;
      }
      other_entered = true;
      WideString base = u"base";
      while (!base.empty()) {  // until freeing the control has begun
        std::this_thread::yield();
        site->GetBase(base);
      }
      Synchronize([] {});
      other_saw_whole = sender.GetBase() == u"base";
    };

    TMemoryStream other_buffer, free_buffer;
    HRESULT other_result = E_FAIL, free_result = E_FAIL;
    std::atomic<bool> other_returned{!another_handler_runs}, free_returned{false};
    std::thread other;
    if (another_handler_runs) {
      other = std::thread([&] {
        other_result = site->CallLoadExternalResource(u"other", other_buffer);
        other_returned = true;
      });
      while (!other_entered) std::this_thread::yield();
    }
    std::thread freeing([&] {
      free_result = site->CallLoadExternalResource(u"free", free_buffer);
      free_returned = true;
    });
    while (!free_returned || !other_returned) CheckSynchronize(10);
    freeing.join();
    if (other.joinable()) other.join();

    EXPECT_EQ(control, nullptr);
    EXPECT_EQ(free_result, S_OK);
    if (another_handler_runs) {
      EXPECT_EQ(other_result, S_OK);
      EXPECT_TRUE(other_saw_whole);
    }
    EXPECT_EQ(site->CallLoadExternalResource(u"free", free_buffer), S_FALSE);
  }
}

}  // namespace flash_host_free_test
