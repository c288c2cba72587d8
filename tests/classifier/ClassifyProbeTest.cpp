// The timing points the benchmark reads: every phase of a classify call is
// marked, each with the index its probe documents.
#include "PCBClassificationFlow.h"

#include <ClassifyProbe.h>
#include <SyntheticBoards.h>
#include <Tolerance.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>

namespace {

// Keeps the set of indexes seen for each phase, so a repeated mark changes nothing: the test sees
// which indexes occur, not how often. The mutex allows marks from several threads at once.
class PhaseRecorder : public ClassifyProbe {
public:
    void phase(ClassifyPhase phase, int index, Clock::time_point, Clock::time_point) override
    {
        const std::lock_guard<std::mutex> guard(mutex);
        indexes[phase].insert(index);
    }
    void correlation(int, const cv::Mat&, const cv::Mat&, Clock::time_point, Clock::time_point) override {}

    std::map<ClassifyPhase, std::set<int>> indexes;

private:
    std::mutex mutex;
};

TEST(ClassifyProbe, EveryPhaseIsMarkedWithItsIndex)
{
    const cv::Mat board = drawBoard({480, 360}, 160, 1, 11);
    const std::vector<cv::Point> places{{40, 40}, {300, 60}, {180, 200}, {60, 260}};
    PCBClassificationFlow flow;
    flow.setOfflineDataList({boardDataSet(board, "p0", places, {56, 56}, {300, 300}),
                             boardDataSet(board, "p1", places, {48, 48}, {300, 300})});
    Tolerance tolerance;
    // Needed for the SecondLook entry that the expected map asks for.
    tolerance.secondLook = true;
    PhaseRecorder recorder;
    ClassifyProbe::install(&recorder);
    flow.classify(board, {}, {}, WeightsPolicy::EveryCall, tolerance);
    // The probe holds a pointer to a local object, so it is taken out before recorder goes out of
    // scope.
    ClassifyProbe::install(nullptr);

    // Two data sets give candidates 0 and 1; two orientations each give 2 x 2 = 4 passes, 0 to 3.
    // Index -1 marks a phase without a candidate or pass.
    const std::set<int> once{-1}, candidates{0, 1}, passes{0, 1, 2, 3};
    const std::map<ClassifyPhase, std::set<int>> expected{
        {ClassifyPhase::Halving, once},  {ClassifyPhase::Stretching, candidates}, {ClassifyPhase::Pass, passes},
        {ClassifyPhase::Round, passes},  {ClassifyPhase::SecondLook, passes},      {ClassifyPhase::Encoding, once}};
    EXPECT_EQ(recorder.indexes, expected);
}

} // namespace
