// The log writer's error report: a classified error written to the log as a
// framed block and shown in the error form when the settings say so.
#include <typeinfo>

#include "platform/db/db_engine_error.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "support/error_form_show.h"
#include "support/log.h"
#include "support/log_calls.h"

namespace {

constexpr int32_t kErrorClassCount = 7;
constexpr const char16_t* kClassNames[kErrorClassCount] = {
    u"Debug", u"Information", u"Fehler", u"Error", u"Interner Fehler", u"Kritischer Fehler", u"Schwerer Fehler",
};

template <typename E>
bool Is(const std::exception& error) {
  return dynamic_cast<const E*>(&error) != nullptr;
}

// The first matching class wins, so descendants come before their bases.
WideString KindText(const std::exception& error) {
  if (Is<EAbort>(error)) return u"Abort";
  if (Is<EAccessViolation>(error)) return u"Access Violation";
  if (Is<EControlC>(error)) return u"Control-C";
  if (Is<EConvertError>(error)) return u"Convert";
  if (Is<EDBEngineError>(error)) return u"Database-Engine";
  if (Is<EDatabaseError>(error)) return u"Database";
  if (Is<EDivByZero>(error)) return u"Divison By Zero";
  if (Is<ERangeError>(error)) return u"Range";
  if (Is<EIntOverflow>(error)) return u"Int Overflow";
  if (Is<EIntError>(error)) return u"Int";
  if (Is<EExternalException>(error)) return u"External Exception";
  if (Is<EInvalidPointer>(error)) return u"Invalid Pointer";
  if (Is<EListError>(error)) return u"List";
  if (Is<EStackOverflow>(error)) return u"Stack Overflow";
  return u"Allgemeiner";
}

std::vector<WideString> DetailLines(const std::exception& error) {
  std::vector<WideString> lines = {KindText(error) + u" Fehler", ExceptionMessage(error), u""};
  const auto* engine = dynamic_cast<const EDBEngineError*>(&error);
  if (!engine) return lines;
  const int32_t n = engine->ErrorCount();
  for (int32_t k = 0; k < n; ++k) {
    const TDBError& e = engine->Errors(k);
    lines.push_back(u"Error " + IntToStr(k + 1) + u" / " + IntToStr(n));
    lines.push_back(u"BDE-Error: " + IntToStr(e.ErrorCode) + u" Subcode: " + IntToStr(e.SubCode) +
                    u" Native Error: " + IntToStr(e.NativeError) + u" Category: " + IntToStr(e.Category));
    lines.push_back(e.Message);
    lines.push_back(u"");
  }
  return lines;
}

TLogSetting LogSettingOf(int32_t error_class) {
  return static_cast<TLogSetting>(static_cast<int32_t>(TLogSetting::LogDebugError) + 2 * error_class);
}

TLogSetting ShowSettingOf(int32_t error_class) {
  return static_cast<TLogSetting>(static_cast<int32_t>(TLogSetting::ShowDebugError) + 2 * error_class);
}

}  // namespace

bool TLog::LogErrorBlock(const std::vector<WideString>& block) {
  const bool was_open = bFileIsOpen;
  if (!WriteBlock(kLogError, block)) return false;
  // A report that had to open the file leaves it as it found it.
  if (!was_open) CloseLogFile();
  return true;
}

void TLog::ErrorOut(bool show, int32_t error_class, WideStringView output, WideStringView error_code,
                    const std::exception* error) {
  if (error_class < 0 || error_class >= kErrorClassCount) return;
  try {
    const TDateTime now = Now();
    const WideString class_name = kClassNames[error_class];
    const std::vector<WideString> details = error ? DetailLines(*error) : std::vector<WideString>();
    bool shown = false;
    {
      std::lock_guard<std::recursive_mutex> guard(FLock);
      const bool logged = IntSetting(LogSettingOf(error_class)) != 0;
      if (logged && BoolSetting(TLogSetting::LoggingEnabled)) {
        const WideString rule(58, u'~');
        std::vector<WideString> block = {
            u"", rule, FormatDateTime(u"yyyy-mm-dd; hh:mm:ss  ", now) + class_name + u" " + WideString(error_code),
            WideString(output)};
        for (const WideString& line : details) block.push_back(u">> " + line);
        block.push_back(rule);
        block.push_back(u"");
        LogErrorBlock(block);
      }
      // A Show value of 1 leaves it to the caller; any other shows what is logged.
      const int32_t show_value = IntSetting(ShowSettingOf(error_class));
      shown = (show_value == 1 ? show : logged) && BoolSetting(TLogSetting::ErrorShowEnabled);
    }
    if (!shown) return;
    // Shown without the lock, so that other threads keep logging meanwhile.
    TFormErrorShow form;
    form.LabelErrornr = WideString(error_code);
    form.MemoError = {WideString(output)};
    if (error) {
      form.MemoError.push_back(u"");
      form.MemoError.insert(form.MemoError.end(), details.begin(), details.end());
    }
    form.Caption = class_name;
    form.Picture = error_class;
    form.ShowModal();
  } catch (const std::exception&) {
    // An error report never raises to its caller.
  }
}
