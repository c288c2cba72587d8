#include "TargetPicking.h"

#include <PCBTeaching.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>

namespace teach {

namespace {

// ---- Board ----

// Colours closer than this (per channel, after a light blur) are one surface.
constexpr int sameSurface = 30;
// The board region is found on a copy whose longer side is at most this.
constexpr int boardFindingSide = 1000;

cv::Vec3b medianColour(std::vector<cv::Vec3b> pixels)
{
    cv::Vec3b median;
    for (int c = 0; c < 3; ++c) {
        std::vector<uchar> channel;
        channel.reserve(pixels.size());
        for (const auto& pixel : pixels)
            channel.push_back(pixel[c]);
        std::nth_element(channel.begin(), channel.begin() + channel.size() / 2, channel.end());
        median[c] = channel[channel.size() / 2];
    }
    return median;
}

std::vector<cv::Vec3b> borderPixels(const cv::Mat& image)
{
    std::vector<cv::Vec3b> pixels;
    for (int x = 0; x < image.cols; ++x) {
        pixels.push_back(image.at<cv::Vec3b>(0, x));
        pixels.push_back(image.at<cv::Vec3b>(image.rows - 1, x));
    }
    for (int y = 0; y < image.rows; ++y) {
        pixels.push_back(image.at<cv::Vec3b>(y, 0));
        pixels.push_back(image.at<cv::Vec3b>(y, image.cols - 1));
    }
    return pixels;
}

bool sameColour(const cv::Vec3b& a, const cv::Vec3b& b)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(a[c]) - int(b[c])) >= sameSurface)
            return false;
    return true;
}

// Pixels of the background colour that are connected (8-connected) to the
// image border. A frame of background put around the image joins every such
// region, so one flood fill from the frame reaches exactly them.
cv::Mat backgroundMask(const cv::Mat& image, const cv::Vec3b& background)
{
    const cv::Scalar reach = cv::Scalar::all(sameSurface - 1);
    cv::Mat similar;
    cv::inRange(image, cv::Scalar(background) - reach, cv::Scalar(background) + reach, similar);
    cv::Mat framed;
    cv::copyMakeBorder(similar, framed, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(255));
    constexpr int reached = 128;
    cv::floodFill(framed, cv::Point(0, 0), cv::Scalar(reached), nullptr, cv::Scalar(), cv::Scalar(), 8);
    return framed(cv::Rect(1, 1, image.cols, image.rows)) == reached;
}

BoardRegion wholeFrame(const cv::Size& size)
{
    return {cv::Mat(size, CV_8U, cv::Scalar(255)), cv::Rect(cv::Point(), size)};
}

// ---- Candidates ----

// Sum of `values` over every side x side placement (top-left corner indexed).
cv::Mat placementSums(const cv::Mat& values, int side)
{
    cv::Mat integral;
    cv::integral(values, integral, CV_64F);
    const cv::Size placements(values.cols - side + 1, values.rows - side + 1);
    return integral(cv::Rect(side, side, placements.width, placements.height)) -
           integral(cv::Rect(0, side, placements.width, placements.height)) -
           integral(cv::Rect(side, 0, placements.width, placements.height)) +
           integral(cv::Rect(0, 0, placements.width, placements.height));
}

// The most candidates of a template side measured at first: many more than
// will be picked. They are the strongest structure of the board, so on a
// board whose dense parts hold most of it (rows of pads), plainer places such
// as labels are reached only when the measurement continues.
int candidateLimit(const PickingSettings& settings)
{
    return std::max(200, 12 * (settings.patternTargets + settings.secondaryTargets));
}

// ---- Measurement ----

// A correlation above this around the own peak belongs to its lobe.
constexpr float lobeLevel = 0.5f;

struct Rivals {
    std::vector<cv::Point> offsets; // from the own placement, search pixels
};

void collectRivals(const cv::Mat& response, const cv::Rect& excluded, cv::Point own, Rivals& rivals)
{
    for (int y = 0; y < response.rows; ++y) {
        const float* row = response.ptr<float>(y);
        for (int x = 0; x < response.cols; ++x)
            if (row[x] > acceptScore && !excluded.contains({x, y}))
                rivals.offsets.emplace_back(x - own.x, y - own.y);
    }
}

double maxOutside(const cv::Mat& response, const cv::Rect& excluded)
{
    cv::Mat copy = response.clone();
    copy(excluded & cv::Rect(cv::Point(), copy.size())).setTo(-1.0f);
    double best = -1.0;
    cv::minMaxLoc(copy, nullptr, &best);
    return best;
}

// The lobe of the own peak: the placements around it correlating above
// lobeLevel, connected to it. Returns its Chebyshev reach, or -1 when it
// reaches `limit` (the template matches itself moved far: a line, a blank).
int lobeReach(const cv::Mat& response, cv::Point peak, int limit)
{
    const cv::Rect box = cv::Rect(peak.x - limit, peak.y - limit, 2 * limit + 1, 2 * limit + 1) &
                         cv::Rect(cv::Point(), response.size());
    cv::Mat above = response(box) > lobeLevel;
    cv::Mat filled = cv::Mat::zeros(above.rows + 2, above.cols + 2, CV_8U);
    cv::floodFill(above, filled, peak - box.tl(), cv::Scalar(255), nullptr, cv::Scalar(), cv::Scalar(),
                  8 | cv::FLOODFILL_MASK_ONLY | (255 << 8));
    std::vector<cv::Point> lobe;
    cv::findNonZero(filled(cv::Rect(1, 1, above.cols, above.rows)), lobe);
    int reach = 0;
    for (const auto& point : lobe) {
        const cv::Point at = point + box.tl() - peak;
        reach = std::max({reach, std::abs(at.x), std::abs(at.y)});
    }
    return reach >= limit ? -1 : reach;
}

// The largest half-extents (x, y) of a neighbourhood centred on the own
// placement that hold no rival: first as a square, then each axis as far as
// the rivals beside it allow. INT_MAX where no rival bounds an axis.
cv::Point uniqueHalfExtents(const Rivals& rivals)
{
    int square = INT_MAX;
    for (const auto& r : rivals.offsets)
        square = std::min(square, std::max(std::abs(r.x), std::abs(r.y)));
    int halfX = INT_MAX;
    for (const auto& r : rivals.offsets)
        if (std::abs(r.y) < square)
            halfX = std::min(halfX, std::abs(r.x));
    int halfY = INT_MAX;
    for (const auto& r : rivals.offsets)
        if (std::abs(r.x) < halfX)
            halfY = std::min(halfY, std::abs(r.y));
    return {halfX, halfY};
}

// Rivals `half` search pixels away leave a neighbourhood of full-resolution
// placements strictly nearer; without one the neighbourhood reaches `reach`
// search pixels.
int fullResolutionHalfExtent(int half, int reach)
{
    return half == INT_MAX ? searchScale * reach : searchScale * half - 1;
}

cv::Rect turnedRect(const cv::Rect& rect, const cv::Size& image)
{
    return {image.width - rect.x - rect.width, image.height - rect.y - rect.height, rect.width, rect.height};
}

// The search-image pixels a full-resolution rectangle touches: a half-size
// template clear of them keeps its full-resolution template clear of it.
cv::Rect halfSizeCover(const cv::Rect& rect)
{
    const cv::Point from(rect.x / searchScale, rect.y / searchScale);
    const cv::Point to((rect.br().x + searchScale - 1) / searchScale, (rect.br().y + searchScale - 1) / searchScale);
    return {from, to};
}

// What holds on both goldens: the worst of each measure.
void keepWhatHoldsOnBoth(Measurement& m, const Measurement& other, int golden)
{
    if (m.onGoldens.empty())
        m.onGoldens.push_back({m.peak, m.margin});
    m.onGoldens.push_back({other.peak, other.margin});
    const std::string on = " on golden " + std::to_string(golden);
    if (other.peak < acceptScore || other.refused) {
        m.refused = true;
        m.why = (other.peak < acceptScore ? "matches below the acceptance score" : other.why) + on;
        return;
    }
    m.peak = std::min(m.peak, other.peak);
    m.sidelobe = std::max(m.sidelobe, other.sidelobe);
    m.turnedSidelobe = std::max(m.turnedSidelobe, other.turnedSidelobe);
    m.margin = std::min(m.margin, other.margin);
    m.uniqueSize = cv::Size(std::min(m.uniqueSize.width, other.uniqueSize.width),
                            std::min(m.uniqueSize.height, other.uniqueSize.height));
    if (other.nearestRepeat >= 0)
        m.nearestRepeat = m.nearestRepeat < 0 ? other.nearestRepeat : std::min(m.nearestRepeat, other.nearestRepeat);
}

} // namespace

cv::Mat defocused(const cv::Mat& image, int radius)
{
    cv::Mat disc = cv::getStructuringElement(cv::MORPH_ELLIPSE, {2 * radius + 1, 2 * radius + 1});
    disc.convertTo(disc, CV_32F, 1.0 / cv::countNonZero(disc));
    cv::Mat out;
    cv::filter2D(image, out, -1, disc, cv::Point(-1, -1), 0.0, cv::BORDER_REPLICATE);
    return out;
}

BoardRegion findBoard(const cv::Mat& colour)
{
    CV_Assert(colour.type() == CV_8UC3 && !colour.empty());
    const double factor = std::min(1.0, double(boardFindingSide) / std::max(colour.cols, colour.rows));
    cv::Mat small;
    cv::resize(colour, small, cv::Size(), factor, factor, cv::INTER_AREA);
    cv::blur(small, small, cv::Size(5, 5));

    const cv::Vec3b border = medianColour(borderPixels(small));
    const cv::Rect middle(small.cols / 4, small.rows / 4, std::max(1, small.cols / 2), std::max(1, small.rows / 2));
    const cv::Mat middleArea = small(middle);
    const std::vector<cv::Vec3b> middlePixels(middleArea.begin<cv::Vec3b>(), middleArea.end<cv::Vec3b>());
    if (sameColour(border, medianColour(middlePixels)))
        return wholeFrame(colour.size());

    cv::Mat board = ~backgroundMask(small, border);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(board, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    if (contours.empty())
        return wholeFrame(colour.size());
    const auto largest = std::max_element(contours.begin(), contours.end(), [](const auto& a, const auto& b) {
        return cv::contourArea(a) < cv::contourArea(b);
    });
    cv::Mat filled = cv::Mat::zeros(small.size(), CV_8U);
    cv::drawContours(filled, contours, static_cast<int>(largest - contours.begin()), cv::Scalar(255), cv::FILLED);

    BoardRegion region;
    cv::resize(filled, region.mask, colour.size(), 0, 0, cv::INTER_NEAREST);
    region.rect = cv::boundingRect(region.mask);
    return region;
}

int templateSideFor(const cv::Rect& board)
{
    const int side = (std::min(board.width, board.height) / 8 + 8) / 16 * 16;
    return std::clamp(side, 64, 160);
}

std::vector<int> templateSidesFor(const cv::Rect& board)
{
    const int base = templateSideFor(board);
    std::vector<int> sides{base};
    for (const int side : {(3 * base / 2 + 8) / 16 * 16, 2 * base})
        if (side <= std::min(board.width, board.height) / 2)
            sides.push_back(side);
    return sides;
}

std::vector<cv::Rect> findCandidates(const TeachImages& images, const BoardRegion& board, int side,
                                     const PickingSettings& settings)
{
    const int half = side / searchScale;
    const cv::Mat& search = images.search;
    if (search.cols < half || search.rows < half)
        return {};

    cv::Mat corners;
    cv::cornerMinEigenVal(search, corners, 3, 3);
    const cv::Mat structure = placementSums(corners, half);

    cv::Mat grey;
    search.convertTo(grey, CV_64F);
    const cv::Mat sums = placementSums(grey, half);
    const cv::Mat squares = placementSums(grey.mul(grey), half);

    // Off the board: outside its mask, or nearer its edge (or the image's)
    // than a quarter template: the outline is no target, since beyond it
    // lies whatever the line puts there, and a pattern cut by the edge may
    // be cut differently on the line.
    cv::Mat onBoard;
    cv::resize(board.mask, onBoard, search.size(), 0, 0, cv::INTER_NEAREST);
    const int clearance = std::max(2, half / 4);
    cv::copyMakeBorder(onBoard, onBoard, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::erode(onBoard, onBoard, cv::getStructuringElement(cv::MORPH_RECT, {2 * clearance + 1, 2 * clearance + 1}));
    onBoard = onBoard(cv::Rect(1, 1, search.cols, search.rows));
    for (const cv::Rect& region : settings.excluded)
        onBoard(halfSizeCover(region) & cv::Rect(cv::Point(), search.size())).setTo(0);
    cv::Mat offBoard;
    cv::Mat(onBoard == 0).convertTo(offBoard, CV_64F, 1.0 / 255);
    const cv::Mat offBoardSums = placementSums(offBoard, half);

    const double count = double(half) * half;
    cv::Mat strength(structure.size(), CV_32F, cv::Scalar(0));
    for (int y = 0; y < strength.rows; ++y)
        for (int x = 0; x < strength.cols; ++x) {
            const double mean = sums.at<double>(y, x) / count;
            const double variance = squares.at<double>(y, x) / count - mean * mean;
            const bool fullInImage =
                searchScale * x + side <= images.grey.cols && searchScale * y + side <= images.grey.rows;
            if (fullInImage && offBoardSums.at<double>(y, x) < 0.5 &&
                variance >= settings.minContrast * settings.minContrast)
                strength.at<float>(y, x) = static_cast<float>(structure.at<double>(y, x));
        }

    // The best placement of every cell of a grid a quarter template apart:
    // not only the peaks of the board's densest parts; overlapping
    // candidates are measured, the picking keeps the chosen ones apart.
    const int cell = std::max(2, half / 4);
    std::vector<std::pair<float, cv::Point>> maxima;
    for (int y = 0; y < strength.rows; y += cell)
        for (int x = 0; x < strength.cols; x += cell) {
            const cv::Rect area = cv::Rect(x, y, cell, cell) & cv::Rect(cv::Point(), strength.size());
            double best = 0.0;
            cv::Point at;
            cv::minMaxLoc(strength(area), nullptr, &best, nullptr, &at);
            if (best > 0.0)
                maxima.emplace_back(static_cast<float>(best), at + area.tl());
        }
    std::stable_sort(maxima.begin(), maxima.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    std::vector<cv::Rect> rects;
    for (const auto& [value, at] : maxima)
        rects.emplace_back(searchScale * at.x, searchScale * at.y, side, side);
    return rects;
}

Measurement measureCandidate(const TeachImages& images, const cv::Rect& board, const cv::Rect& rect,
                             const PickingSettings& settings)
{
    return measureCandidate(images, images, board, rect, settings);
}

Measurement measureCandidate(const TeachImages& templates, const TeachImages& images, const cv::Rect& board,
                             const cv::Rect& rect, const PickingSettings& settings)
{
    Measurement m;
    m.rect = rect;
    const cv::Mat halfTemplate = reduceTemplate(templates.grey(rect), searchScale);
    const cv::Rect searchBounds(cv::Point(), images.search.size());
    const cv::Point own(rect.x / searchScale, rect.y / searchScale);
    const cv::Rect ownRect(own, halfTemplate.size());
    const cv::Rect halfBoard(board.x / searchScale, board.y / searchScale, board.width / searchScale,
                             board.height / searchScale);
    const cv::Rect region = (halfBoard | ownRect) & searchBounds;
    const cv::Rect turnedRegion = (turnedRect(halfBoard, images.search.size()) | ownRect) & searchBounds;

    cv::Mat response;
    cv::matchTemplate(images.search(region), halfTemplate, response, cv::TM_CCOEFF_NORMED);
    cv::Point peak = own - region.tl();
    {
        const cv::Rect aroundPeak = cv::Rect(peak.x - 1, peak.y - 1, 3, 3) & cv::Rect(cv::Point(), response.size());
        cv::Point best;
        cv::minMaxLoc(response(aroundPeak), nullptr, &m.peak, nullptr, &best);
        peak = best + aroundPeak.tl();
    }

    const int halfSide = std::min(halfTemplate.cols, halfTemplate.rows);
    const int reach = lobeReach(response, peak, halfSide / 2);
    if (reach < 0) {
        m.refused = true;
        m.why = "matches itself moved by half its size (a line or a plain area)";
        return m;
    }
    const cv::Rect lobe(peak.x - reach, peak.y - reach, 2 * reach + 1, 2 * reach + 1);
    m.sidelobe = maxOutside(response, lobe);
    Rivals rivals;
    collectRivals(response, lobe, peak, rivals);

    cv::Mat turned;
    cv::matchTemplate(images.turnedSearch(turnedRegion), halfTemplate, turned, cv::TM_CCOEFF_NORMED);
    cv::minMaxLoc(turned, nullptr, &m.turnedSidelobe);
    collectRivals(turned, cv::Rect(), region.tl() + peak - turnedRegion.tl(), rivals);

    m.margin = m.peak - std::max(m.sidelobe, m.turnedSidelobe);
    const cv::Point halfExtents = uniqueHalfExtents(rivals);
    const int nearest = std::min(halfExtents.x, halfExtents.y);
    if (nearest != INT_MAX) {
        m.nearestRepeat = searchScale * nearest;
        if (m.nearestRepeat < settings.minRepeatDistance * rect.width) {
            m.refused = true;
            m.why = "repeats at short range";
            return m;
        }
    }
    // Nothing on the board rivals it along an axis: wherever the board lies
    // in the frame, beyond it lies background, so the neighbourhood reaches
    // over the whole frame.
    const int reachX = searchBounds.width;
    const int reachY = searchBounds.height;
    m.uniqueSize = cv::Size(rect.width + 2 * fullResolutionHalfExtent(halfExtents.x, reachX),
                            rect.height + 2 * fullResolutionHalfExtent(halfExtents.y, reachY));
    return m;
}

namespace {

// The board divided into about nine regions of similar shape; each may hold
// at most a fair share of the targets: twice an even share.
struct Regions {
    cv::Rect board;
    int columns = 1;
    int rows = 1;
    int quota = 1;

    Regions(const cv::Rect& board, int targets) : board(board)
    {
        const double aspect = std::sqrt(double(board.width) / std::max(1, board.height));
        columns = std::max(1, static_cast<int>(std::lround(3 * aspect)));
        rows = std::max(1, static_cast<int>(std::lround(3 / aspect)));
        quota = std::max(1, static_cast<int>(std::ceil(2.0 * targets / (columns * rows))));
    }

    int of(const cv::Rect& rect) const
    {
        const cv::Point centre = (rect.tl() + rect.br()) / 2 - board.tl();
        const int column = std::clamp(centre.x * columns / std::max(1, board.width), 0, columns - 1);
        const int row = std::clamp(centre.y * rows / std::max(1, board.height), 0, rows - 1);
        return row * columns + column;
    }
};

bool apart(const cv::Rect& rect, const std::vector<Measurement>& taken)
{
    const int gap = rect.width / 4;
    const cv::Rect grownRect(rect.x - gap, rect.y - gap, rect.width + 2 * gap, rect.height + 2 * gap);
    return std::none_of(taken.begin(), taken.end(), [&](const Measurement& m) { return !(m.rect & grownRect).empty(); });
}

// Adds to `taken`, by margin, the eligible candidates apart from every target
// taken and within their region's share, until it holds `wanted`; those that
// tell the product apart from the other products' goldens first.
void takeByMargin(std::vector<Measurement>& taken, const std::vector<Measurement>& candidates, const Regions& regions,
                  int wanted, const PickingSettings& settings)
{
    std::vector<const Measurement*> ranked;
    for (const auto& m : candidates)
        if (eligible(m, settings))
            ranked.push_back(&m);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Measurement* a, const Measurement* b) { return a->margin > b->margin; });
    std::stable_partition(ranked.begin(), ranked.end(), [](const Measurement* m) { return tellsApart(*m); });

    std::vector<int> perRegion(static_cast<std::size_t>(regions.columns * regions.rows), 0);
    for (const Measurement& m : taken)
        ++perRegion[static_cast<std::size_t>(regions.of(m.rect))];
    for (const Measurement* m : ranked) {
        if (static_cast<int>(taken.size()) >= wanted)
            break;
        int& inRegion = perRegion[static_cast<std::size_t>(regions.of(m->rect))];
        if (inRegion < regions.quota && apart(m->rect, taken)) {
            taken.push_back(*m);
            ++inRegion;
        }
    }
}

// The regions of `pick`: their shares count every target wanted.
Regions regionsFor(const cv::Rect& board, const PickingSettings& settings)
{
    return Regions(board, settings.patternTargets + settings.secondaryTargets);
}

void measureInParallel(const TeachImages& images, const cv::Rect& board, const std::vector<cv::Rect>& rects,
                       const PickingSettings& settings, std::vector<Measurement>& measured, const Progress& progress)
{
    measured.resize(rects.size());
    forEachInParallel(
        static_cast<int>(rects.size()),
        [&](int i) {
            const auto at = static_cast<std::size_t>(i);
            measured[at] = measureCandidate(images, board, rects[at], settings);
        },
        progress);
}

// Own peaks of half-size templates on the golden out of focus, as the
// self-check's placement shows it.
class DefocusedGolden {
public:
    explicit DefocusedGolden(const TeachImages& images)
        : images(images), search(reduceTemplate(defocused(images.grey, defocusRadius), searchScale))
    {
    }

    // The best correlation within a pixel or two of the template's own place.
    double peak(const cv::Rect& rect) const
    {
        const cv::Mat halfTemplate = reduceTemplate(images.grey(rect), searchScale);
        constexpr int slack = 2;
        const cv::Rect around =
            cv::Rect(rect.x / searchScale - slack, rect.y / searchScale - slack, halfTemplate.cols + 2 * slack,
                     halfTemplate.rows + 2 * slack) &
            cv::Rect(cv::Point(), search.size());
        if (around.width < halfTemplate.cols || around.height < halfTemplate.rows)
            return -1.0;
        cv::Mat response;
        cv::matchTemplate(search(around), halfTemplate, response, cv::TM_CCOEFF_NORMED);
        double best = -1.0;
        cv::minMaxLoc(response, nullptr, &best);
        return best;
    }

private:
    const TeachImages& images;
    cv::Mat search;
};

// The eligible candidates whose own peak out of focus reaches `floor`.
std::vector<Measurement> holdingUnderDefocus(const std::vector<Measurement>& candidates,
                                             const DefocusedGolden& golden, double floor,
                                             const PickingSettings& settings)
{
    std::vector<Measurement> holding;
    for (const Measurement& m : candidates)
        if (eligible(m, settings) && golden.peak(m.rect) >= floor)
            holding.push_back(m);
    return holding;
}

// The weakest own peak out of focus of the picked targets; the acceptance
// score when none is picked.
double weakestDefocusedPeak(const std::vector<Measurement>& picked, const DefocusedGolden& golden)
{
    if (picked.empty())
        return acceptScore;
    double weakest = 1.0;
    for (const Measurement& m : picked)
        weakest = std::min(weakest, golden.peak(m.rect));
    return weakest;
}

// The next `count` unmeasured candidates lying apart from every picked
// target (a candidate over one could never be picked); those passed over are
// dropped from `unmeasured` too.
std::vector<cv::Rect> nextUnmeasured(PickedTargets& picked, std::size_t count)
{
    std::vector<cv::Rect> batch;
    auto next = picked.unmeasured.begin();
    for (; next != picked.unmeasured.end() && batch.size() < count; ++next)
        if (apart(*next, picked.patterns) && apart(*next, picked.secondaries))
            batch.push_back(*next);
    picked.unmeasured.erase(picked.unmeasured.begin(), next);
    return batch;
}

} // namespace

void forEachInParallel(int count, const std::function<void(int)>& each, const Progress& progress)
{
    std::atomic<int> done{0};
    std::mutex progressMutex;
    runOnThreads(count, [&](int i) {
        each(i);
        const int finished = ++done;
        if (progress) {
            const std::lock_guard<std::mutex> guard(progressMutex);
            progress(finished, count);
        }
    });
}

PickedTargets measureCandidates(const TeachImages& images, const BoardRegion& board, const PickingSettings& settings,
                                const Progress& progress)
{
    PickedTargets picked;
    picked.templateSides =
        settings.templateSide > 0 ? std::vector<int>{settings.templateSide} : templateSidesFor(board.rect);
    std::vector<cv::Rect> rects;
    std::vector<std::vector<cv::Rect>> rests;
    const auto limit = static_cast<std::size_t>(candidateLimit(settings));
    for (const int side : picked.templateSides) {
        const std::vector<cv::Rect> ofSide = findCandidates(images, board, side, settings);
        const auto strongest = ofSide.begin() + static_cast<std::ptrdiff_t>(std::min(limit, ofSide.size()));
        rects.insert(rects.end(), ofSide.begin(), strongest);
        rests.emplace_back(strongest, ofSide.end());
    }
    // The rest of every side by rank, so that each batch of the continuation
    // takes of every side alike.
    for (std::size_t rank = 0; std::any_of(rests.begin(), rests.end(), [&](const auto& r) { return rank < r.size(); });
         ++rank)
        for (const auto& rest : rests)
            if (rank < rest.size())
                picked.unmeasured.push_back(rest[rank]);
    measureInParallel(images, board.rect, rects, settings, picked.measured, progress);
    return picked;
}

bool eligible(const Measurement& m, const PickingSettings& settings)
{
    return !m.refused && m.margin >= settings.minMargin;
}

bool tellsApartBy(double bestScore)
{
    return bestScore <= acceptScore;
}

bool tellsApart(const Measurement& m)
{
    return std::all_of(m.onOthers.begin(), m.onOthers.end(), tellsApartBy);
}

void forEachEligible(std::vector<Measurement>& measured, const PickingSettings& settings,
                     const std::function<void(Measurement&)>& each, const Progress& progress)
{
    std::vector<Measurement*> open;
    for (auto& m : measured)
        if (eligible(m, settings))
            open.push_back(&m);
    forEachInParallel(
        static_cast<int>(open.size()), [&](int i) { each(*open[static_cast<std::size_t>(i)]); }, progress);
}

void measureOnAnotherGolden(const TeachImages& first, const TeachImages& images, const cv::Rect& board,
                            const PickingSettings& settings, int golden, std::vector<Measurement>& measured,
                            const Progress& progress)
{
    forEachEligible(
        measured, settings,
        [&](Measurement& m) {
            keepWhatHoldsOnBoth(m, measureCandidate(first, images, board, m.rect, settings), golden);
        },
        progress);
}

void pick(PickedTargets& picked, const cv::Rect& board, const PickingSettings& settings)
{
    std::vector<Measurement> taken;
    takeByMargin(taken, picked.measured, regionsFor(board, settings),
                 settings.patternTargets + settings.secondaryTargets, settings);
    const auto patternCount = std::min<std::size_t>(taken.size(), static_cast<std::size_t>(settings.patternTargets));
    picked.patterns.assign(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(patternCount));
    picked.secondaries.assign(taken.begin() + static_cast<std::ptrdiff_t>(patternCount), taken.end());
}

int patternTargetsNeeded(const PickingSettings& settings)
{
    return std::min(fewestPatternTargets, settings.patternTargets);
}

void continueOverRemainingArea(PickedTargets& picked, const TeachImages& images, const BoardRegion& board,
                               const PickingSettings& settings, const MeasureFurther& measureFurther,
                               const Progress& progress)
{
    const int needed = patternTargetsNeeded(settings);
    const auto enough = [&] { return static_cast<int>(picked.patterns.size()) >= needed; };
    if (enough())
        return;
    Continuation& continuation = picked.continuation;
    continuation.ran = true;
    continuation.patternsBefore = static_cast<int>(picked.patterns.size());
    const DefocusedGolden golden(images);
    const double floor = weakestDefocusedPeak(picked.patterns, golden);
    // Batches as large as the first measurement keep a board whose rest holds
    // many candidates from measuring all of them when a few give the targets.
    const std::size_t batchSize = std::max<std::size_t>(1, picked.measured.size());
    const Regions regions = regionsFor(board.rect, settings);
    while (!enough() && !picked.unmeasured.empty()) {
        const std::vector<cv::Rect> rects = nextUnmeasured(picked, batchSize);
        std::vector<Measurement> batch;
        measureInParallel(images, board.rect, rects, settings, batch, progress);
        if (measureFurther)
            measureFurther(batch);
        takeByMargin(picked.patterns, holdingUnderDefocus(batch, golden, floor, settings), regions, needed, settings);
        continuation.measured += static_cast<int>(batch.size());
        picked.measured.insert(picked.measured.end(), batch.begin(), batch.end());
    }
    continuation.reached = enough();
}

PickedTargets pickTargets(const TeachImages& images, const BoardRegion& board, const PickingSettings& settings,
                          const Progress& progress)
{
    PickedTargets picked = measureCandidates(images, board, settings, progress);
    pick(picked, board.rect, settings);
    continueOverRemainingArea(picked, images, board, settings, {}, progress);
    return picked;
}

} // namespace teach
