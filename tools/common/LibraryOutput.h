#pragma once

#include <mutex>
#include <string>

// Messages of OpenCV errors span several lines; a tool's report stays on one.
std::string oneLine(std::string text);

// The library's progress lines (the stretching's "Info:" lines) belong on
// standard error, since standard output is the tool's. While one lives, the
// library hands them here, from whichever thread classifies (dropped when
// quiet); passOn writes what came so far to standard error, its last line
// ended (the stretching's failure text has no line end), on the tool's own
// thread, so that they never cut into the progress bar or a line of the
// tool's. At its end the library's lines go to standard output again.
class LibraryProgressLines {
public:
    explicit LibraryProgressLines(bool quiet);
    ~LibraryProgressLines();

    LibraryProgressLines(const LibraryProgressLines&) = delete;
    LibraryProgressLines& operator=(const LibraryProgressLines&) = delete;

    void passOn();

private:
    std::mutex mutex;
    std::string text;
};
