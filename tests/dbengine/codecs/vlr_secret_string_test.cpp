#include "dbengine/codecs/vlr_secret_string.h"

#include <gtest/gtest.h>

namespace vlr {
namespace {

TEST(SecretStringTest, CopiesMovesAndWipes) {
  TVLRSecretString a = "VLRtokenval";
  TVLRSecretString b = a;
  EXPECT_EQ(b.View(), "VLRtokenval");
  TVLRSecretString c = std::move(a);
  EXPECT_TRUE(a.empty());  // NOLINT: a moved-from secret is empty
  EXPECT_EQ(c, b);
  c = c.View().substr(3);  // a view of itself
  EXPECT_EQ(c.View(), "tokenval");
  b.Wipe();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.View(), "");
}

}  // namespace
}  // namespace vlr
