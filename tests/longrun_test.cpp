// Counters of a run that lasts for billions of bytes: the in-process state after the
// 2^31st getbyte call, which only an image of 2 GiB and more reaches end to end.
#include <gtest/gtest.h>

#include <climits>

#include "kestrel.h"

TEST(LongRun, LengthCountWrapsAroundPastItsLowestValue) {
  resetstate();
  Ibuf[0] = 0x42;
  Ipos = 0;
  Iend = 1;
  GBcheck = INT32_MIN;
  EXPECT_EQ(getbyte(), 0x42);
  EXPECT_EQ(GBcheck, INT32_MAX);
  resetstate();
}
