// Numbers and texts right-aligned in a field: padded on the left, never cut.
#include "terminal/formatting.h"

#include <gtest/gtest.h>

namespace zando {
namespace {

TEST(Formatting, IntStrAndPadStr) {
  EXPECT_EQ(INTSTR(42, 5), "   42");
  EXPECT_EQ(INTSTR(-7, 0), "-7");
  EXPECT_EQ(INTSTR(123456, 3), "123456");
  EXPECT_EQ(PADSTR("ab", 4), "  ab");
  EXPECT_EQ(PADSTR("abcdef", 4), "abcdef");
}

}  // namespace
}  // namespace zando
