#pragma once

#include "BuiltObjects.h"

#include <ClassificationResult.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <opencv2/core.hpp>

#include <string>
#include <vector>

// One candidate's values as Python sees them: read-only float32 arrays.
struct CandidateObject {
    std::string primaryId;
    std::string secondaryId;
    pybind11::array_t<float> originValues;
    pybind11::array_t<float> rotatedValues;
};
PCB_BUILT_ONLY(CandidateObject, "Result.candidates gives them");

// A result record as Python sees it. `decoded` is the record as the library
// decodes it, which verdicts read; the Python views are made once from it.
struct ResultObject {
    ClassificationResult decoded;
    pybind11::tuple candidates;
    pybind11::bytes record;
};
PCB_BUILT_ONLY(ResultObject, "Classifier.classify gives one");

// The verdict rule with these parameters.
VerdictRule verdictRule(float acceptScore, double minShare, double minMargin, bool trustExactOne);

// A read-only float32 array with these values (GIL held).
pybind11::array_t<float> readOnlyArray(const std::vector<float>& values);

// The Python view of a record and its decoded content (GIL held).
ResultObject resultObject(const cv::Mat& record, ClassificationResult decoded);

// Metadata, Candidate, Result and Status.
void bindResults(pybind11::module_& module);

// verdict() and what it returns.
void bindVerdict(pybind11::module_& module);
