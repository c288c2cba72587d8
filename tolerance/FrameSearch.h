#pragma once

#include "Placement.h"
#include "SecondLookSetup.h"

#include <PassFacts.h>

#include <functional>

// A template's centre when its top-left corner lies at `corner`.
cv::Point2f centreOf(const cv::Point2f& corner, const cv::Size& size);

// The centre of a target's template at its reference place.
cv::Point2f referenceCentre(const TargetMatch& match);

// The template's four corners at the placement lie in the image: a window
// that leaves the image would compare the template with made-up pixels.
bool liesInImage(const TargetMatch& match, const Placement& placement, const cv::Rect& bounds);

// Searches one target in the search image warped into the reference frame
// by the placement, within the tolerance's margin around its place there.
SecondLookTarget searchAtPlacement(const TargetMatch& match, const cv::Mat& searchImage, const Placement& placement,
                                   const SecondLookSetup& setup);

// Runs `search` for 0..count-1 on the call's pool, or as one parallel loop.
void forEachSearch(int count, const std::function<void(int)>& search, const std::function<double(int)>& cost,
                   const SearchSupport& support);
