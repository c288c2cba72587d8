#include "LogFile.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// One lock for every log file: entries from different threads never
// interleave, and a file's directory is created by one thread at a time.
std::mutex logMutex;
std::set<std::string> reportedUnwritable;

// Local time as "YYYY-MM-DD HH:MM:SS.mmm".
std::string timestamp()
{
    using namespace std::chrono;
    const auto sinceEpoch = system_clock::now().time_since_epoch();
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const auto millis = duration_cast<milliseconds>(sinceEpoch - wholeSeconds).count();
    const auto time = static_cast<std::time_t>(wholeSeconds.count());
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &time);
#else
    localtime_r(&time, &local);
#endif
    char text[64];
    const auto length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(millis));
    return text;
}

// A TAB or line break would split the entry's fields or lines. A CR LF pair
// is one line break and becomes one space.
std::string singleLine(const std::string& text)
{
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        line += c == '\t' || c == '\r' || c == '\n' ? ' ' : c;
    }
    return line;
}

// The log must never stop the work: a file that cannot be written is named
// once on standard error and its entries are dropped.
void reportUnwritable(const std::string& file)
{
    if (!reportedUnwritable.insert(file).second)
        return;
    std::cerr << "ZelFilelog: cannot append to \"" << singleLine(file)
              << "\"; entries that cannot be written are dropped\n";
}

// An entry is written whole or not at all: in one write, and when the write
// comes up short (a full disk, a file size limit) the file is cut back to
// where the entry began, so that no torn line stays behind. An entry starts
// on a line of its own also after a line that an ended process left
// unfinished.
#ifdef _WIN32
// The file system holds no FIFOs here; anything but a regular file (a
// directory, a device) is refused before opening.
bool writeEntry(const fs::path& path, const std::string& line)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::exists(status) && !fs::is_regular_file(status))
        return false;
    std::error_code sizeError; // `error` also tells of a file not there yet
    const std::uintmax_t size = fs::exists(status) ? fs::file_size(path, sizeError) : 0;
    if (sizeError)
        return false;
    char last = '\n';
    if (size > 0) {
        std::ifstream in(path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(size - 1));
        in.get(last);
    }
    const std::string entry = last == '\n' ? line : '\n' + line;
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out.write(entry.data(), static_cast<std::streamsize>(entry.size()));
    out.close();
    if (out)
        return true;
    fs::resize_file(path, size, sizeError);
    return false;
}
#else
// False when the file's last byte ends an unfinished line. A file that may
// be written but not read is taken as whole.
bool endsWithLineBreak(int descriptor, off_t size)
{
    char last = '\n';
    return size == 0 || ::pread(descriptor, &last, 1, size - 1) != 1 || last == '\n';
}

bool writeWhole(int descriptor, const std::string& entry)
{
    ssize_t written = 0;
    do
        written = ::write(descriptor, entry.data(), entry.size());
    while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(entry.size()))
        return true;
    if (written > 0) {
        // Appended: the file position is just past the part that was written.
        const off_t end = ::lseek(descriptor, 0, SEEK_CUR);
        if (end >= written && ::ftruncate(descriptor, end - written) != 0)
            std::cerr << "ZelFilelog: a torn entry stays in the log: " << std::strerror(errno) << '\n';
    }
    return false;
}

// For reading too, to see how the file ends; a file that may only be
// written is opened for writing alone.
int openForAppending(const fs::path& path)
{
    const int flags = O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC;
    const int descriptor = ::open(path.c_str(), O_RDWR | flags, 0666);
    if (descriptor >= 0 || errno != EACCES)
        return descriptor;
    return ::open(path.c_str(), O_WRONLY | flags, 0666);
}

// Opened without blocking, so a FIFO never waits for a reader; only a
// regular file is written to. One write per entry with O_APPEND keeps
// entries whole also beside other processes.
bool writeEntry(const fs::path& path, const std::string& line)
{
    const int descriptor = openForAppending(path);
    if (descriptor < 0)
        return false;
    struct stat info {};
    const bool written = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) &&
                         writeWhole(descriptor, endsWithLineBreak(descriptor, info.st_size) ? line : '\n' + line);
    ::close(descriptor);
    return written;
}
#endif

// Opened and closed per entry: the path is relative to the working
// directory, which may change between calls.
void append(const std::string& file, const std::string& line)
{
    const fs::path path = fs::u8path(file);
    std::error_code ignored; // a missing directory shows up when opening
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), ignored);
    if (!writeEntry(path, line))
        reportUnwritable(file);
}

} // namespace

void writeLogEntry(const std::string& file, const std::string& tag, const std::string& message)
{
    const std::string fields = singleLine(tag) + '\t' + singleLine(message) + '\n';
    const std::lock_guard<std::mutex> hold(logMutex);
    append(file, timestamp() + '\t' + fields);
}

void awaitLogEntries()
{
    // Every entry is handed to the system before its write returns, so
    // nothing of ours stays buffered; taking the lock waits for entries in
    // progress.
    const std::lock_guard<std::mutex> hold(logMutex);
}
