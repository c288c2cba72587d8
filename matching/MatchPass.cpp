#include "MatchingInternal.h"

#include <OffsetRegistrator.h>
#include <ZelFilelog.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <string>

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
    return static_cast<std::int32_t>(std::roundf(value));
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
    const std::int32_t a = uniqueSize.width - roundedInt(2 * margin.x);
    const std::int32_t b = uniqueSize.height - roundedInt(2 * margin.y);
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
    const int lw = (2 * uniqueSize.width) / 3;
    const int lh = (2 * uniqueSize.height) / 3;
    if (window.width > lw) {
        window.x += (window.width - lw) / 2;
        window.width = lw;
    }
    if (window.height > lh) {
        window.y += (window.height - lh) / 2;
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
    return area(window & imageBounds) / area(window);
}

SelectionRecord prepareSearch(std::int32_t index, TargetMatch& match, OffsetRegistrator& registrator,
                              const cv::Rect& imageBounds, std::int32_t windowPadding)
{
    cv::Point2f predicted;
    cv::Point2f margin;
    registrator.registrate(getTargetLoc(match), predicted, margin);
    match.searchRect = predictedWindow(predicted, margin, getTargetImg(match));

    const cv::Size uniqueSize = getTargetUniqueSize(match);
    match.uniqueRatio = uniqueRatio(match, uniqueSize, margin);
    limitToUniqueSize(match.searchRect, uniqueSize);
    match.insideRatio = insideRatio(match.searchRect, imageBounds);
    match.searchRect.x -= windowPadding;
    match.searchRect.y -= windowPadding;
    match.searchRect.width += 2 * windowPadding;
    match.searchRect.height += 2 * windowPadding;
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

constexpr std::size_t minimumSearches = 4;
constexpr std::size_t firstIterationSearches = 8;

void updateFromMatches(OffsetRegistrator& registrator, const std::vector<TargetMatch>& matchList)
{
    std::vector<cv::Point2f> referencePoints;
    std::vector<cv::Point2f> imagePoints;
    matchedPointPairs(matchList, referencePoints, imagePoints);
    registrator.update(referencePoints, imagePoints);
}

std::size_t countMatched(const std::vector<TargetMatch>& matchList)
{
    return static_cast<std::size_t>(std::count_if(matchList.begin(), matchList.end(),
                                                  [](const TargetMatch& match) { return match.state == Matched; }));
}

bool isInside(const cv::Point2d& point, const cv::Rect& imageBounds)
{
    const double x = std::nearbyint(point.x);
    const double y = std::nearbyint(point.y);
    return x >= 0 && x < imageBounds.width && y >= 0 && y < imageBounds.height;
}

// Visible when the registrator puts both corners of the template inside the image.
bool isVisible(const TargetMatch& match, OffsetRegistrator& registrator, const cv::Rect& imageBounds)
{
    const cv::Mat templ = getTargetImg(match);
    const cv::Point2d topLeft(getTargetLoc(match));
    const cv::Point2d bottomRight = topLeft + cv::Point2d(templ.cols, templ.rows);
    cv::Point2d predictedTopLeft;
    cv::Point2d predictedBottomRight;
    registrator.registrate(topLeft, predictedTopLeft);
    registrator.registrate(bottomRight, predictedBottomRight);
    return isInside(predictedTopLeft, imageBounds) && isInside(predictedBottomRight, imageBounds);
}

float matchedScoreSum(const std::vector<TargetMatch>& matchList)
{
    float sum = 0.0f;
    for (const TargetMatch& match : matchList)
        if (match.state == Matched)
            sum += static_cast<float>(match.score);
    return sum;
}

MatchResult judge(const std::vector<TargetMatch>& matchList, OffsetRegistrator& registrator,
                  const cv::Rect& imageBounds)
{
    int visible = 0;
    int found = 0;
    for (const TargetMatch& match : matchList) {
        if (!isPatternType(match.type))
            continue;
        if (isVisible(match, registrator, imageBounds))
            ++visible;
        if (match.state == Matched)
            ++found;
    }
    if (visible > 0 && static_cast<double>(found) / static_cast<double>(visible) < 0.5)
        return {-2, 0.0f};
    if (visible == 0 && found == 0)
        return {2, 0.0f};
    return {1, matchedScoreSum(matchList)};
}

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

MatchResult TargetMatcher::matchOnce(std::vector<TargetMatch>& matchList, const cv::Mat& searchImage,
                                     OffsetRegistrator& registrator, MatchOutcome& outcome) const
{
    const cv::Rect imageBounds(0, 0, scale * searchImage.cols, scale * searchImage.rows);
    std::set<std::int32_t> selected;
    std::set<std::int32_t> matched;
    std::size_t previousMatched = 0;
    for (bool firstIteration = true;; firstIteration = false) {
        std::vector<std::int32_t> indices = selectTargets(matchList, registrator, imageBounds);
        if (firstIteration && indices.size() > firstIterationSearches)
            indices.resize(firstIterationSearches);
        selected.insert(indices.begin(), indices.end());

        searchTargets(indices, matchList, searchImage, *this);
        int finished = 0;
        for (const std::int32_t index : indices) {
            if (matchList[index].state != Pending)
                ++finished;
            if (matchList[index].state == Matched)
                matched.insert(index);
        }
        updateFromMatches(registrator, matchList);

        // Go on only while a round still settles targets and adds matches.
        const std::size_t matchedNow = countMatched(matchList);
        if (!firstIteration && (finished == 0 || matchedNow <= previousMatched))
            break;
        previousMatched = matchedNow;
    }
    ZelFilelog::put("matchOnce", "Selected: " + std::to_string(selected.size()) +
                                     " Matched: " + std::to_string(matched.size()));

    discardTargets(matchList);
    updateFromMatches(registrator, matchList);

    for (const TargetMatch& match : matchList)
        if (match.insideRatio >= 1.0)
            outcome.values.push_back(static_cast<float>(match.score));
    return judge(matchList, registrator, imageBounds);
}
