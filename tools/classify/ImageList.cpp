/*
 * Turns the command line's arguments into the ordered list of images to classify.
 * expandImageArguments drives it in three steps: directories become their image files, paths that
 * are not UTF-8 are refused, and last come the names, made from the paths as the second step left
 * them. A refused argument or directory stays in the list as an entry with its error set, so it
 * keeps its place and gets a name like the others.
 */
#include "ImageList.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>

namespace fs = std::filesystem;

namespace {

const char* const cannotReadDirectory = "cannot read directory";

// The length of the UTF-8 character at the start of `text` (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF); 0 when none starts there.
std::size_t utf8Length(std::string_view text)
{
    // Plain char may be signed, so bytes from 0x80 up are compared as unsigned values.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte unchecked, so `text` must not be empty; readablePath calls this only
    // while bytes are left.
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    // The lead byte gives the length and the range of the second byte.
    const auto [length, low, high] = lead >= 0xC2 && lead <= 0xDF   ? std::tuple{1u, 0x80, 0xBF}
                                     : lead == 0xE0                 ? std::tuple{2u, 0xA0, 0xBF}
                                     : lead == 0xED                 ? std::tuple{2u, 0x80, 0x9F}
                                     : lead >= 0xE1 && lead <= 0xEF ? std::tuple{2u, 0x80, 0xBF}
                                     : lead == 0xF0                 ? std::tuple{3u, 0x90, 0xBF}
                                     : lead >= 0xF1 && lead <= 0xF3 ? std::tuple{3u, 0x80, 0xBF}
                                     : lead == 0xF4                 ? std::tuple{3u, 0x80, 0x8F}
                                                                    : std::tuple{0u, 0, 0};
    // Here `length` counts the bytes after the lead, so the text needs at least length + 1 bytes.
    // C3 A9 gives length 1 and returns 2; C3 alone is cut short and returns 0.
    if (length == 0 || text.size() <= length || byte(1) < low || byte(1) > high)
        return 0;
    // The second byte has passed its own, sometimes narrower range; the third and fourth may be
    // any continuation byte.
    for (std::size_t i = 2; i <= length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length + 1;
}

// A path that is not UTF-8 stands as its readable text, refused.
void refuseUnlessUtf8(ImageArgument& input)
{
    const std::string readable = readablePath(input.path);
    if (readable == input.path)
        return;
    // The path is rewritten even when an error is already set, but that earlier error stays as the
    // reason.
    input.path = readable;
    if (input.error.empty())
        input.error = "its name is not UTF-8";
}

void appendDirectory(const std::string& dir, std::vector<ImageArgument>& inputs)
{
    std::vector<fs::path> files;
    std::error_code error;
    // With the error code passed in, a failed open or step ends the loop instead of throwing, and
    // `error` is looked at afterwards.
    for (fs::directory_iterator it(fs::u8path(dir), error), end; !error && it != end; it.increment(error)) {
        // Kept apart from `error`, so that an entry whose type cannot be read is skipped without
        // failing the whole directory.
        std::error_code notRegular;
        if (isImageFileName(it->path().filename().u8string()) && it->is_regular_file(notRegular))
            files.push_back(it->path());
    }
    // A listing that breaks off part way gives one error entry; the files found until then are
    // dropped.
    if (error) {
        inputs.push_back({dir, "", error.message(), cannotReadDirectory});
        return;
    }
    if (files.empty()) {
        inputs.push_back({dir, "", "holds no image files", cannotReadDirectory});
        return;
    }
    // Directory iteration has no defined order, so sorting keeps runs repeatable. The order is by
    // bytes: "B.png" comes before "a.png", and "10.png" before "2.png".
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
        // The insert both tests a name and reserves it. Three files with the stem x become x, x-2
        // and x-3; a later file whose own stem is x-2 becomes x-2-2.
        for (int n = 2; !used.insert(input.name).second; ++n)
            input.name = stem + "-" + std::to_string(n);
    }
}

} // namespace

bool isImageFileName(const std::string& name)
{
    // Only the part from the last dot counts, and a file named just ".png" has no extension, so it
    // is not taken for an image.
    std::string extension = fs::u8path(name).extension().u8string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The formats OpenCV's image reader knows.
    static const char* const known[] = {".png", ".jpg",  ".jpeg", ".jpe", ".bmp", ".dib", ".tif", ".tiff", ".webp",
                                        ".pbm", ".pgm",  ".ppm",  ".pnm", ".pxm", ".sr",  ".ras", ".jp2",  ".exr",
                                        ".hdr", ".pic", ".avif"};
    return std::find(std::begin(known), std::end(known), extension) != std::end(known);
}

std::string readablePath(const std::string& path)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string readable;
    for (std::size_t at = 0; at < path.size();) {
        const std::size_t length = utf8Length(std::string_view(path).substr(at));
        if (length > 0) {
            readable.append(path, at, length);
            at += length;
            continue;
        }
        // Consumes one byte only, so decoding resumes right behind it: a lone E9 becomes the four
        // characters \xE9 and the text after it stays readable.
        const unsigned char byte = static_cast<unsigned char>(path[at++]);
        readable += std::string("\\x") + digits[byte >> 4] + digits[byte & 0xF];
    }
    return readable;
}

std::string fileSafe(const std::string& text)
{
    // Never returns an empty text. Replacement goes byte by byte, so "board 7 (a)" becomes
    // "board_7__a_".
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
        // When the path cannot be examined, for instance because it does not exist, this is false
        // and the argument stays in the list as an image.
        if (fs::is_directory(fs::u8path(argument), error))
            appendDirectory(argument, inputs);
        else
            inputs.push_back({argument, "", ""});
    }
    for (ImageArgument& input : inputs)
        refuseUnlessUtf8(input);
    nameUniquely(inputs);
    return inputs;
}
