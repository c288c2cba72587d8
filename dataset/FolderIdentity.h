#pragma once

// Which folder a path names, told apart from a folder renamed into its place:
// the loader asks before and after reading a data set, so that a set replaced
// meanwhile is never handed out as a mix of the two.

#include <cstdint>
#include <filesystem>

class FolderIdentity {
public:
    // The folder `dir` names now, held open while the identity lives, so
    // that the system cannot hand its identity on to a folder made later. A
    // path that names no folder (or none that can be opened) has the empty
    // identity.
    explicit FolderIdentity(const std::filesystem::path& dir);
    ~FolderIdentity();

    FolderIdentity(const FolderIdentity&) = delete;
    FolderIdentity& operator=(const FolderIdentity&) = delete;

    // Whether `dir` still names the same folder (or still none).
    bool stillNamedBy(const std::filesystem::path& dir) const;

private:
    struct Id {
        bool found = false;
        std::uint64_t device = 0;
        std::uint64_t file = 0;
        bool operator==(const Id& other) const
        {
            return found == other.found && device == other.device && file == other.file;
        }
    };
    struct Opened {
        Id id;
        std::intptr_t handle = -1; // a file descriptor or a Windows handle; -1 when none
    };

    static Opened open(const std::filesystem::path& dir);
    static void close(std::intptr_t handle);

    Opened held;
};
