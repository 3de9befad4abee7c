// A first end-to-end conversion through the harness and fixture builder.
#include <gtest/gtest.h>

#include "harness.h"

using namespace fx;

TEST(Conversion, EmptyImageWithEndMarkerWritesTextHeaderOnly) {
  Image img;
  Result r = runkestrel({{"disk.td0", build(img)}}, {"disk.td0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "TD 1.5 3.5 LD MFM S-step, 2 sides\n0 tracks, 0 sectors converted.\n");
  EXPECT_EQ(r.files["disk.QVR"], text("QVR TD 1.5 3.5 LD MFM S-step, 2 sides\r\n\x1a"));
}
