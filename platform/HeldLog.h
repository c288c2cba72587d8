#pragma once

#include <mutex>
#include <string>
#include <vector>

// Log entries of one piece of work that runs beside others, held so that they
// reach the log in the order the work is defined in rather than the order it
// happened to run in. While it is the calling thread's hold (ScopedLogHold),
// ZelFilelog::put on that thread appends to it instead of writing.
class HeldLog {
public:
    void hold(const std::string& file, const std::string& tag, const std::string& message);
    // Writes the held entries to their files in the order they were held, and
    // forgets them.
    void release();

    // The held log of the calling thread, nullptr when its entries are written.
    static HeldLog* active();

private:
    struct Entry {
        std::string file;
        std::string tag;
        std::string message;
    };
    std::mutex entriesMutex; // the work's searches may log from several threads
    std::vector<Entry> entries;
};

// Makes `log` the calling thread's held log while it lives.
class ScopedLogHold {
public:
    explicit ScopedLogHold(HeldLog& log);
    ~ScopedLogHold();
    ScopedLogHold(const ScopedLogHold&) = delete;
    ScopedLogHold& operator=(const ScopedLogHold&) = delete;

private:
    HeldLog* previous;
};
