// The second process of the disk tables' tests: this test program run
// again (fork, then exec of the program itself), so nothing of the first
// process's memory (cipher cache, pages, handles) reaches it. It runs one
// disabled test, which a normal run skips; VLR_DISK_CHILD in its
// environment names its file or folder and the two pipes through which the
// processes talk, one byte a message.
#pragma once

#include <optional>
#include <string>

#include "tests/dbengine/tables/disk/disk_table_fixture.h"
#include "tests/dbengine/vlr_child_process.h"

namespace vlr::disk_test {

using test_util::kChildSetting;
using test_util::ParentLink;
using test_util::TChildRun;
using test_util::TParentLink;

class ProcessTest : public DiskTableTest {
 protected:
  // The child's link; the child also ends itself when its parent forgets it.
  static std::optional<TParentLink> ChildLink() {
    std::optional<TParentLink> link = ParentLink();
    if (link) ::alarm(120);
    return link;
  }
  std::string OutputPath() const { return folder_.Path("child-output.txt"); }
};

}  // namespace vlr::disk_test
