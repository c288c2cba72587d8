#include "MatchingInternal.h"
#include "SaturatingInt.h"

#include <OffsetRegistrator.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// What the selection sorts by, one per pending target.
struct SelectionRecord {
    std::int32_t index;
    std::int32_t type;
    double uniqueRatio;
    double insideRatio;
};

std::int32_t roundedInt(float value)
{
    return saturatedInt(std::roundf(value));
}

// The window around the predicted position, in full-resolution image pixels.
cv::Rect predictedWindow(const cv::Point2f& predicted, const cv::Point2f& margin, const cv::Mat& templ)
{
    return {roundedInt(predicted.x - margin.x), roundedInt(predicted.y - margin.y),
            roundedInt(templ.cols + 2 * margin.x), roundedInt(templ.rows + 2 * margin.y)};
}

// How much of the unique neighbourhood is left once the uncertainty is taken
// off, relative to the window.
double uniqueRatio(const TargetMatch& match, const cv::Size& uniqueSize, const cv::Point2f& margin)
{
    const std::int32_t a = saturatedInt(static_cast<double>(uniqueSize.width) - roundedInt(2 * margin.x));
    const std::int32_t b = saturatedInt(static_cast<double>(uniqueSize.height) - roundedInt(2 * margin.y));
    const double gx = static_cast<double>(a) / match.searchRect.width;
    const double gy = static_cast<double>(b) / match.searchRect.height;
    if (match.type == Strip)
        return gx;
    return gy < gx ? gy : gx;
}

// A window wider than the unique neighbourhood allows could catch a repeat of
// the pattern: it shrinks about its centre.
void limitToUniqueSize(cv::Rect& window, const cv::Size& uniqueSize)
{
    // Two thirds of an int32 is an int32; the sums before the division are
    // taken in 64 bits.
    const auto lw = static_cast<std::int32_t>((2 * std::int64_t{uniqueSize.width}) / 3);
    const auto lh = static_cast<std::int32_t>((2 * std::int64_t{uniqueSize.height}) / 3);
    if (window.width > lw) {
        window.x = saturatedInt(static_cast<double>(window.x) + (std::int64_t{window.width} - lw) / 2);
        window.width = lw;
    }
    if (window.height > lh) {
        window.y = saturatedInt(static_cast<double>(window.y) + (std::int64_t{window.height} - lh) / 2);
        window.height = lh;
    }
}

// Areas as doubles: a wide window's int area could overflow.
double area(const cv::Rect& rect)
{
    return static_cast<double>(rect.width) * static_cast<double>(rect.height);
}

double insideRatio(const cv::Rect& window, const cv::Rect& imageBounds)
{
    return area(intersection(window, imageBounds)) / area(window);
}

SelectionRecord prepareSearch(std::int32_t index, TargetMatch& match, OffsetRegistrator& registrator,
                              const cv::Rect& imageBounds, std::int32_t windowPadding)
{
    cv::Point2f predicted;
    cv::Point2f margin;
    registrator.registrate(getTargetLoc(match), predicted, margin);
    match.searchRect = predictedWindow(predicted, margin, getTargetImg(match));
    match.searchedInWindow = false;

    const cv::Size uniqueSize = getTargetUniqueSize(match);
    match.uniqueRatio = uniqueRatio(match, uniqueSize, margin);
    limitToUniqueSize(match.searchRect, uniqueSize);
    match.insideRatio = insideRatio(match.searchRect, imageBounds);
    const cv::Rect& window = match.searchRect;
    match.searchRect = saturatedRect(static_cast<double>(window.x) - windowPadding,
                                     static_cast<double>(window.y) - windowPadding,
                                     static_cast<double>(window.width) + 2.0 * windowPadding,
                                     static_cast<double>(window.height) + 2.0 * windowPadding);
    return {index, match.type, match.uniqueRatio, match.insideRatio};
}

// Best first: wholly inside the image, then most unique, then strips before
// patterns before secondary patterns.
bool searchesEarlier(const SelectionRecord& a, const SelectionRecord& b)
{
    if (a.insideRatio > b.insideRatio)
        return true;
    if (a.insideRatio < b.insideRatio)
        return false;
    if (a.uniqueRatio > b.uniqueRatio)
        return true;
    if (a.uniqueRatio < b.uniqueRatio)
        return false;
    return a.type < b.type;
}

// Takes the indices of the sorted records in passes, each index once.
class SearchOrder {
public:
    explicit SearchOrder(const std::vector<SelectionRecord>& records) : records(records) {}

    template <typename Wanted>
    void takeAll(Wanted wanted)
    {
        for (const SelectionRecord& record : records)
            if (wanted(record) && !isTaken(record.index))
                taken.push_back(record.index);
    }

    void takeFirst(std::size_t count)
    {
        taken.clear();
        for (std::size_t i = 0; i < std::min(count, records.size()); ++i)
            taken.push_back(records[i].index);
    }

    std::size_t size() const { return taken.size(); }
    std::vector<std::int32_t> indices() const { return taken; }

private:
    bool isTaken(std::int32_t index) const
    {
        return std::find(taken.begin(), taken.end(), index) != taken.end();
    }

    const std::vector<SelectionRecord>& records;
    std::vector<std::int32_t> taken;
};

// Fewer picks than this and the selection widens to lesser targets.
constexpr std::size_t minimumSearches = 4;

} // namespace

std::vector<std::int32_t> TargetMatcher::selectTargets(std::vector<TargetMatch>& matchList,
                                                       OffsetRegistrator& registrator,
                                                       const cv::Rect& imageBounds) const
{
    std::vector<SelectionRecord> records;
    for (std::size_t i = 0; i < matchList.size(); ++i)
        if (matchList[i].state == Pending)
            records.push_back(prepareSearch(static_cast<std::int32_t>(i), matchList[i], registrator, imageBounds,
                                            windowPadding));
    std::stable_sort(records.begin(), records.end(), searchesEarlier);

    SearchOrder order(records);
    order.takeAll([](const SelectionRecord& r) { return r.type == Strip && r.insideRatio >= 1.0; });
    order.takeAll([](const SelectionRecord& r) {
        return isPatternType(r.type) && r.insideRatio >= 1.0 && r.uniqueRatio >= 1.0;
    });
    if (order.size() < minimumSearches)
        order.takeAll([](const SelectionRecord& r) { return isPatternType(r.type) && r.insideRatio >= 1.0; });
    if (order.size() < minimumSearches)
        order.takeFirst(minimumSearches);
    return order.indices();
}
