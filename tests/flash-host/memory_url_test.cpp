#include "flash-host/memory_url.h"

#include <gtest/gtest.h>

#include "platform/rtl/text.h"

namespace {

TEST(MemoryURL, TheMovieURLCarriesMarkerIdAndMovieName) {
  EXPECT_EQ(MemoryMovieURL(1),
            u"Z:\\FromMemory\\46A10F369771449587DE913EFC0A258C\\1\\E4ED7C01D28A43418DBF2CB92CC35E56.swf");
  EXPECT_EQ(MemoryMovieURL(12),
            u"Z:\\FromMemory\\46A10F369771449587DE913EFC0A258C\\12\\E4ED7C01D28A43418DBF2CB92CC35E56.swf");
}

TEST(MemoryURL, ParsingTable) {
  struct Case {
    const char* Text;
    bool Memory;
    int32_t Id;
    const char* Path;
  } cases[] = {
      {"Z:\\FromMemory\\46A10F369771449587DE913EFC0A258C\\1\\E4ED7C01D28A43418DBF2CB92CC35E56.swf", true, 1,
       "E4ED7C01D28A43418DBF2CB92CC35E56.swf"},
      {"Z:/FromMemory/46A10F369771449587DE913EFC0A258C/1/images/a.png", true, 1, "images/a.png"},
      {"file:///Z:/FromMemory/46A10F369771449587DE913EFC0A258C/1/images/a.png", true, 1, "images/a.png"},
      {"Z:\\FromMemory\\46A10F369771449587DE913EFC0A258C\\3\\sub\\dir\\b.xml", true, 3, "sub/dir/b.xml"},
      {"file:///Z:/FromMemory/46A10F369771449587DE913EFC0A258C/7/", true, 7, ""},
      {"anything46A10F369771449587DE913EFC0A258Cx42/p", true, 42, "p"},  // any separator, anything before
      {"46A10F369771449587DE913EFC0A258C", false, 0, ""},                // nothing after the marker
      {"46A10F369771449587DE913EFC0A258C/", false, 0, ""},               // one character only
      {"46A10F369771449587DE913EFC0A258C/1", false, 0, ""},              // no slash after the id
      {"46a10f369771449587de913efc0a258c/1/a.png", false, 0, ""},        // the marker's case counts
      {"file://46A10F369771449587DE913EFC0A258", false, 0, ""},          // the preload URL
      {"46A10F369771449587DE913EFC0A258C//a.png", false, 0, ""},         // no id
      {"46A10F369771449587DE913EFC0A258C/x1/a.png", false, 0, ""},       // id not decimal
      {"46A10F369771449587DE913EFC0A258C/-1/a.png", false, 0, ""},
      {"46A10F369771449587DE913EFC0A258C/99999999999/a.png", false, 0, ""},  // id too large
      {"http://example.com/a.swf", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    int32_t id = 0;
    WideString path;
    ASSERT_EQ(ParseMemoryURL(W(c.Text), id, path), c.Memory);
    if (!c.Memory) continue;
    EXPECT_EQ(id, c.Id);
    EXPECT_EQ(U8(path), c.Path);
  }
}

TEST(MemoryURL, SamenessTable) {
  struct Case {
    const char* A;
    const char* B;
    bool Same;
  } cases[] = {
      {"Z:\\FromMemory\\46A10F369771449587DE913EFC0A258C\\1\\m.swf",
       "file:///Z:/FromMemory/46A10F369771449587DE913EFC0A258C/1/m.swf", true},
      {"Z:\\FromMemory\\46A10F369771449587DE913EFC0A258C\\1\\m.swf",
       "Z:\\FromMemory\\46A10F369771449587DE913EFC0A258C\\2\\m.swf", false},
      {"Z:\\FromMemory\\46A10F369771449587DE913EFC0A258C\\1\\m.swf",
       "Z:\\FromMemory\\46A10F369771449587DE913EFC0A258C\\1\\M.swf", false},
      {"Z:\\FromMemory\\46A10F369771449587DE913EFC0A258C\\1\\m.swf", "m.swf", false},
      {"http://a/b", "http://a/b", true},
      {"http://a/b", "HTTP://a/b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.A) + " | " + c.B);
    EXPECT_EQ(IsSameMemoryURL(W(c.A), W(c.B)), c.Same);
    EXPECT_EQ(IsSameMemoryURL(W(c.B), W(c.A)), c.Same);
  }
}

}  // namespace
