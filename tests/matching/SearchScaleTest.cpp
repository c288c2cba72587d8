#include <SearchScale.h>

#include <gtest/gtest.h>

namespace {

// Windows left of or above the image have negative corners: reducing them
// truncates toward zero, not down, and a reduced pixel maps back to the
// full-resolution pixel under its centre.
TEST(SearchScale, NegativePositionsKeepTheirRounding)
{
    EXPECT_EQ(toReduced(cv::Rect(-5, -1, 9, 3), 2), cv::Rect(-2, 0, 4, 1));
    EXPECT_EQ(centreAtFullResolution(-1, 0, 3), cv::Point(-2, 1));
    EXPECT_EQ(centreAtFullResolution(3, 0, 4), cv::Point(14, 2));
}

} // namespace
