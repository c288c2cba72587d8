#pragma once

// What the tools need of the operating system beyond the C++ library: the
// terminal, processes, files made new and advisory locks. The one place
// where POSIX and Windows differ for the tools.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

bool stderrIsTerminal();
// The terminal's width on standard error; 80 when it cannot be asked.
std::size_t terminalColumns();

long processId();
// Whether a process with this id runs now (one that another user runs counts).
bool processIsRunning(long id);

// Whether `name` is `prefix` followed by the id of a process that no longer
// runs: a file or folder that a run, killed on the way, left behind.
bool leftByAnEndedRun(const std::string& name, const std::string& prefix);

// A directory that is the root of a mounted file system (never on Windows,
// where a drive's root is refused as a path ending in its root anyway).
bool isMountPoint(const std::filesystem::path& dir);

// Keeps a long run's heap from growing with the jobs side by side: glibc
// gives every thread that allocates an arena of its own, and each arena keeps
// the pages of the board images freed in it, so that fifteen jobs hold far
// more than the images they read at once. A MALLOC_ARENA_MAX the user set
// stands; nothing to do elsewhere.
void shareHeapArenas();

// ---- Files ----

#ifdef _WIN32
using FileHandle = void*; // a HANDLE
#else
using FileHandle = int;
#endif

// Makes `file` new for writing: fails (EEXIST) when anything has its name,
// a symbolic link included, so nothing is ever written through a link.
std::optional<FileHandle> createNewFile(const std::filesystem::path& file, std::error_code& error);
// Opens an existing device or FIFO for writing; refuses a regular file or a
// directory (whatever a link at the name leads to).
std::optional<FileHandle> openDeviceForWriting(const std::filesystem::path& file, std::error_code& error);
// Opens `file` for reading and writing, made if missing, never through a
// link: a lock file.
std::optional<FileHandle> openLockFile(const std::filesystem::path& file, std::error_code& error);

// Writes all of `bytes`; false with the reason when it cannot (a full disk
// is ENOSPC, also after a short write).
bool writeAll(FileHandle file, std::string_view bytes, std::error_code& error);
bool syncFile(FileHandle file, std::error_code& error);
bool closeFile(FileHandle file, std::error_code& error);
// Renames `from` onto `to`, replacing what is there (a link itself, not its target).
bool renameOnto(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);
// Makes the renames inside `dir` last (nothing to do on Windows, where the
// rename itself is written through).
bool syncFolder(const std::filesystem::path& dir, std::error_code& error);
// Syncs a file written by other means (the library's data set writer).
bool syncWrittenFile(const std::filesystem::path& file, std::error_code& error);

// Takes an exclusive advisory lock on the whole of an open file without
// waiting: false when another process holds it (or the reason in `error`).
bool tryLockFile(FileHandle file, std::error_code& error);
// Whether `file` still names the open file (its holder may have removed it).
bool stillNamedBy(FileHandle handle, const std::filesystem::path& file);
// Replaces the content of an open file by `text`.
bool rewriteFile(FileHandle file, std::string_view text, std::error_code& error);
