/*
 * Turns the image arguments into the ordered list of inputs, each with a path and a name that no
 * other input shares. A directory is expanded in place; one that yields no images still leaves an
 * entry with the reason, so it does not vanish from the list. Naming runs last, over the whole
 * list, because uniqueness spans all arguments.
 */
#include "ImageList.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

void appendDirectory(const std::string& dir, std::vector<ImageArgument>& inputs)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(fs::u8path(dir), error), end; !error && it != end; it.increment(error)) {
        // Kept apart from `error`, which ends the loop: an entry whose type cannot be read is
        // skipped and the listing goes on.
        std::error_code notRegular;
        if (isImageFileName(it->path().filename().u8string()) && it->is_regular_file(notRegular))
            files.push_back(it->path());
    }
    // A listing that breaks off midway also ends here, and the files collected so far are dropped.
    if (error) {
        inputs.push_back({dir, "", error.message()});
        return;
    }
    if (files.empty()) {
        inputs.push_back({dir, "", "holds no image files"});
        return;
    }
    // Directory iteration has no specified order, so sorting is what makes the order repeatable.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().u8string() < b.filename().u8string(); });
    for (const fs::path& file : files)
        inputs.push_back({file.u8string(), "", ""});
}

// Boards of the same file name in different directories get "-2", "-3", ...
void nameUniquely(std::vector<ImageArgument>& inputs)
{
    std::set<std::string> used;
    for (ImageArgument& input : inputs) {
        const std::string stem = fileSafe(fs::u8path(input.path).stem().u8string());
        input.name = stem;
        // insert() refuses a name already taken, so the number grows until one is free:
        // a/board.png, b/board.png and c/board.png become board, board-2 and board-3.
        for (int n = 2; !used.insert(input.name).second; ++n)
            input.name = stem + "-" + std::to_string(n);
    }
}

} // namespace

bool isImageFileName(const std::string& name)
{
    std::string extension = fs::u8path(name).extension().u8string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The formats OpenCV's image reader knows.
    static const char* const known[] = {".png", ".jpg",  ".jpeg", ".jpe", ".bmp", ".dib", ".tif", ".tiff", ".webp",
                                        ".pbm", ".pgm",  ".ppm",  ".pnm", ".pxm", ".sr",  ".ras", ".jp2",  ".exr",
                                        ".hdr", ".pic", ".avif"};
    return std::find(std::begin(known), std::end(known), extension) != std::end(known);
}

std::string fileSafe(const std::string& text)
{
    std::string safe = text.empty() ? "_" : text;
    for (char& c : safe)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            c = '_';
    return safe;
}

std::vector<ImageArgument> expandImageArguments(const std::vector<std::string>& arguments)
{
    std::vector<ImageArgument> inputs;
    for (const std::string& argument : arguments) {
        std::error_code error;
        if (fs::is_directory(fs::u8path(argument), error))
            appendDirectory(argument, inputs);
        else
            inputs.push_back({argument, "", ""});
    }
    nameUniquely(inputs);
    return inputs;
}
