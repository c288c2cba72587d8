#pragma once

// Puts a further golden of the product (another physical board, lying
// upright but a little elsewhere) onto the first golden's pixel frame, the
// data set's reference frame, so that the first golden's candidates can be
// measured at their own places on it.

#include "TargetPicking.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace teach {

struct Registration {
    cv::Matx23d toFirst = cv::Matx23d::eye(); // the other golden's pixels -> the first's
    // How the other board lies against the first: turned (clockwise on
    // screen) and scaled about the frame's centre, which it moves by `shift`.
    double turnDegrees = 0.0;
    double scale = 1.0;
    cv::Point2d shift;
    int anchors = 0;                          // the first golden's targets searched on the other
    int found = 0;                            // found there above acceptScore
    int agreeing = 0;                         // found where the fitted placement puts them
    std::string problem;                      // why it cannot be registered; empty when it can
};

// Searches the first golden's targets `anchors` (template rectangles) over
// the whole of the other golden's search image, as the classifier searches
// a board, and fits a turn, a scale and a shift to where they are found.
// A board that differs in places (a label, a fitted part) loses the targets
// there to the fit's outliers. `problem` says why no placement serves: too
// few targets found or agreeing, or a turn or scale that no board lying
// upright under the same camera shows.
Registration registerGolden(const TeachImages& first, const TeachImages& other, const std::vector<cv::Rect>& anchors,
                            const Progress& progress = {});

// The other golden's colour image moved onto the first golden's frame.
cv::Mat onFirstFrame(const cv::Mat& colour, const Registration& registration);

} // namespace teach
