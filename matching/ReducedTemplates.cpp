#include "ReducedTemplates.h"

#include <opencv2/imgproc.hpp>

#include <vector>

cv::Mat reduceTemplate(const cv::Mat& templ, int factor)
{
    if (factor == 1)
        return templ;
    cv::Mat reduced;
    cv::resize(templ, reduced, cv::Size(), 1.0 / factor, 1.0 / factor, cv::INTER_LINEAR);
    return reduced;
}

void ReducedTemplates::add(const PCBClassificationBlock& classificationBlock, const TargetMatcher& matcher)
{
    // Strips are reduced by the scale, patterns by each level.
    for (const pcb::Target& target : classificationBlock.stripTargets)
        add(target.image, matcher.scale);
    for (const auto* targets : {&classificationBlock.patternTargets, &classificationBlock.secondaryPatternTargets})
        for (const pcb::Target& target : *targets)
            for (const int level : matcher.levels)
                add(target.image, level);
}

ReducedTemplates::Key ReducedTemplates::keyOf(const cv::Mat& templ, int factor)
{
    return {templ.data, templ.cols, templ.rows, templ.step[0], templ.type(), factor};
}

void ReducedTemplates::add(const cv::Mat& templ, int factor)
{
    if (factor == 1 || templ.empty())
        return;
    try {
        byTemplate.emplace(keyOf(templ, factor), reduceTemplate(templ, factor));
    } catch (const cv::Exception&) {
        // A template that cannot be reduced stays out: the search that needs
        // it reduces it itself and fails there, where the flow expects it.
    }
}

cv::Mat ReducedTemplates::reduced(const cv::Mat& templ, int factor) const
{
    const auto stored = byTemplate.find(keyOf(templ, factor));
    return stored != byTemplate.end() ? stored->second : reduceTemplate(templ, factor);
}
