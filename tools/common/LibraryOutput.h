#pragma once

#include <cstdio>
#include <string>

// Messages of OpenCV errors span several lines; a tool's report stays on one.
std::string oneLine(std::string text);

// The library's stretching prints progress lines on standard output, which
// belongs to the tool. While one lives, standard output goes to a temporary
// file; at its end the text is passed on to standard error, its last line
// ended (the stretching's failure text has no line end), or dropped when
// quiet.
class LibraryOutputCapture {
public:
    explicit LibraryOutputCapture(bool quiet);
    ~LibraryOutputCapture();

    LibraryOutputCapture(const LibraryOutputCapture&) = delete;
    LibraryOutputCapture& operator=(const LibraryOutputCapture&) = delete;

    // Writes the tool's own text to standard output as it was before the
    // capture, past the library's lines; false when it cannot be written.
    bool writePast(const std::string& text) const;

private:
    void passOn() const;

    const bool quiet;
    std::FILE* const capture;
    int savedStdout = -1;
};
