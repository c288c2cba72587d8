#pragma once

#include "Affine.h"
#include "RegistratorBase.h"

#include <opencv2/core.hpp>

#include <vector>

struct PointPair {
    float referenceX;
    float referenceY;
    float imageX;
    float imageY;
};

// What an offset registrator predicts from before anything is matched.
struct OffsetRegistratorSettings {
    // The pixel sizes of the reference and of the image, in one unit: a
    // reference offset scales by referencePixelSize / pixelSize into the image.
    float referencePixelSize = 0.0f;
    cv::Point2f pixelSize;
    // The reference point known to lie at `imageOrigin` in the image.
    cv::Point2f referenceOrigin;
    cv::Point2f imageOrigin;
    // The half-widths of the uncertainty window while nothing is matched,
    // and what each reference pixel of distance from the reference origin
    // adds to them.
    cv::Point2f baseMargin;
    cv::Point2f marginGrowth;
};

// Predicts from the reference origin while nothing is matched, then from the
// nearest matched neighbours of the query point.
class OffsetRegistrator : public RegistratorBase {
public:
    // Nothing matched yet, the global fit the identity.
    explicit OffsetRegistrator(const OffsetRegistratorSettings& settings);

    using RegistratorBase::registrate;
    cv::Mat registrate(const cv::Point2f& point, cv::Point2f& predicted) override;
    cv::Mat registrate(const cv::Point2d& point, cv::Point2d& predicted, cv::Size& windowSize) override;
    cv::Mat registrate(const cv::Point2d& point, cv::Point2d& predicted) override;
    // The form the target selection uses: `margin` gets the half-widths of
    // the uncertainty window.
    cv::Mat registrate(const cv::Point2f& point, cv::Point2f& predicted, cv::Point2f& margin);

    // Replaces the point pairs and refits imageToReference; vectors of
    // different lengths change nothing.
    void update(const std::vector<cv::Point2f>& referencePoints, const std::vector<cv::Point2f>& imagePoints);

    const std::vector<PointPair>& pairs() const { return pointPairs; }
    const Affine& globalFit() const { return imageToReference; }

private:
    // The one computation behind every registrate form.
    cv::Mat compute(const cv::Point2f& point, cv::Point2f& predicted, cv::Point2f& margin,
                    cv::Size& windowSize) const;

    OffsetRegistratorSettings settings;
    std::vector<PointPair> pointPairs;
    Affine imageToReference = Affine::eye();
};
