#pragma once

// Where pcb-teach writes: the --out data set directory, replaced only as a
// whole and never at the cost of a user's files. The new data set is made in
// a hidden work directory beside --out (".OUT.pcb-teach-PID"); an old data
// set is moved aside into it only once the new one is complete, the new one
// renamed into place, and the old one removed with the work directory last.
// Where the system swaps two folders in one step (Linux), the new set and the
// old one trade places at once, so a reader of --out never finds it missing.
// Any failure on the way puts the old one back.

#include "TeachCommandLine.h"

#include <filesystem>

// --out as an absolute path without "." or ".." parts, after the refusals
// that need no file system (".", "..", a path ending in them, the root).
// Throws TeachError.
std::filesystem::path outPath(const TeachOptions& options);

// Removes the work directories that runs no longer alive left beside `out`,
// first putting back an old data set that one of them had moved aside.
void cleanUpStaleWork(const std::filesystem::path& out);

// Refuses (TeachError, nothing touched) an --out that is a symbolic link, a
// file, a mount point, or a folder that holds an input or the --report file;
// a non-empty folder without --force, and with it one holding a file that
// is not part of a data set.
void checkOut(const TeachOptions& options, const std::filesystem::path& out);

class WorkDirectory {
public:
    // Makes the work directory beside `out`; throws TeachError.
    explicit WorkDirectory(const std::filesystem::path& out);
    // Removes it, with the old data set when one was moved aside.
    ~WorkDirectory();

    WorkDirectory(const WorkDirectory&) = delete;
    WorkDirectory& operator=(const WorkDirectory&) = delete;

    // Puts the complete data set `made` (inside the work directory) in
    // place of --out; throws TeachError with --out as it was.
    void moveIntoPlace(const std::filesystem::path& made) const;

    const std::filesystem::path out;
    const std::filesystem::path path;

private:
    // Set when an old data set could not be put back: the work directory,
    // which then holds it, stays for the next run to put it back.
    mutable bool holdsTheOldSet = false;
};
