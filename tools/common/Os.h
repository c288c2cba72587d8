#pragma once

// What the tools need of the operating system beyond the C++ library: the
// terminal and processes. The one place where POSIX and Windows differ for
// the tools.

#include <cstddef>
#include <filesystem>
#include <string>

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
