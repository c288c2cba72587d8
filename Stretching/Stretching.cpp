#include "Stretching.h"

#include <DataObjectState.h>
#include <PCBOfflineDataRef.h>
#include <PCBTeaching.h>
#include <ProgressLines.h>
#include <ZelFilelog.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <string>

namespace {

constexpr int histBins = 256;

// Factors outside this range come from frames without a board (a black or a
// blown-out exposure), not from a drift of the lighting: rescaling the
// stored weights by them would spoil the following frames.
constexpr float minWeightsFactor = 0.25f;
constexpr float maxWeightsFactor = 4.0f;

bool keepsWeights(float factor)
{
    return factor < minWeightsFactor || factor > maxWeightsFactor;
}

std::string describeKeptWeights(float factor)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(factor));
    return std::string("weights kept, factor ") + text;
}

// About 64 K pixels: a band's colour, unscaled and grey rows stay in cache
// from the conversion to the histogram, and handing a band to a thread costs
// little beside its work. Each call on a band is also below the size at
// which OpenCV would spread it over its own thread pool.
constexpr int bandPixels = 1 << 16;

// cv::calcHist counts in integers and converts them to float once. The counts
// of a band are below 2^24, so exact in float; summed as integers and
// converted once, they are the float counts of the whole image.
cv::Mat sumOfBandHists(const std::vector<cv::Mat>& bandHists)
{
    cv::Mat counts = cv::Mat::zeros(histBins, 1, CV_32S);
    cv::Mat bandCounts;
    for (const cv::Mat& bandHist : bandHists) {
        bandHist.convertTo(bandCounts, CV_32S);
        counts += bandCounts;
    }
    cv::Mat panelHist;
    counts.convertTo(panelHist, CV_32F);
    return panelHist;
}

// Share of the smoothed histogram mass at or below `peak`.
double coverageUpTo(const cv::Mat& smoothedHist, int peak)
{
    const double below = cv::sum(smoothedHist.rowRange(0, peak + 1))[0];
    const double total = cv::sum(smoothedHist)[0];
    return below / total;
}

} // namespace

void runBandsInTurn(int count, const std::function<void(int band)>& body)
{
    for (int band = 0; band < count; ++band)
        body(band);
}

std::vector<cv::Range> rowBands(const cv::Mat& image)
{
    if (image.empty())
        return {};
    const int rowsPerBand = std::max(1, bandPixels / image.cols);
    std::vector<cv::Range> bands;
    for (int top = 0; top < image.rows; top += rowsPerBand)
        bands.emplace_back(top, std::min(image.rows, top + rowsPerBand));
    return bands;
}

void readWeights(PCBOfflineData& data, float* weights)
{
    const std::lock_guard<std::mutex> weightsGuard(pcb::weightsMutex(data));
    std::copy(std::begin(data.rgbWeights), std::end(data.rgbWeights), weights);
}

void writeWeights(PCBOfflineData& data, const float* weights)
{
    const std::lock_guard<std::mutex> weightsGuard(pcb::weightsMutex(data));
    std::copy(weights, weights + std::size(data.rgbWeights), data.rgbWeights);
}

Stretching::Stretching(const Params& params)
    : params(params)
{
    if (4 % params.scale != 0) {
        cv::error(cv::Error::StsAssert, "4 % params.scale == 0", "Stretching::Stretching", __FILE__, __LINE__);
    }
}

void Stretching::stretch(const cv::Mat& colour, float* rgbWeights, cv::Mat& grey, int& conductorGL,
                         const BandLoop& bands) const
{
    // OpenCV orders channels blue, green, red; the weights are stored red first.
    const cv::Matx14d coefficients(static_cast<double>(rgbWeights[2]), static_cast<double>(rgbWeights[1]),
                                   static_cast<double>(rgbWeights[0]), static_cast<double>(rgbWeights[3]));
    // Conversion and histogram are per pixel and per count, so each band is
    // converted and counted on its own, while it is in cache.
    const std::vector<cv::Range> rows = rowBands(colour);
    const int bandCount = static_cast<int>(rows.size());
    cv::Mat unscaled(colour.size(), CV_MAKETYPE(colour.depth(), 1));
    std::vector<cv::Mat> bandHists(rows.size());
    // An image without bands goes to the conversion whole, which refuses it
    // as it refuses any image it cannot convert.
    if (rows.empty())
        cv::transform(colour, unscaled, coefficients);
    bands(bandCount, [&](int band) {
        cv::Mat unscaledBand = unscaled.rowRange(rows[band]);
        cv::transform(colour.rowRange(rows[band]), unscaledBand, coefficients);
        bandHists[band] = calcPanelHist(unscaledBand);
    });

    // Everything that can fail runs before the weights or the output change.
    const int peak = calcConductorGL(sumOfBandHists(bandHists));
    const float factor = static_cast<float>(params.targetConductorGL) / static_cast<float>(peak);

    conductorGL = peak;
    if (keepsWeights(factor)) {
        ZelFilelog::put("stretch", describeKeptWeights(factor));
    } else {
        rgbWeights[2] *= factor;
        rgbWeights[1] *= factor;
        rgbWeights[0] *= factor;
    }
    grey.create(colour.size(), CV_8UC1);
    bands(bandCount, [&](int band) {
        cv::Mat greyBand = grey.rowRange(rows[band]);
        unscaled.rowRange(rows[band]).convertTo(greyBand, CV_8U, static_cast<double>(factor));
    });
}

void Stretching::stretch(const cv::Mat& colour, PCBOfflineData& data, cv::Mat& grey, int& conductorGL,
                         const BandLoop& bands) const
{
    // The flow holds the data set only shared, so the weights need their own
    // exclusion for the whole read-use-rewrite.
    const std::lock_guard<std::mutex> weightsGuard(pcb::weightsMutex(data));
    stretch(colour, data.rgbWeights, grey, conductorGL, bands);
}

cv::Mat Stretching::calcPanelHist(const cv::Mat& grey) const
{
    const int channels[] = {0};
    const int histSize[] = {histBins};
    const float range[] = {0.0f, static_cast<float>(histBins)};
    const float* ranges[] = {range};
    cv::Mat panelHist;
    cv::calcHist(&grey, 1, channels, cv::noArray(), panelHist, 1, histSize, ranges, true, false);
    return panelHist;
}

int Stretching::calcConductorGL(const cv::Mat& panelHist) const
{
    cv::Mat smoothedHist;
    cv::blur(panelHist, smoothedHist, cv::Size(1, 5), cv::Point(-1, -1), cv::BORDER_REFLECT_101);

    int peak = calcHighestPeakOfPanelHist(smoothedHist, 0);
    double coverage = coverageUpTo(smoothedHist, peak);
    while (coverage < params.conductorCoverage) {
        peak = calcHighestPeakOfPanelHist(smoothedHist, peak);
        coverage = coverageUpTo(smoothedHist, peak);
        char line[128];
        std::snprintf(line, sizeof line, "Info: Stretching::calcConductorGL -- Conductor GL = %d, Coverage = %f\n",
                      peak, coverage);
        emitProgressLine(line);
    }
    return peak;
}

int Stretching::calcHighestPeakOfPanelHist(const cv::Mat& smoothedHist, int startBin) const
{
    // The square-root distance from the start bin favours brighter populations.
    cv::Mat weighted = cv::Mat::zeros(smoothedHist.size(), smoothedHist.type());
    for (int i = startBin; i < smoothedHist.rows; ++i) {
        weighted.at<float>(i) = std::sqrt(static_cast<float>(i) - static_cast<float>(startBin)) * smoothedHist.at<float>(i);
    }

    cv::Point maxLoc;
    cv::minMaxLoc(weighted, nullptr, nullptr, nullptr, &maxLoc);
    if (maxLoc.y <= 0) {
        emitProgressLine("Stretching error: invalid Stretching::Params::initRGB");
        cv::error(cv::Error::StsAssert, "max_loc.y > 0", "Stretching::calcHighestPeakOfPanelHist", __FILE__, __LINE__);
    }
    return maxLoc.y;
}

pcb::StretchedBoard stretchBoard(const cv::Mat& board, const std::array<float, 4>& weights)
{
    pcb::StretchedBoard stretched;
    std::array<float, 4> rescaled = weights;
    Stretching(Stretching::Params{}).stretch(board, rescaled.data(), stretched.grey, stretched.conductorGL);
    return stretched;
}
