#pragma once

#include <opencv2/core.hpp>

#include <chrono>

// The phases of a classify call that the flow marks.
enum class ClassifyPhase {
    Halving,     // the board halved into the search image
    Stretching,  // one candidate's stretching
    Pass,        // one pass, its second look included
    Round,       // one search round of a pass
    SecondLook,  // the tolerant second look of a pass
    Encoding,    // the result record written into its matrix
};

// Timing points of a classify call, for the benchmark: the flow marks its
// phases, the searches each template correlation. Not part of the host
// interface. With no probe installed a point costs one atomic load.
class ClassifyProbe {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~ClassifyProbe() = default;
    // `index` is the candidate for the stretching, the pass (2 x candidate,
    // + 1 when turned) for a pass, its rounds and its second look, -1 for
    // the halving and the encoding.
    virtual void phase(ClassifyPhase phase, int index, Clock::time_point begin, Clock::time_point end) = 0;
    // One cv::matchTemplate call of the pass `pass` (-1 outside the flow's
    // passes) on `image` with `templ`.
    virtual void correlation(int pass, const cv::Mat& image, const cv::Mat& templ, Clock::time_point begin,
                             Clock::time_point end) = 0;

    // The probe receiving the points from now on; nullptr for none. The caller
    // keeps it alive while installed.
    static void install(ClassifyProbe* probe);
    static ClassifyProbe* installed();

    // The pass the calling thread works for, -1 when none.
    static int currentPass();
};

// Marks the calling thread as working for one pass while it lives.
class ScopedProbePass {
public:
    explicit ScopedProbePass(int pass);
    ~ScopedProbePass();
    ScopedProbePass(const ScopedProbePass&) = delete;
    ScopedProbePass& operator=(const ScopedProbePass&) = delete;

private:
    int previous;
};

// Reports the phase from its construction to its end, when a probe is installed.
class ProbePhase {
public:
    ProbePhase(ClassifyPhase phase, int index);
    ~ProbePhase();
    ProbePhase(const ProbePhase&) = delete;
    ProbePhase& operator=(const ProbePhase&) = delete;

private:
    ClassifyProbe* probe;
    ClassifyPhase marked;
    int index;
    ClassifyProbe::Clock::time_point begin;
};
