// Test helper: records the support routines' log lines while it lives.
#pragma once

#include <vector>

#include "platform/rtl/text.h"
#include "support/log_calls.h"

class TRecordingLog : public TLogTarget {
 public:
  struct Line {
    int32_t type;  // 1000, 1005, or 0 for an error report
    WideString code;
    WideString text;
  };
  TRecordingLog() { SetLogTarget(this); }
  ~TRecordingLog() override { SetLogTarget(nullptr); }

  void Log(int32_t log_type, const WideString& text) override { Lines.push_back({log_type, u"", text}); }
  void ErrorOut(bool, int32_t, const WideString& output, const WideString& code) override {
    Lines.push_back({0, code, output});
  }
  bool Has(WideStringView text) const {
    for (const Line& l : Lines) {
      if (l.text == text) return true;
    }
    return false;
  }
  // Some line holds part.
  bool HasPart(WideStringView part) const {
    for (const Line& l : Lines) {
      if (l.text.find(part) != WideString::npos) return true;
    }
    return false;
  }

  std::vector<Line> Lines;
};
