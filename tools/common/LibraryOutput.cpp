#include "LibraryOutput.h"

#include "Os.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

std::string oneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

LibraryOutputCapture::LibraryOutputCapture(bool quiet) : quiet(quiet), capture(std::tmpfile())
{
    if (!capture)
        throw std::runtime_error("cannot create a temporary file for the library's output");
    std::fflush(stdout);
    savedStdout = duplicateDescriptor(descriptorOf(stdout));
    if (savedStdout < 0 || redirectDescriptor(descriptorOf(capture), descriptorOf(stdout)) < 0) {
        std::fclose(capture);
        throw std::runtime_error("cannot divert the library's output");
    }
}

LibraryOutputCapture::~LibraryOutputCapture()
{
    std::fflush(stdout);
    redirectDescriptor(savedStdout, descriptorOf(stdout));
    closeDescriptor(savedStdout);
    if (!quiet)
        passOn();
    std::fclose(capture);
}

bool LibraryOutputCapture::writePast(const std::string& text) const
{
    for (std::size_t done = 0; done < text.size();) {
        const long n = writeDescriptor(savedStdout, text.data() + done, text.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void LibraryOutputCapture::passOn() const
{
    std::rewind(capture);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, capture)) > 0;)
        text.append(buffer, n);
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    std::cerr << text << std::flush;
}
