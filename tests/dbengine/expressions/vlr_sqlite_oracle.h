// SQLite as the oracle of the functions where this dialect and SQLite's
// agree: one in-memory connection answering "SELECT <expression>".
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;

namespace vlr::expressions_test {

struct TSqliteValue {
  enum TKind { kNull, kInteger, kReal, kText } Kind = kNull;
  int64_t Integer = 0;
  double Real = 0;
  std::string Text;  // UTF-8
};

class TSqliteOracle {
 public:
  TSqliteOracle();
  ~TSqliteOracle();
  TSqliteOracle(const TSqliteOracle&) = delete;
  TSqliteOracle& operator=(const TSqliteOracle&) = delete;

  // The value of "SELECT expression"; a failing statement fails the test
  // (and answers a null).
  TSqliteValue Eval(const std::string& expression);

 private:
  sqlite3* FDb = nullptr;
};

}  // namespace vlr::expressions_test
