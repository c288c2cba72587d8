#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// Checks the exception type and its what() text together.
#define EXPECT_THROW_MSG(statement, type, text)                                     \
    do {                                                                            \
        try {                                                                       \
            statement;                                                              \
            ADD_FAILURE() << "expected " #type " with \"" << (text) << "\"";         \
        } catch (const type& e) {                                                   \
            EXPECT_EQ(std::string(e.what()), std::string(text));                    \
        }                                                                           \
    } while (false)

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
