// Lock parameters of a database: how often and how long a lock request is
// retried. The wait budget is their product.
#pragma once

#include <cstdint>

namespace vlr {

struct TVLRLockParams {
  int32_t RetryCount = 1000;
  int32_t Delay = 1;  // milliseconds
};

}  // namespace vlr
