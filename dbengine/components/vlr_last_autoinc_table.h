// The table LAST_AUTOINC's expression node keeps open: a read-only
// TVLRTable of the session and database the expression names. The
// components' start-up installs OpenLastAutoincTable as the expression
// parser's opener.
#pragma once

#include <memory>

#include "dbengine/expressions/vlr_expr_node_system.h"

namespace vlr {

// The table opened read-only; the table's own failures propagate.
std::unique_ptr<IVLRLastAutoincTable> OpenLastAutoincTable(const TVLRLastAutoincTableParams& params);

}  // namespace vlr
