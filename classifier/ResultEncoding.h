#pragma once

#include <ClassificationResult.h>

#include <opencv2/core.hpp>

#include <cstddef>

// Bytes the record takes in its matrix.
std::size_t encodedSize(const ClassificationResult& result);

// Writes the record into a new square 8-bit matrix; the bytes it does not
// use are zero.
cv::Mat encodeClassificationResult(const ClassificationResult& result);
