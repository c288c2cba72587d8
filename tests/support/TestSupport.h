#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

// Checks the exception type and its what() text together; an exception of
// another type is a failure that names it, not an escape from the test.
#define EXPECT_THROW_MSG(statement, type, text)                                     \
    do {                                                                            \
        try {                                                                       \
            statement;                                                              \
            ADD_FAILURE() << "expected " #type " with \"" << (text) << "\"";         \
        } catch (const type& e) {                                                   \
            EXPECT_EQ(std::string(e.what()), std::string(text));                    \
        } catch (const std::exception& e) {                                         \
            ADD_FAILURE() << "expected " #type ", got " << typeid(e).name()         \
                          << " with \"" << e.what() << "\"";                        \
        } catch (...) {                                                             \
            ADD_FAILURE() << "expected " #type ", got an exception of unknown type"; \
        }                                                                           \
    } while (false)

// The whole content of a file, read as bytes.
std::string readText(const std::filesystem::path& file);
// The lines of a file without their line ends ('\n').
std::vector<std::string> readLines(const std::filesystem::path& file);
// The lines of a text, without their line ends.
std::vector<std::string> splitLines(const std::string& text);

// Runs `call` and waits at most `limit` for it. A call that blocks would
// hang the whole test run, so the process ends instead, with a message on
// standard output (standard error may be captured).
void finishesWithin(std::chrono::seconds limit, const std::function<void()>& call, const std::string& what);

// What a program run printed and how it ended.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program in the working directory (arguments quoted as given), with
// its standard output and error captured in the files "tool-stdout<tag>.txt"
// and "tool-stderr<tag>.txt" there: runs at the same time in one directory
// each need a tag of their own.
ToolRun runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& tag = "");

// A folder's entries, recursively and sorted, as text: "dir/", "file",
// "link@" (not followed); the files of a folder named `templates` stand as
// that folder. The test runner's capture files and the library's log
// folder are left out.
std::vector<std::string> folderListing(const std::filesystem::path& root);

// A new empty directory right under the system's temporary folder, its name
// unique to this process (test cases of one suite run as separate processes).
std::filesystem::path freshTempDirectory(const std::string& prefix);

// Runs a test in a fresh empty working directory, so that the library's
// relative log file "DebugMessage/Quistor.log" is the test's own.
class WorkDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Entries of DebugMessage/Quistor.log as (tag, message), in file order.
    std::vector<std::pair<std::string, std::string>> logEntries() const;
    // Messages of the entries with this tag, in file order.
    std::vector<std::string> logMessages(const std::string& tag) const;

    std::filesystem::path dir;

private:
    std::filesystem::path previous;
};
