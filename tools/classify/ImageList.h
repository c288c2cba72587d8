#pragma once

// The images of a run: IMAGE arguments as given, a directory replaced by its
// image files sorted by name (not recursing).

#include <string>
#include <vector>

struct ImageArgument {
    std::string path;   // as given, or the directory's path joined with the file name
    std::string name;   // the file's stem, made safe and unique in the run: names its pictures
    std::string error;  // set when a directory could not be listed or holds no image file
};

// True when the name's extension is that of a format OpenCV's image reader
// knows (in any case).
bool isImageFileName(const std::string& name);

// A text made of letters, digits, '.', '-' and '_' only (others become '_').
std::string fileSafe(const std::string& text);

std::vector<ImageArgument> expandImageArguments(const std::vector<std::string>& arguments);
