// Memory over a long run: many calls of one classifier at all threads.
#include "MemoryInUse.h"
#include "TestSupport.h"

#include <ClassificationResult.h>
#include <PCBProductNumberClassifier.h>

#include <omp.h>

#include <cstddef>
#include <string>

using MemorySoak = WorkDirTest;

// 10,000 calls of a small board at every thread the machine has: what is in
// use after call 10,000 is within 1 MB of what was in use after call 1,000.
TEST_F(MemorySoak, TenThousandCallsAtAllThreadsKeepMemoryFlat)
{
    constexpr int settleCalls = 1000;
    constexpr int calls = 10000;
    constexpr std::ptrdiff_t allowedGrowth = 1 << 20;
    omp_set_num_threads(omp_get_num_procs());
    const cv::Mat board = soakBoard();
    PCBProductNumberClassifier classifier({soakDataSet(board)});

    std::size_t settled = 0;
    for (int call = 1; call <= calls; ++call) {
        ASSERT_EQ(decodeClassificationResult(classifier.classify(board)).status, ClassificationResult::Classified);
        if (call == settleCalls)
            settled = allocatorBytesInUse();
    }
    const auto growth = static_cast<std::ptrdiff_t>(allocatorBytesInUse()) - static_cast<std::ptrdiff_t>(settled);
    RecordProperty("growth_bytes", std::to_string(growth));
    EXPECT_LT(growth, allowedGrowth) << "bytes in use after call " << settleCalls << ": " << settled;
}
