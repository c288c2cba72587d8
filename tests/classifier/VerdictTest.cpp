/*
 * Checks how chooseVerdict turns a classification record and a rule into a named product, an
 * orientation, a score and a margin. Test data starts as value lists per candidate, which
 * decodedRecord builds into a record and sends through the encoder and decoder before a verdict is
 * chosen. Further tests look at the share and mean behind a verdict, at rule parameters that must
 * raise an exception, and at the text form of an orientation, which a verdict carries as a string.
 */
#include "ResultEncoding.h"
#include "TestSupport.h"

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace {

constexpr std::int32_t classified = ClassificationResult::Classified;

struct Pass {
    std::vector<float> upright, rotated;
};

// A record as a host gets it: encoded and decoded again.
ClassificationResult decodedRecord(std::int32_t status, const std::vector<Pass>& passes)
{
    ClassificationResult result;
    result.kind = 1;
    result.status = status;
    // Three ids bound the input: a fourth entry in passes would read past this array. The
    // secondary id is a letter made from the index, so candidate 1 becomes PCB-B with b.
    const char* const ids[] = {"PCB-A", "PCB-B", "PCB-C"};
    for (std::size_t i = 0; i < passes.size(); ++i)
        result.candidates.push_back({ids[i], std::string(1, static_cast<char>('a' + i)), passes[i].upright,
                                     passes[i].rotated});
    return decodeClassificationResult(encodeClassificationResult(result));
}

VerdictRule ruleWith(double minMargin, bool trustExactOne = false)
{
    VerdictRule rule;
    rule.minMargin = minMargin;
    rule.trustExactOne = trustExactOne;
    return rule;
}

} // namespace

TEST(Verdict, RuleTable)
{
    // A pass's share is its found values over all its values, and the margin is the best share
    // less the next best, the same candidate's other way up included. For the exact minimum, 3/4 -
    // 2/4 = 0.25 still names PCB-A, while 3/4 - 3/5 = 0.15 names nothing. With 1.0s trusted, PCB-A
    // has 4/5 against 2/3, a lead of about 0.13, which is why that case lowers the minimum to 0.1.
    const struct {
        const char* name;
        std::int32_t status;
        std::vector<Pass> passes;
        VerdictRule rule;
        std::string primaryId, orientation;
        int candidate;
        // Both are expected even when nothing is named: the tie still reports a score of 2/3 and a
        // margin of 0.
        double score, margin;
    } cases[] = {
        {"clear winner upright", classified,
         {{{0.95f, 0.91f, 0.88f}, {0.3f, 0.2f, 0.4f}}, {{0.2f, 0.5f}, {0.1f, 0.3f}}},
         {}, "PCB-A", "upright", 0, 1.0, 1.0},
        {"clear winner turned", classified,
         {{{0.3f, 0.6f}, {0.2f, 0.1f}}, {{0.2f, 0.4f, 0.1f}, {0.9f, 0.97f, 0.65f}}},
         {}, "PCB-B", "rotated180", 1, 2.0 / 3, 2.0 / 3},
        {"tie between two products", classified,
         {{{0.9f, 0.9f, 0.3f}, {0.1f}}, {{0.2f}, {0.95f, 0.95f, 0.4f}}},
         {}, "", "none", -1, 2.0 / 3, 0.0},
        {"equal shares, the higher mean wins without a margin", classified,
         {{{0.9f, 0.9f, 0.3f}, {0.1f}}, {{0.2f}, {0.95f, 0.95f, 0.4f}}},
         ruleWith(0.0), "PCB-B", "rotated180", 1, 2.0 / 3, 0.0},
        {"found both ways up", classified,
         {{{0.9f, 0.8f}, {0.85f, 0.9f}}},
         {}, "", "none", -1, 1.0, 0.0},
        {"weak best", classified,
         {{{0.8f, 0.5f, 0.4f, 0.3f}, {0.2f}}, {{0.1f}, {0.3f}}},
         {}, "", "none", -1, 0.25, 0.25},
        {"a value at the acceptance score is not found", classified,
         {{{0.7f, 0.7f}, {0.1f}}},
         {}, "", "none", -1, 0.0, 0.0},
        {"margin exactly the minimum", classified,
         {{{0.9f, 0.9f, 0.9f, 0.1f}, {0.9f, 0.9f, 0.1f, 0.1f}}},
         {}, "PCB-A", "upright", 0, 0.75, 0.25},
        {"margin below the minimum", classified,
         {{{0.9f, 0.9f, 0.9f, 0.1f}, {0.9f, 0.9f, 0.9f, 0.1f, 0.1f}}},
         {}, "", "none", -1, 0.75, 0.75 - 0.6},
        {"empty value lists", classified,
         {{{}, {}}, {{}, {}}},
         {}, "", "none", -1, 0.0, 0.0},
        {"empty image", ClassificationResult::EmptyImage, {}, {}, "", "none", -1, 0.0, 0.0},
        {"no usable data set", ClassificationResult::NoUsableDataSet, {}, {}, "", "none", -1, 0.0, 0.0},
        {"never-searched 1.0s do not name a product", classified,
         {{{1.0f, 1.0f, 1.0f, 1.0f, 0.3f}, {1.0f, 1.0f, 0.2f}}, {{0.9f, 0.85f, 0.4f}, {0.2f}}},
         {}, "PCB-B", "upright", 1, 2.0 / 3, 2.0 / 3},
        {"only never-searched 1.0s", classified,
         {{{1.0f, 1.0f, 1.0f}, {1.0f, 0.1f}}},
         {}, "", "none", -1, 0.0, 0.0},
        {"a value that is not a number is not found", classified,
         {{{std::nanf(""), 0.9f, 0.9f}, {0.1f}}, {{std::nanf(""), std::nanf("")}, {0.3f}}},
         {}, "PCB-A", "upright", 0, 2.0 / 3, 2.0 / 3},
        {"1.0s trusted as perfect matches", classified,
         {{{1.0f, 1.0f, 1.0f, 1.0f, 0.3f}, {1.0f, 1.0f, 0.2f}}, {{0.9f, 0.85f, 0.4f}, {0.2f}}},
         ruleWith(0.1, true), "PCB-A", "upright", 0, 0.8, 0.8 - 2.0 / 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ClassificationVerdict verdict = chooseVerdict(decodedRecord(c.status, c.passes), c.rule);
        EXPECT_EQ(verdict.primaryId, c.primaryId);
        // Rebuilds the letter decodedRecord gave this index; -1 stands for an empty id.
        EXPECT_EQ(verdict.secondaryId, c.candidate < 0 ? "" : std::string(1, static_cast<char>('a' + c.candidate)));
        EXPECT_EQ(verdict.orientation, c.orientation);
        EXPECT_EQ(verdict.candidate, c.candidate);
        EXPECT_DOUBLE_EQ(verdict.score, c.score);
        // The margin is a difference of two shares, so rounding can leave it slightly off. A fixed
        // tolerance also works near 0, where a relative one would allow almost nothing.
        EXPECT_NEAR(verdict.margin, c.margin, 1e-12);
        EXPECT_EQ(verdict.scores.size(), c.status == classified ? c.passes.size() : 0u);
    }
}

TEST(Verdict, PassScoresLeaveNeverSearchedValuesOutOfTheMean)
{
    // 0.9 is found and 0.5 is not; the two 1.0s count towards the 4 values but are neither found
    // nor averaged, so the share is 1/4 and the mean is (0.9 + 0.5) / 2 = 0.7.
    const ClassificationVerdict verdict =
        chooseVerdict(decodedRecord(classified, {{{1.0f, 0.9f, 0.5f, 1.0f}, {}}}));
    ASSERT_EQ(verdict.scores.size(), 1u);
    EXPECT_DOUBLE_EQ(verdict.scores[0].upright.share, 0.25);
    // The float 0.9f widened to double differs from the double 0.9 by far more than
    // EXPECT_DOUBLE_EQ tolerates, hence the cast from float.
    EXPECT_DOUBLE_EQ(verdict.scores[0].upright.mean, (static_cast<double>(0.9f) + 0.5) / 2);
    // The share's two counts: "1 of 4 found".
    EXPECT_EQ(verdict.scores[0].upright.found, 1);
    EXPECT_EQ(verdict.scores[0].upright.counted, 4);
    // An empty pass must give plain zeros, not the NaN that 0 / 0 would yield.
    EXPECT_EQ(verdict.scores[0].rotated.share, 0.0);
    EXPECT_EQ(verdict.scores[0].rotated.mean, 0.0);
    EXPECT_EQ(verdict.scores[0].rotated.counted, 0);

    VerdictRule trusting;
    trusting.trustExactOne = true;
    // Trusted 1.0s are found and averaged: 3 of 4 found, mean 3.4 / 4 = 0.85. The score is copied
    // out, as the verdict itself is a temporary.
    const VerdictScore trusted = chooseVerdict(decodedRecord(classified, {{{1.0f, 0.9f, 0.5f, 1.0f}, {}}}), trusting)
                                     .scores[0].upright;
    EXPECT_DOUBLE_EQ(trusted.share, 0.75);
    EXPECT_EQ(trusted.found, 3);
    EXPECT_DOUBLE_EQ(trusted.mean, (2.0 + static_cast<double>(0.9f) + 0.5) / 4);

    // A NaN counts among the 3 values but is neither found nor part of the mean, which would
    // otherwise become NaN itself.
    const VerdictScore withNan =
        chooseVerdict(decodedRecord(classified, {{{std::nanf(""), 0.9f, 0.5f}, {}}})).scores[0].upright;
    EXPECT_DOUBLE_EQ(withNan.share, 1.0 / 3);
    EXPECT_EQ(withNan.found, 1);
    EXPECT_EQ(withNan.counted, 3);
    EXPECT_DOUBLE_EQ(withNan.mean, (static_cast<double>(0.9f) + 0.5) / 2);
}

// A rule parameter that is not a number, or beyond the range of what it is
// compared with, is refused, whatever the record.
TEST(Verdict, RuleParameterOutOfItsRangeIsRefused)
{
    // NaN compares false with both ends of a range, so a check for below or above alone would let
    // it through.
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        std::function<void(VerdictRule&)> set;
        const char* text;
    } cases[] = {
        {[&](VerdictRule& r) { r.acceptScore = nan; }, "verdict rule: acceptScore must be a number in [-1, 1], got nan"},
        {[&](VerdictRule& r) { r.acceptScore = 1.5f; }, "verdict rule: acceptScore must be a number in [-1, 1], got 1.5"},
        {[&](VerdictRule& r) { r.minShare = nan; }, "verdict rule: minShare must be a number in [0, 1], got nan"},
        {[&](VerdictRule& r) { r.minShare = -0.5; }, "verdict rule: minShare must be a number in [0, 1], got -0.5"},
        {[&](VerdictRule& r) { r.minMargin = inf; }, "verdict rule: minMargin must be a number in [0, 1], got inf"},
        {[&](VerdictRule& r) { r.minMargin = -inf; }, "verdict rule: minMargin must be a number in [0, 1], got -inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        VerdictRule rule;
        c.set(rule);
        // With an empty image there is nothing to judge, so a check made only while scoring would
        // miss the bad rule there.
        for (const std::int32_t status : {classified, std::int32_t{ClassificationResult::EmptyImage}})
            EXPECT_THROW_MSG(chooseVerdict(decodedRecord(status, {{{0.9f}, {0.1f}}}), rule), std::invalid_argument,
                             c.text);
    }
    // The ends of each range are rules: every value found, both passes equal,
    // no margin needed, so the first pass in record order is named.
    VerdictRule ends;
    // Here 0.9 and 0.1 both lie above -1, so both shares are 1 and the margin is 0; the upright
    // mean is also the higher, 0.9 against 0.1.
    ends.acceptScore = -1.0f;
    ends.minShare = 1.0;
    ends.minMargin = 0.0;
    EXPECT_EQ(chooseVerdict(decodedRecord(classified, {{{0.9f}, {0.1f}}}), ends).orientation, "upright");
}

// Each orientation's name reads back as that orientation, both passes name
// theirs, and a text that names none (a host's, or a changed spelling)
// reads as none rather than as a pass.
TEST(Verdict, OrientationNamesReadBack)
{
    const struct {
        Orientation orientation;
        const char* name;
    } names[] = {{Orientation::Upright, "upright"}, {Orientation::Rotated180, "rotated180"}, {Orientation::None, "none"}};
    for (const auto& c : names) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(orientationName(c.orientation), c.name);
        ClassificationVerdict verdict;
        verdict.orientation = orientationName(c.orientation);
        EXPECT_EQ(orientationOf(verdict), c.orientation);
    }
    EXPECT_EQ(passOrientation(false), Orientation::Upright);
    EXPECT_EQ(passOrientation(true), Orientation::Rotated180);
    // The match is exact: a missing number, an added space or a capital letter is enough to give
    // None.
    for (const char* text : {"", "rotated", "rotated 180", "Upright"}) {
        ClassificationVerdict verdict;
        verdict.orientation = text;
        EXPECT_EQ(orientationOf(verdict), Orientation::None) << text;
    }
}
