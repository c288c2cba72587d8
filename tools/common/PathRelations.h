#pragma once

// How two paths of a run lie to each other, whatever way they are written:
// each resolved once as far as it exists (links, ".", ".."), and files
// compared as files (a hard link is the file it links).

#include <filesystem>

class Place {
public:
    explicit Place(std::filesystem::path path);

    // Whether both name the same file or folder.
    bool is(const Place& other) const;
    // Whether this lies inside the folder `dir` (at any depth), or is it.
    bool within(const Place& dir) const;

private:
    std::filesystem::path given;
    std::filesystem::path resolved;
};
