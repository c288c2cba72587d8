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

// Predicts from the reference origin while nothing is matched, then from the
// nearest matched neighbours of the query point.
class OffsetRegistrator : public RegistratorBase {
public:
    OffsetRegistrator(float referencePixelSize, float pixelSizeX, float pixelSizeY,
                      float referenceOriginX, float referenceOriginY,
                      float imageOriginX, float imageOriginY,
                      float baseMarginX, float baseMarginY,
                      float marginGrowthX, float marginGrowthY,
                      std::vector<PointPair> pointPairs, const Affine& imageToReference);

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

    float referencePixelSize;
    cv::Point2f pixelSize;
    cv::Point2f referenceOrigin;
    cv::Point2f imageOrigin;
    cv::Point2f baseMargin;
    cv::Point2f marginGrowth;
    std::vector<PointPair> pointPairs;
    Affine imageToReference;
};
