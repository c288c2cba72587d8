#pragma once

#include "BuiltObjects.h"

#include <PCBProductNumberClassifier.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>

// A pass's match list as Python sees it: one array per fact, one row per
// target in match-list order.
struct TargetArrays {
    pybind11::array_t<std::int32_t> type;         // (n,)
    pybind11::array_t<std::int32_t> state;        // (n,)
    pybind11::array_t<std::int32_t> expectedLoc;  // (n, 2): x, y
    pybind11::array_t<std::int32_t> searchRect;   // (n, 4): x, y, width, height
    pybind11::array_t<std::int32_t> offset;       // (n, 2): x, y
    pybind11::array_t<double> score;              // (n,)
    pybind11::array_t<std::int32_t> attempts;     // (n,)
    pybind11::array_t<double> insideRatio;        // (n,)
    pybind11::array_t<std::int32_t> templateSize; // (n, 2): width, height
    pybind11::array_t<bool> secondLookSearched;   // (n,)
    pybind11::array_t<bool> secondLookFound;      // (n,)
    pybind11::array_t<double> secondLookScore;    // (n,)
    pybind11::array_t<float> secondLookCentre;    // (n, 2): x, y
};
PCB_BUILT_ONLY(TargetArrays, "PassFacts.targets gives them");

// What one pass did, with copies of its search image and match list.
struct PassObject {
    std::size_t candidate = 0;
    std::string primaryId;
    std::string secondaryId;
    bool rotated = false;
    std::int32_t state = 0;
    float score = 0.0f;
    std::int32_t searchScale = 0;
    pybind11::array_t<std::uint8_t> searchImage;
    TargetArrays targets;
    SecondLookFacts secondLook;
    PassFacts facts;  // without its search image: what the counting verdict reads
};
PCB_BUILT_ONLY(PassObject, "a pass observer is handed them");

// The Python view of a pass's facts (GIL held). The facts are valid only
// during the observer call, so everything is copied.
PassObject passObject(const PassFacts& facts);

// PassFacts, TargetFacts, SecondLook, counting_verdict.
void bindPasses(pybind11::module_& module);
