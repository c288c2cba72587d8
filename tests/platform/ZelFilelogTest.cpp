#include <ZelFilelog.h>

#include "TestSupport.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <functional>
#include <map>
#include <regex>
#include <stdexcept>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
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

#ifndef _WIN32
// What `call` writes to standard error, through a pipe: a file that gtest
// captures into would be cut short by a file size limit too.
std::string stderrThroughPipe(const std::function<void()>& call)
{
    int ends[2];
    if (::pipe(ends) != 0)
        throw std::runtime_error("pipe failed");
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(ends[1], STDERR_FILENO);
    ::close(ends[1]);
    call();
    std::cerr.flush();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    return text;
}
#endif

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

// A file size limit makes the entry's one write come up short, as a full
// disk would: the file is cut back to where the entry began, and the next
// entry starts on a line of its own, also after an unfinished line that a
// process left when it ended.
TEST_F(ZelFilelogTest, EntryCutShortLeavesNothingAndTheNextStartsOnItsOwnLine)
{
#ifdef _WIN32
    GTEST_SKIP() << "file size limits (RLIMIT_FSIZE) are POSIX's";
#else
    const struct {
        const char* name;
        std::string before;
        std::size_t room; // bytes the file may grow by before the limit
    } cases[] = {
        {"empty file, nothing fits", "", 0},
        {"empty file, a part fits", "", 9},
        {"whole lines, a part fits", "2026-12-24 11:14:09.215\tclassify\tinput image: 4x4x3\n", 9},
        {"unfinished line, a part fits", "2026-12-24 11:14:09.215", 9},
        {"unfinished line, only its line break fits", "2026-12-24 11:14:09.215", 1},
    };
    fs::create_directory("full");
    std::signal(SIGXFSZ, SIG_IGN); // a write beyond the limit then fails instead of ending the process
    rlimit unlimited{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A file of its own: each file is reported once.
        const std::string file = "full/" + std::string(c.name) + ".log";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.before;
        rlimit limited = unlimited;
        limited.rlim_cur = c.before.size() + c.room;
        const std::string reported = stderrThroughPipe([&] {
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
            ZelFilelog::put(file, "tag", "cut short");
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
        });
        EXPECT_EQ(readText(file), c.before);
        EXPECT_NE(reported.find(file), std::string::npos) << reported;

        ZelFilelog::put(file, "tag", "whole");
        const std::string after = readText(file);
        ASSERT_EQ(after.substr(0, c.before.size()), c.before);
        const bool unfinished = !c.before.empty() && c.before.back() != '\n';
        const std::string added = after.substr(c.before.size());
        ASSERT_EQ(added.substr(0, unfinished ? 1 : 0), unfinished ? "\n" : "");
        const std::vector<std::string> lines = splitLines(added.substr(unfinished ? 1 : 0));
        ASSERT_EQ(lines.size(), 1u) << added;
        EXPECT_EQ(withoutTimestamp(lines[0]), "tag\twhole");
        EXPECT_EQ(after.back(), '\n');
    }
#endif
}
