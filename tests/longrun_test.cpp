// Counters of a run that lasts for billions of bytes: the in-process state after the
// 2^31st getbyte call, which only an image of 2 GiB and more reaches end to end.
#include <gtest/gtest.h>

#include <climits>

#include "core.h"

TEST(LongRun, LengthCountWrapsAroundPastItsLowestValue) {
  fx::Stream st({0x42});
  st.in.GBcheck = INT32_MIN;
  EXPECT_EQ(kestrel::getbyte(st.in), 0x42);
  EXPECT_EQ(st.in.GBcheck, INT32_MAX);
}
