#pragma once

// A file that is whole or absent: written under a hidden temporary name in
// its own folder and renamed onto its name only once complete, so a run
// killed on the way leaves the previous file (or none), never part of one.
// The temporary file a killed run left is removed by the next one. A name
// that stands for a device or a FIFO (/dev/null, say) is written in place.

#include <filesystem>
#include <fstream>
#include <string>

class WholeFile {
public:
    // Opens the temporary file; throws std::runtime_error when it cannot.
    explicit WholeFile(std::filesystem::path file);
    // An uncommitted file is removed, and the one at its name stays as it was.
    ~WholeFile();

    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    std::ostream& stream() { return out; }
    // Flushes, closes and renames onto the name; throws std::runtime_error
    // when the text could not be written.
    void commit();

    const std::filesystem::path& path() const { return file; }

private:
    const std::filesystem::path file;
    const bool inPlace;
    const std::filesystem::path temporary; // the file itself when written in place
    std::ofstream out;
    bool committed = false;
};
