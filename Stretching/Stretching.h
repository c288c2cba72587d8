#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <vector>

struct PCBOfflineData;

// Runs body(band) for every band in [0, count), in any order or side by side,
// and returns when all have run.
using BandLoop = std::function<void(int count, const std::function<void(int band)>& body)>;

// One band after another on the calling thread.
void runBandsInTurn(int count, const std::function<void(int band)>& body);

// The image's rows cut into bands of about the same number of pixels, small
// enough to stay in cache from one call on the band to the next. An empty
// image has none.
std::vector<cv::Range> rowBands(const cv::Mat& image);

// A data set's colour weights read or replaced under the exclusion that the
// stretching of its own weights holds.
void readWeights(PCBOfflineData& data, float* weights);
void writeWeights(PCBOfflineData& data, const float* weights);

// Turns a colour board image into a grey image whose conductor grey level
// lands on a fixed target level, rescaling the product's colour weights.
class Stretching {
public:
    // Eighteen settings; only conductorCoverage, targetConductorGL and scale
    // are read. The defaults are the values the classification flow sets.
    struct Params {
        std::int32_t spare1 = 0;
        double conductorCoverage = 0.96;
        double spare3 = 0.95;
        double spare4 = 0.05;
        float spare5 = 1.0f;
        std::int32_t spare6 = 0;
        std::int32_t spare7 = 0;
        std::int32_t spare8 = 0;
        float spare9 = 1.0f;
        std::int32_t spare10 = 40;
        std::int32_t targetConductorGL = 240;
        std::int32_t spare12 = 256;
        std::int32_t spare13 = 0;
        double spare14 = 0.2;
        double spare15 = 21.0;
        std::int32_t scale = 1;
        std::int32_t spare17 = 5;
        std::int32_t spare18 = 5;
    };

    explicit Stretching(const Params& params);

    // rgbWeights: red, green, blue weight and offset; the three weights are
    // rescaled in place, unless the factor lies outside [0.25, 4] (a frame
    // without a board), which is logged and leaves them as they were. The
    // conversion, the histogram and the final scaling work on row bands run
    // by `bands`; every pixel and every count is the one the whole image would give.
    void stretch(const cv::Mat& colour, float* rgbWeights, cv::Mat& grey, int& conductorGL,
                 const BandLoop& bands = runBandsInTurn) const;
    // The same on a data set's own weights, as one critical section per data
    // set so that concurrent calls never lose an update.
    void stretch(const cv::Mat& colour, PCBOfflineData& data, cv::Mat& grey, int& conductorGL,
                 const BandLoop& bands = runBandsInTurn) const;

    cv::Mat calcPanelHist(const cv::Mat& grey) const;
    int calcConductorGL(const cv::Mat& panelHist) const;
    int calcHighestPeakOfPanelHist(const cv::Mat& smoothedHist, int startBin) const;

private:
    Params params;
};
