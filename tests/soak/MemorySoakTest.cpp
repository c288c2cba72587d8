// Memory over a long run: many calls of one classifier at all threads. The
// figure is the allocator's own count of bytes in use, not the resident size,
// which also holds freed memory the allocator keeps for reuse.
#include "SyntheticBoards.h"
#include "TestSupport.h"

#include <ClassificationResult.h>
#include <PCBProductNumberClassifier.h>

#include <malloc.h>
#include <omp.h>

#include <cstddef>
#include <string>

namespace {

std::size_t bytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

} // namespace

using MemorySoak = WorkDirTest;

// 10,000 calls of a small board at every thread the machine has: what is in
// use after call 10,000 is within 1 MB of what was in use after call 1,000.
TEST_F(MemorySoak, TenThousandCallsAtAllThreadsKeepMemoryFlat)
{
    constexpr int settleCalls = 1000;
    constexpr int calls = 10000;
    constexpr std::ptrdiff_t allowedGrowth = 1 << 20;
    omp_set_num_threads(omp_get_num_procs());
    const cv::Mat board = drawBoard({160, 120}, 30, 1, 5);
    PCBProductNumberClassifier classifier(
        {boardDataSet(board, "a", {{10, 12}, {90, 20}, {24, 70}}, {40, 40}, {120, 100})});

    std::size_t settled = 0;
    for (int call = 1; call <= calls; ++call) {
        ASSERT_EQ(decodeClassificationResult(classifier.classify(board)).status, ClassificationResult::Classified);
        if (call == settleCalls)
            settled = bytesInUse();
    }
    const auto growth = static_cast<std::ptrdiff_t>(bytesInUse()) - static_cast<std::ptrdiff_t>(settled);
    RecordProperty("growth_bytes", std::to_string(growth));
    EXPECT_LT(growth, allowedGrowth) << "bytes in use after call " << settleCalls << ": " << settled;
}
