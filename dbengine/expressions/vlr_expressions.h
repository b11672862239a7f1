// TVLRExpressions: an owning list of expressions (select lists, argument
// lists, value lists).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dbengine/expressions/vlr_expression.h"

namespace vlr {

class TVLRExpressions {
 public:
  TVLRExpressions() = default;
  ~TVLRExpressions();
  TVLRExpressions(const TVLRExpressions&) = delete;
  TVLRExpressions& operator=(const TVLRExpressions&) = delete;

  int32_t GetCount() const { return static_cast<int32_t>(FExprList.size()); }
  TVLRExpression* GetValue(int32_t index) const { return FExprList.at(static_cast<size_t>(index)).get(); }
  // Frees the expression at index and stores value there.
  void SetValue(int32_t index, std::unique_ptr<TVLRExpression> value);
  void Clear();
  // A new, empty expression appended.
  TVLRExpression* AddCreated(TVLRBaseSession* session, TVLRSQLParams* params);
  // A copy of each of source's expressions (its session, parameters and a
  // copy of its tree); 12094 without source.
  void Assign(const TVLRExpressions* source);

 private:
  std::vector<std::unique_ptr<TVLRExpression>> FExprList;
};

// The argument expressions of a call of a stored function, one per
// argument in order, as the session's ParseStoredFunctionParams reads them.
class TVLRStoredFunctionCallParams : public TVLRExpressions {};

}  // namespace vlr
