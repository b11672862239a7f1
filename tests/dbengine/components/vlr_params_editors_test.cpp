// The database component's settings objects: each setter holds its value in
// its range (both ends of every range), Assign copies without holding.
#include "dbengine/components/vlr_params_editors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/rtl/exception.h"

namespace vlr {
namespace vlr_params_editors_test {

// Each editor is const and freshly built, so these values come from construction alone. The range
// test leans on two of them: an ignored RetryCount must leave 1000 and an ignored Delay must leave
// 1, so a changed default has to be changed there too.
TEST(ParamsEditorsTest, TheDefaultsAreTheEnginesAndTheBackupsOwn) {
  const TVLRLockParamsEditor lock;
  EXPECT_EQ(lock.GetRetryCount(), 1000);
  EXPECT_EQ(lock.GetDelay(), 1);
  const TVLROptionsEditor options;
  EXPECT_EQ(options.GetMaxSessionCount(), 405u);
  EXPECT_EQ(options.GetPageSize(), 4096u);
  EXPECT_EQ(options.GetExtentPageCount(), 8u);
  EXPECT_EQ(options.GetRandomSearchRetryCount(), 10u);
  const TVLRBackupParamsEditor backup;
  EXPECT_EQ(backup.GetCompressionAlgorithm(), caNone);
  EXPECT_EQ(backup.GetCompressionMode(), 1);
  EXPECT_EQ(backup.GetBlockSize(), 102400);
  EXPECT_EQ(backup.GetDescription(), u"");
}

// Out-of-range values meet two rules: the options setters move them to the nearer end of the
// range, while the lock setters ignore them and keep the value already held.
TEST(ParamsEditorsTest, EachSetterHoldsItsValueInItsRange) {
  struct TCase {
    const char* Name;
    // Unsigned for the signed lock fields as well: -1 travels as 4294967295 and is cast back to
    // int32_t just before the setter.
    uint32_t Value;
    uint32_t Stored;
  };
  using TSetter = std::function<uint32_t(uint32_t)>;
  struct TField {
    const char* Name;
    TSetter Set;  // sets the value on a fresh editor, answers what it holds
    std::vector<TCase> Cases;
  };
  // Builds a TSetter from a setter and getter pair. The getter's type is deduced and its result
  // cast, so getters need not share one return type. The new editor in each call keeps one case
  // from affecting the next.
  auto options_field = [](void (TVLROptionsEditor::*set)(uint32_t), auto get) {
    return [set, get](uint32_t value) {
      TVLROptionsEditor editor;
      (editor.*set)(value);
      return static_cast<uint32_t>((editor.*get)());
    };
  };
  // Cases sit on both sides of each limit. PageSize 70000 must give 65535; a plain cut to 16 bits
  // would give 4464.
  const std::vector<TField> fields = {
      {"MaxSessionCount",
       options_field(&TVLROptionsEditor::SetMaxSessionCount, &TVLROptionsEditor::GetMaxSessionCount),
       {{"0", 0, 1}, {"1", 1, 1}, {"1,000,000", 1000000, 1000000}, {"1,000,001", 1000001, 1000000}}},
      {"PageSize", options_field(&TVLROptionsEditor::SetPageSize, &TVLROptionsEditor::GetPageSize),
       {{"100", 100, 128},
        {"127", 127, 128},
        {"128", 128, 128},
        {"65535", 65535, 65535},
        {"65536", 65536, 65535},
        {"70000", 70000, 65535}}},
      {"ExtentPageCount",
       options_field(&TVLROptionsEditor::SetExtentPageCount, &TVLROptionsEditor::GetExtentPageCount),
       {{"2", 2, 4}, {"3", 3, 4}, {"4", 4, 4}, {"256", 256, 256}, {"257", 257, 256}, {"70000", 70000, 256}}},
      {"RandomSearchRetryCount",
       options_field(&TVLROptionsEditor::SetRandomSearchRetryCount, &TVLROptionsEditor::GetRandomSearchRetryCount),
       {{"0", 0, 1}, {"1", 1, 1}, {"100", 100, 100}, {"101", 101, 100}, {"500", 500, 100}}},
      {"RetryCount",
       [](uint32_t value) {
         // The fresh editor holds 1000, so that result shows the setter left it alone.
         TVLRLockParamsEditor editor;
         editor.SetRetryCount(static_cast<int32_t>(value));
         return static_cast<uint32_t>(editor.GetRetryCount());
       },
       {{"0 is ignored", 0, 1000}, {"-1 is ignored", static_cast<uint32_t>(-1), 1000}, {"1", 1, 1}}},
      {"Delay",
       [](uint32_t value) {
         // Unlike RetryCount, zero is a valid delay and is stored; only the negative case falls
         // back to the initial 1.
         TVLRLockParamsEditor editor;
         editor.SetDelay(static_cast<int32_t>(value));
         return static_cast<uint32_t>(editor.GetDelay());
       },
       {{"-1 is ignored", static_cast<uint32_t>(-1), 1}, {"0", 0, 0}, {"250", 250, 250}}},
  };
  for (const TField& field : fields) {
    for (const TCase& c : field.Cases) {
      // All cases share one assertion, so the trace names the failing one, such as "PageSize :=
      // 127".
      SCOPED_TRACE(std::string(field.Name) + " := " + c.Name);
      EXPECT_EQ(field.Set(c.Value), c.Stored);
    }
  }
}

TEST(ParamsEditorsTest, AssignCopiesTheValuesAsTheyAre) {
  TVLROptionsEditor options;
  // SetOptions takes the values unchecked, which puts all four out of range. An Assign that went
  // through the single setters would give 1, 65535, 4 and 100 instead.
  options.SetOptions({0, 70000, 2, 500});
  TVLROptionsEditor options_copy;
  options_copy.Assign(options);
  EXPECT_EQ(options_copy.GetMaxSessionCount(), 0u);
  EXPECT_EQ(options_copy.GetPageSize(), 70000u);
  EXPECT_EQ(options_copy.GetExtentPageCount(), 2u);
  EXPECT_EQ(options_copy.GetRandomSearchRetryCount(), 500u);

  TVLRLockParamsEditor lock;
  // Through the single setters both values would be ignored, and the copy would show 1000 and 1.
  lock.SetLockParams({0, -5});
  TVLRLockParamsEditor lock_copy;
  lock_copy.Assign(lock);
  EXPECT_EQ(lock_copy.GetRetryCount(), 0);
  EXPECT_EQ(lock_copy.GetDelay(), -5);

  TVLRBackupParamsEditor backup;
  backup.SetCompressionAlgorithm(caPPM);
  backup.SetCompressionMode(12);
  backup.SetBlockSize(-1);
  backup.SetDescription(u"nightly");
  backup.CryptoParams().SetPassword("secret");
  TVLRBackupParamsEditor backup_copy;
  backup_copy.Assign(backup);
  EXPECT_EQ(backup_copy.GetCompressionAlgorithm(), caPPM);
  EXPECT_EQ(backup_copy.GetCompressionMode(), 12);
  EXPECT_EQ(backup_copy.GetBlockSize(), -1);
  EXPECT_EQ(backup_copy.GetDescription(), u"nightly");
  // Compared with the source's own answer, so the check does not depend on the form in which the
  // password is returned.
  EXPECT_EQ(backup_copy.CryptoParams().GetPassword(), backup.CryptoParams().GetPassword());

  // Another kind of editor is refused.
  EXPECT_THROW(options_copy.Assign(lock), EConvertError);
}

}  // namespace vlr_params_editors_test
}  // namespace vlr
