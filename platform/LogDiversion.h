#pragma once

#include <string>

// Where ZelFilelog::put on the calling thread sends its entries instead of
// writing them. None is active by default; the flow activates one to order the
// entries of work that runs beside other work.
class LogDiversion {
public:
    virtual void divert(const std::string& file, const std::string& tag, const std::string& message) = 0;

    // The diversion active on the calling thread, nullptr when none.
    static LogDiversion* active();

protected:
    ~LogDiversion() = default;
};

// Makes `diversion` (nullptr: none, entries are written) the calling thread's
// diversion while it lives.
class ScopedLogDiversion {
public:
    explicit ScopedLogDiversion(LogDiversion* diversion);
    ~ScopedLogDiversion();
    ScopedLogDiversion(const ScopedLogDiversion&) = delete;
    ScopedLogDiversion& operator=(const ScopedLogDiversion&) = delete;

private:
    LogDiversion* previous;
};
