#include <ZelFilelog.h>

#include "TestSupport.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

// "<timestamp>\t" of every line; the rest is what the test compares.
const std::regex timestamped(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\t(.*)$)");

std::string withoutTimestamp(const std::string& line)
{
    std::smatch match;
    if (!std::regex_match(line, match, timestamped)) {
        ADD_FAILURE() << "malformed log line: " << line;
        return line;
    }
    return match[1];
}

} // namespace

using ZelFilelogTest = WorkDirTest;

TEST_F(ZelFilelogTest, WritesOneTimestampedLinePerEntryFoldingTabsAndLineBreaks)
{
    struct Case {
        std::string tag, message, written;
    };
    const Case cases[] = {
        {"classify", "image stretched", "classify\timage stretched"},
        {"tag", "", "tag\t"},
        {"", "message", "\tmessage"},
        {"a\tb", "c\td", "a b\tc d"},
        {"line\nbreak", "carriage\rreturn", "line break\tcarriage return"},
        {"crlf", "one\r\ntwo\n\r", "crlf\tone two  "},
    };
    const std::string file = "deeper/logs/test.log"; // its directories do not exist yet
    for (const auto& c : cases)
        ZelFilelog::put(file, c.tag, c.message);
    ZelFilelog::sync();

    const auto lines = readLines(file);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(cases[i].written);
        EXPECT_EQ(withoutTimestamp(lines[i]), cases[i].written);
    }
}

TEST_F(ZelFilelogTest, RelativeFileFollowsTheWorkingDirectory)
{
    for (const char* sub : {"first", "second"}) {
        fs::create_directory(dir / sub);
        fs::current_path(dir / sub);
        ZelFilelog::put("DebugMessage/Quistor.log", "where", sub);
    }
    for (const char* sub : {"first", "second"}) {
        SCOPED_TRACE(sub);
        const auto lines = readLines(dir / sub / "DebugMessage" / "Quistor.log");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(withoutTimestamp(lines[0]), std::string("where\t") + sub);
    }
}

TEST_F(ZelFilelogTest, ConcurrentEntriesAreNeitherLostNorInterleaved)
{
    constexpr int threadCount = 8;
    constexpr int entriesPerThread = 300;
    const std::string padding(200, 'x'); // long entries make torn writes likely
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([t, &padding] {
            for (int i = 0; i < entriesPerThread; ++i)
                ZelFilelog::put("DebugMessage/Quistor.log", "thread" + std::to_string(t),
                                std::to_string(i) + padding);
        });
    for (auto& thread : threads)
        thread.join();

    // Each thread's entries arrive complete and in the order it wrote them.
    std::map<std::string, int> nextEntry;
    const auto entries = logEntries();
    ASSERT_EQ(entries.size(), std::size_t{threadCount * entriesPerThread});
    for (const auto& [tag, message] : entries)
        EXPECT_EQ(message, std::to_string(nextEntry[tag]++) + padding) << tag;
    EXPECT_EQ(nextEntry.size(), std::size_t{threadCount});
}

TEST_F(ZelFilelogTest, UnopenableFileIsReportedOnceAndDoesNotStopTheCaller)
{
    std::ofstream("blocker") << "a regular file, not a directory";
    ::testing::internal::CaptureStderr();
    ZelFilelog::put("blocker/Quistor.log", "tag", "lost");
    ZelFilelog::put("blocker/Quistor.log", "tag", "lost again");
    const std::string reported = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
    EXPECT_NE(reported.find("blocker/Quistor.log"), std::string::npos) << reported;
    ZelFilelog::put("DebugMessage/Quistor.log", "tag", "still logging");
    EXPECT_EQ(logMessages("tag"), std::vector<std::string>{"still logging"});
}

TEST_F(ZelFilelogTest, LogThatIsNoRegularFileNeverBlocksAndIsReportedOnce)
{
    const struct {
        const char* name;
        std::string file;
        std::function<void(const fs::path&)> prepare;
    } cases[] = {
    // FIFOs and /proc are POSIX's; a directory is a log that is no file on either system.
#ifndef _WIN32
        {"FIFO without a reader", "fifo/Quistor.log",
         [](const fs::path& file) {
             fs::create_directory(file.parent_path());
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
         }},
        // Not even root may create a directory in /proc.
        {"unwritable directory", "/proc/pcb-no-log-here/Quistor.log", [](const fs::path&) {}},
#endif
        {"directory", "directory/Quistor.log", [](const fs::path& file) { fs::create_directories(file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare(c.file);
        ::testing::internal::CaptureStderr();
        finishesWithin(
            std::chrono::seconds(10),
            [&] {
                ZelFilelog::put(c.file, "tag", "lost");
                ZelFilelog::put(c.file, "tag", "lost again");
                ZelFilelog::sync();
            },
            c.name);
        const std::string reported = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
        EXPECT_NE(reported.find(c.file), std::string::npos) << reported;
    }
    ZelFilelog::put("DebugMessage/Quistor.log", "tag", "still logging");
    EXPECT_EQ(logMessages("tag"), std::vector<std::string>{"still logging"});
}
