#pragma once

// Where pcb-teach writes: the --out data set directory, replaced only as a
// whole and never at the cost of a user's files. One run at a time holds
// --out's lock (".OUT.pcb-teach.lock" beside it). The new data set is made
// in a hidden work directory beside --out (".OUT.pcb-teach-PID"); an old
// data set is moved aside into it only once the new one is complete and
// --out checked again, the new one renamed into place, and the old one
// removed with the work directory last. Where the system swaps two folders
// in one step (Linux), the new set and the old one trade places at once, so
// a reader of --out never finds it missing. Any failure on the way puts the
// old one back.

#include "RunLock.h"
#include "TeachCommandLine.h"

#include <filesystem>
#include <memory>

// --out as an absolute path without "." or ".." parts, after the refusals
// that need no file system (".", "..", a path ending in them, the root).
// Throws TeachError.
std::filesystem::path outPath(const TeachOptions& options);

// Removes the work directories that runs no longer alive left beside `out`,
// first putting back an old data set that one of them had moved aside.
void cleanUpStaleWork(const std::filesystem::path& out);

// Refuses (TeachError, nothing touched) an --out that is a symbolic link, a
// file, a mount point, or a folder that holds (or, yet to be made, would
// hold) an input or the --report file; a non-empty folder without --force,
// and with it one holding a file that is not part of a data set.
void checkOut(const TeachOptions& options, const std::filesystem::path& out);

// Refuses a --report that is a symbolic link or a directory (TeachError), or
// an input (UsageError).
void checkReport(const TeachOptions& options);

// Takes --out's lock for the run (making the folder it lies in, if missing);
// TeachError naming the holder when another run has it.
std::unique_ptr<RunLock> lockOut(const TeachOptions& options, const std::filesystem::path& out);

class WorkDirectory {
public:
    // Makes the work directory beside `out`; throws TeachError.
    explicit WorkDirectory(const std::filesystem::path& out);
    // Removes it, with the old data set when one was moved aside.
    ~WorkDirectory();

    WorkDirectory(const WorkDirectory&) = delete;
    WorkDirectory& operator=(const WorkDirectory&) = delete;

    // Checks --out again, as checkOut does, and puts the complete data set
    // `made` (inside the work directory) in its place; throws TeachError
    // with --out as it was. When --out changed meanwhile so that it may not
    // be replaced, the work directory stays with the new set, until the next
    // run for --out removes it.
    void replaceOut(const TeachOptions& options, const std::filesystem::path& made) const;

    const std::filesystem::path out;
    const std::filesystem::path path;

private:
    // Puts `made` in place of --out; throws TeachError with --out as it was.
    void moveIntoPlace(const std::filesystem::path& made) const;

    // Set when an old data set could not be put back (the next run puts it
    // back), or a new one may not replace --out: the work directory, which
    // then holds it, stays.
    mutable bool holdsASet = false;
};
