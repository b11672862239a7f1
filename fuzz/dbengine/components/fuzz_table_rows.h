// The rows of an open table as text for the load fuzzers' comparisons: what
// cannot be read is written down as such, so that two databases of the same
// bytes give the same lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/foundation/vlr_field_types.h"
#include "tests/dbengine/components/support/vlr_container_database.h"

namespace vlr::fuzz_support {

// Up to max_rows rows of table, one line each, appended to lines; attempt(body)
// runs body and answers false when it raised one of the errors the target lets
// pass.
template <class Attempt>
void AppendTableRows(std::vector<std::string>& lines, components_test::TTableCursor& table, int32_t max_rows,
                     Attempt&& attempt) {
  const TVLRFieldDefs& defs = table.Cursor().FieldDefs();
  for (int32_t row = 0; row < max_rows; ++row) {
    bool more = false;
    if (!attempt([&] { more = table.Next(); })) lines.push_back("cannot read");
    if (!more) break;
    std::string line;
    for (int32_t field = 0; field < defs.Count(); ++field) {
      const bool read = attempt([&] {
        if (IsBLOBAdvancedFieldType(defs.GetDef(field)->AdvancedFieldType())) {
          const components_test::Bytes value = table.BLOB(field);
          line += std::to_string(value.size()) + ":" + std::string(value.begin(), value.end()) + "|";
        } else {
          line += table.Text(field).value_or("null") + "|";
        }
      });
      if (!read) line += "?|";
    }
    lines.push_back(line);
  }
}

}  // namespace vlr::fuzz_support
