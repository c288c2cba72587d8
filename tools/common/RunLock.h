#pragma once

// An advisory lock that one run of a tool holds on what it replaces or
// writes into, for the whole run: a lock file (flock on POSIX, LockFileEx on
// Windows) that holds the id of the process holding it. The system releases
// it when the process ends, however it ends; the holder removes the file.

#include "Os.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

// Another process holds the lock.
class LockHeld : public std::runtime_error {
public:
    LockHeld(const std::filesystem::path& file, std::optional<long> holder);
    // "process <id>", or what stands for a holder that has not written its id yet.
    std::string who() const;
    // The holder's id, when it had written it yet.
    const std::optional<long> holder;
};

class RunLock {
public:
    // Takes the lock of `file`, made if missing, without waiting. Throws
    // LockHeld when another process holds it, std::runtime_error when the
    // file cannot be made or locked.
    explicit RunLock(std::filesystem::path file);
    // Removes the file and releases the lock.
    ~RunLock();

    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

private:
    const std::filesystem::path file;
    FileHandle handle;
};
