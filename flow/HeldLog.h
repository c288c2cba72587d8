#pragma once

#include <LogDiversion.h>

#include <mutex>
#include <string>
#include <vector>

// Log entries of one piece of work that runs beside others, held so that they
// reach the log in the order the work is defined in rather than the order it
// happened to run in. While it is the calling thread's diversion
// (ScopedLogDiversion), ZelFilelog::put on that thread appends to it instead
// of writing.
class HeldLog final : public LogDiversion {
public:
    void divert(const std::string& file, const std::string& tag, const std::string& message) override;
    // Puts the held entries to their files in the order they were held, and
    // forgets them.
    void release();

private:
    struct Entry {
        std::string file;
        std::string tag;
        std::string message;
    };
    std::mutex entriesMutex; // the work's searches may log from several threads
    std::vector<Entry> entries;
};
