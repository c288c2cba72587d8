#pragma once

#include "TargetMatcher.h"

#include <PCBTeaching.h>

#include <opencv2/core.hpp>

#include <cstddef>
#include <map>
#include <tuple>

// The reduced templates of some products, made once per classify call rather
// than once per search: every pass of a product and every search round
// reduces the same templates by the same factors. Read only once filled.
class ReducedTemplates {
public:
    // Reduces every template of the block by each factor the matcher's
    // searches reduce by.
    void add(const PCBClassificationBlock& classificationBlock, const TargetMatcher& matcher);
    // The template at 1/factor: the stored one, else reduced now.
    cv::Mat reduced(const cv::Mat& templ, int factor) const;

private:
    // A template's pixels (where, shape, row step, type) and the factor.
    using Key = std::tuple<const uchar*, int, int, std::size_t, int, int>;
    static Key keyOf(const cv::Mat& templ, int factor);
    void add(const cv::Mat& templ, int factor);

    std::map<Key, cv::Mat> byTemplate;
};
