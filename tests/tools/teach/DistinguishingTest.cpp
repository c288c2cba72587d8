// Teaching a product beside another that shares most of its look.

#include "TeachTestBoards.h"
#include "teach/Distinguishing.h"
#include "teach/TargetPicking.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

namespace {

using namespace teach_test_boards;

TEST(Distinguishing, BestScoreOnAnotherGoldenFindsASharedLookAnywhereEitherWayUp)
{
    const cv::Mat board = boardWith({sharedLook, ownLook});
    const teach::TeachImages images = imagesOf(board);
    const teach::TeachImages twin = imagesOf(otherProductsBoard());
    const teach::TeachImages upright = imagesOf(otherProductsBoard(false));
    const teach::TeachImages empty = imagesOf(plainBoard({900, 600}));
    for (const Scatter& scatter : sharedLook) {
        SCOPED_TRACE(scatter.seed);
        EXPECT_GT(teach::bestScoreOn(images, templateAround(scatter.centre), twin), 0.9);
        EXPECT_GT(teach::bestScoreOn(images, templateAround(scatter.centre), upright), 0.9);
        EXPECT_LT(teach::bestScoreOn(images, templateAround(scatter.centre), empty), 0.5);
    }
    for (const Scatter& scatter : ownLook) {
        SCOPED_TRACE(scatter.seed);
        EXPECT_LT(teach::bestScoreOn(images, templateAround(scatter.centre), twin), 0.7);
    }
    // A golden smaller than the template holds no placement of it.
    EXPECT_EQ(teach::bestScoreOn(images, templateAround({150, 150}), imagesOf(plainBoard({60, 60}))), -1.0);
}

// The picking takes the targets that tell the products apart first; those
// that match on the other golden only after every one of them, and without
// another golden the picking is as before.
TEST(Distinguishing, TargetsThatTellTheProductsApartArePickedFirst)
{
    const cv::Mat board = boardWith({sharedLook, ownLook});
    const teach::TeachImages images = imagesOf(board);
    teach::PickingSettings settings = fixedSide();
    const teach::PickedTargets alone = teach::pickTargets(images, wholeBoard(board), settings);
    ASSERT_TRUE(std::any_of(alone.patterns.begin(), alone.patterns.end(),
                            [](const teach::Measurement& m) { return onAny(m.rect, sharedLook); }))
        << "the board alone takes no target on the shared look";

    teach::PickedTargets picked = teach::measureCandidates(images, wholeBoard(board), settings);
    teach::measureOnOtherProducts(images, {imagesOf(otherProductsBoard())}, settings, picked.measured);
    for (const teach::Measurement& m : picked.measured)
        EXPECT_EQ(m.onOthers.size(), teach::eligible(m, settings) ? 1u : 0u) << m.rect;
    const cv::Rect frame(cv::Point(), board.size());
    teach::pick(picked, frame, settings);
    std::vector<teach::Measurement> all = picked.patterns;
    all.insert(all.end(), picked.secondaries.begin(), picked.secondaries.end());
    ASSERT_GE(all.size(), 3u);
    bool matchedOneYet = false;
    for (const teach::Measurement& m : all) {
        SCOPED_TRACE(m.rect);
        // Partly on a sharedLook scatter, the rest plain, it may tell them apart or not.
        if (onAny(m.rect, ownLook) || !onAny(m.rect, sharedLook)) {
            EXPECT_TRUE(teach::tellsApart(m)) << m.onOthers.front();
        }
        if (onAny(m.rect, sharedLook, true)) {
            EXPECT_FALSE(teach::tellsApart(m)) << m.onOthers.front();
        }
        EXPECT_FALSE(matchedOneYet && teach::tellsApart(m)) << "a target telling them apart after one that does not";
        matchedOneYet = matchedOneYet || !teach::tellsApart(m);
    }
    EXPECT_TRUE(covers(picked.patterns, ownLook[0].centre));
    EXPECT_TRUE(covers(picked.patterns, ownLook[1].centre));

    settings.patternTargets = 2;
    settings.secondaryTargets = 0;
    teach::pick(picked, frame, settings);
    ASSERT_EQ(picked.patterns.size(), 2u);
    for (const teach::Measurement& m : picked.patterns)
        EXPECT_TRUE(onAny(m.rect, ownLook)) << m.rect << " lies on the shared look";
}

} // namespace
