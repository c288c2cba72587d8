#pragma once

// Telling a product apart from another that shares most of its look (two
// layouts, or two revisions of one design): each candidate is searched over
// the whole of the other product's golden, as the classifier searches a
// board, and one that matches there tells the two apart nowhere.

#include "TargetPicking.h"

#include <vector>

namespace teach {

// The candidate's best correlation anywhere on another product's golden,
// as it lies and turned by 180 degrees (-1 where the template does not fit
// in it).
double bestScoreOn(const TeachImages& templates, const cv::Rect& rect, const TeachImages& other);

// Measures every eligible candidate on each other product's golden and
// keeps each best score in its `onOthers`.
void measureOnOtherProducts(const TeachImages& first, const std::vector<TeachImages>& others,
                            const PickingSettings& settings, std::vector<Measurement>& measured,
                            const Progress& progress = {});

} // namespace teach
