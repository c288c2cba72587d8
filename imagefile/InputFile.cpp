#include "InputFile.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// Markers lie near a whole file's end: the JPEG end marker (after which a
// camera may add a little data of its own) and the PNG IEND chunk.
constexpr std::streamoff tailLength = 64 * 1024;

std::vector<char> tailOf(std::ifstream& in)
{
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    const std::streamoff length = std::clamp<std::streamoff>(size, 0, tailLength);
    std::vector<char> tail(static_cast<std::size_t>(length));
    in.seekg(size - length);
    in.read(tail.data(), length);
    return tail;
}

// Inside a scan every 0xFF byte is followed by 0x00 or a restart marker, so
// an end marker found after the last start of scan the tail holds ends the
// main image (a thumbnail's end marker comes before its scan).
bool jpegCutShort(std::string_view tail)
{
    const std::size_t end = tail.rfind("\xFF\xD9");
    const std::size_t scan = tail.rfind("\xFF\xDA");
    return end == std::string_view::npos || (scan != std::string_view::npos && end < scan);
}

bool endsBeforeItsImage(const std::string& path)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    std::array<char, 8> head{};
    if (!in.read(head.data(), head.size()))
        return false;
    const std::string_view signature(head.data(), head.size());
    const bool jpeg = signature.substr(0, 3) == "\xFF\xD8\xFF";
    const bool png = signature == std::string_view("\x89PNG\r\n\x1A\n", 8);
    if (!jpeg && !png)
        return false;
    const std::vector<char> bytes = tailOf(in);
    const std::string_view tail(bytes.data(), bytes.size());
    return jpeg ? jpegCutShort(tail) : tail.find("IEND") == std::string_view::npos;
}

} // namespace

std::string notARegularFile(const std::string& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(std::filesystem::u8path(path), error);
    if (!std::filesystem::exists(status))
        return "no such file";
    if (std::filesystem::is_directory(status))
        return "a directory";
    if (!std::filesystem::is_regular_file(status))
        return "not a regular file";
    return "";
}

std::string notAWholeImageFile(const std::string& path)
{
    if (std::string reason = notARegularFile(path); !reason.empty())
        return reason;
    return endsBeforeItsImage(path) ? "truncated" : "";
}
