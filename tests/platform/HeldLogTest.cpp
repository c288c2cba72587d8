#include <HeldLog.h>
#include <ZelFilelog.h>

#include "TestSupport.h"

#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

} // namespace

class HeldLogTest : public WorkDirTest {};
// Run under ThreadSanitizer too.
class HeldLogConcurrency : public WorkDirTest {};

// A held log's entries reach the file when it is released, in the order they
// were held and after what was written directly before; a second release
// writes nothing again.
TEST_F(HeldLogTest, ReleaseWritesTheEntriesInTheOrderHeldAndOnce)
{
    HeldLog held;
    {
        const ScopedLogHold hold(held);
        for (const char* message : {"first", "second", "third"})
            ZelFilelog::put("pass", message);
        ZelFilelog::put("other/pass.log", "pass", "elsewhere");
    }
    ZelFilelog::put("direct", "before the release");
    EXPECT_EQ(logEntries(), (Entries{{"direct", "before the release"}}));
    EXPECT_TRUE(readLines("other/pass.log").empty());

    held.release();
    held.release();
    EXPECT_EQ(logEntries(),
              (Entries{{"direct", "before the release"}, {"pass", "first"}, {"pass", "second"}, {"pass", "third"}}));
    const std::vector<std::string> elsewhere = readLines("other/pass.log");
    ASSERT_EQ(elsewhere.size(), 1u);
    EXPECT_NE(elsewhere[0].find("\tpass\telsewhere"), std::string::npos) << elsewhere[0];
}

// Released on a thread whose hold it is, a held log writes its entries to the
// file instead of holding them again; a hold inside another ends with the
// outer one the thread's again.
TEST_F(HeldLogTest, ReleaseUnderItsOwnHoldWritesAndHoldsNest)
{
    HeldLog outer;
    HeldLog inner;
    {
        const ScopedLogHold holdOuter(outer);
        ZelFilelog::put("outer", "before");
        {
            const ScopedLogHold holdInner(inner);
            ZelFilelog::put("inner", "held");
        }
        ZelFilelog::put("outer", "after");
        outer.release();
        EXPECT_EQ(logEntries(), (Entries{{"outer", "before"}, {"outer", "after"}}));
    }
    EXPECT_EQ(HeldLog::active(), nullptr);
    inner.release();
    EXPECT_EQ(logEntries(), (Entries{{"outer", "before"}, {"outer", "after"}, {"inner", "held"}}));
}

// The searches of one pass hold into its log from several threads at once:
// nothing is lost, and each thread's entries keep their order.
TEST_F(HeldLogConcurrency, EntriesHeldFromSeveralThreadsAreAllReleasedInTheirThreadsOrder)
{
    constexpr int threadCount = 6;
    constexpr int entriesPerThread = 200;
    HeldLog held;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([t, &held] {
            const ScopedLogHold hold(held);
            for (int i = 0; i < entriesPerThread; ++i)
                ZelFilelog::put("thread" + std::to_string(t), std::to_string(i));
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(logEntries().empty());

    held.release();
    const Entries entries = logEntries();
    ASSERT_EQ(entries.size(), std::size_t{threadCount * entriesPerThread});
    std::map<std::string, int> nextEntry;
    for (const auto& [tag, message] : entries)
        EXPECT_EQ(message, std::to_string(nextEntry[tag]++)) << tag;
}
