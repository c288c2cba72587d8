#pragma once

// A lock file held the way a run of a tool holds it (flock, its process id
// in it): the test stands for another run.

#ifndef _WIN32
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

class HeldLock {
public:
    explicit HeldLock(const std::filesystem::path& file) : descriptor(open(file.c_str(), O_RDWR | O_CREAT, 0644))
    {
        EXPECT_EQ(flock(descriptor, LOCK_EX | LOCK_NB), 0) << file;
        const std::string id = std::to_string(getpid()) + "\n";
        EXPECT_EQ(write(descriptor, id.data(), id.size()), static_cast<ssize_t>(id.size()));
    }
    ~HeldLock() { close(descriptor); }

    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    const int descriptor;
};
#endif
