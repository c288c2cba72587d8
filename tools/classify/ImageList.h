#pragma once

// The images of a run: IMAGE arguments as given, a directory replaced by its
// image files sorted by name (not recursing). A path that is not UTF-8 is
// refused: the JSON Lines hold UTF-8 only, and any other text of it would
// name a file that does not exist.

#include <string>
#include <vector>

struct ImageArgument {
    std::string path;   // as given, or the directory's path joined with the file name; readablePath
                        // of one that is not UTF-8
    std::string name;   // the file's stem, made safe and unique in the run: names its pictures
    std::string error;  // set when refused before reading: a directory that could not be listed
                        // or holds no image file, a path that is not UTF-8
    std::string action = "cannot read image"; // what the error stopped
};

// The path with each byte that is not part of a UTF-8 character written as
// \xHH (two upper-case hexadecimal digits): the path itself when it is UTF-8.
std::string readablePath(const std::string& path);

// True when the name's extension is that of a format OpenCV's image reader
// knows (in any case).
bool isImageFileName(const std::string& name);

// A text made of letters, digits, '.', '-' and '_' only (others become '_').
std::string fileSafe(const std::string& text);

std::vector<ImageArgument> expandImageArguments(const std::vector<std::string>& arguments);
