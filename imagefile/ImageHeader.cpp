/*
 * Finds the width and height an image file declares without decoding its pixels. declaredImageSize
 * matches the first eight bytes against the known signatures and hands the open stream to that
 * format's reader. Each reader seeks to its own start, so where the signature check left the
 * stream does not matter. The raw numbers then pass through sizeOf, and an empty optional stands
 * for a short read, a malformed header and an unlisted format alike.
 */
#include "ImageHeader.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>

namespace {

// A JPEG's frame header comes after its application segments (EXIF and its
// thumbnail among them); a file that has none within this reach is left to
// the decoder.
constexpr std::streamoff jpegReach = 4 * 1024 * 1024;

// Takes at most four bytes, since earlier ones would be shifted out: 02 80 gives 2 * 256 + 128 =
// 640.
std::uint32_t bigEndian(const unsigned char* bytes, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// Clamps rather than refuses large values, so a PNG width of 4294967295 becomes 2147483647 and
// still reads as huge instead of turning negative in the cast. Zero passes through.
std::optional<cv::Size> sizeOf(std::int64_t width, std::int64_t height)
{
    constexpr std::int64_t most = std::numeric_limits<int>::max();
    if (width < 0 || height < 0)
        return std::nullopt;
    return cv::Size(static_cast<int>(std::min(width, most)), static_cast<int>(std::min(height, most)));
}

std::optional<cv::Size> pngSize(std::ifstream& in)
{
    // Eight signature bytes, four of chunk length and four of chunk type put the width at 16 and
    // the height at 20.
    std::array<unsigned char, 24> head{};
    if (!in.seekg(0).read(reinterpret_cast<char*>(head.data()), head.size()) ||
        std::string(head.begin() + 12, head.begin() + 16) != "IHDR")
        return std::nullopt;
    return sizeOf(bigEndian(&head[16], 4), bigEndian(&head[20], 4));
}

bool isFrameMarker(int marker)
{
    // SOF0 to SOF15, without DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<cv::Size> jpegSize(std::ifstream& in)
{
    in.seekg(2);
    while (in && in.tellg() < jpegReach) {
        int marker = in.get();
        if (marker != 0xFF)
            return std::nullopt;
        // Any number of 0xFF fill bytes may precede the marker code.
        while ((marker = in.get()) == 0xFF) {
        }
        if (marker == EOF || marker == 0xD9 || marker == 0xDA)
            return std::nullopt; // an end or a scan before any frame header
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue; // markers without a segment
        std::array<unsigned char, 7> segment{};
        if (!in.read(reinterpret_cast<char*>(segment.data()), 2))
            return std::nullopt;
        const std::uint32_t length = bigEndian(segment.data(), 2);
        if (isFrameMarker(marker)) {
            // The length counts its own two bytes, so 7 is the least that covers them, the
            // precision byte, the height and the width.
            if (length < 7 || !in.read(reinterpret_cast<char*>(segment.data() + 2), 5))
                return std::nullopt;
            // JPEG stores the height before the width.
            return sizeOf(bigEndian(&segment[5], 2), bigEndian(&segment[3], 2));
        }
        if (length < 2)
            return std::nullopt;
        // The two length bytes are already read: a length of 16 skips 14 more, landing on the next
        // marker.
        in.seekg(static_cast<std::streamoff>(length) - 2, std::ios::cur);
    }
    return std::nullopt;
}

std::optional<cv::Size> bmpSize(std::ifstream& in)
{
    std::array<unsigned char, 26> head{};
    if (!in.seekg(0).read(reinterpret_cast<char*>(head.data()), head.size()))
        return std::nullopt;
    const auto littleEndian = [&](int at) {
        return static_cast<std::int32_t>(head[at] | head[at + 1] << 8 | head[at + 2] << 16 |
                                         static_cast<std::uint32_t>(head[at + 3]) << 24);
    };
    // Held in 64 bits so that negating the lowest 32-bit value cannot overflow.
    const std::int64_t height = littleEndian(22);
    return sizeOf(littleEndian(18), height < 0 ? -height : height); // negative: rows top down
}

// The next decimal number of a PNM header, past whitespace and comments.
std::optional<std::int64_t> pnmNumber(std::ifstream& in)
{
    int c = in.get();
    while (c != EOF && (std::isspace(c) || c == '#')) {
        if (c == '#')
            while (c != EOF && c != '\n')
                c = in.get();
        c = in.get();
    }
    if (c == EOF || !std::isdigit(c))
        return std::nullopt;
    std::int64_t value = 0;
    for (; c != EOF && std::isdigit(c); c = in.get())
        value = std::min<std::int64_t>(value * 10 + (c - '0'), std::numeric_limits<std::int64_t>::max() / 10);
    return value;
}

std::optional<cv::Size> pnmSize(std::ifstream& in)
{
    in.seekg(2);
    const std::optional<std::int64_t> width = pnmNumber(in);
    // The height is read only after a width, from where that read left the stream.
    const std::optional<std::int64_t> height = width ? pnmNumber(in) : std::nullopt;
    return height ? sizeOf(*width, *height) : std::nullopt;
}

} // namespace

std::optional<cv::Size> declaredImageSize(const std::string& path)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    std::array<unsigned char, 8> signature{};
    if (!in.read(reinterpret_cast<char*>(signature.data()), signature.size()))
        return std::nullopt;
    const std::string head(signature.begin(), signature.end());
    if (head == std::string("\x89PNG\r\n\x1A\n", 8))
        return pngSize(in);
    if (head.compare(0, 3, "\xFF\xD8\xFF") == 0)
        return jpegSize(in);
    if (head.compare(0, 2, "BM") == 0)
        return bmpSize(in);
    if (head[0] == 'P' && head[1] >= '1' && head[1] <= '6' && std::isspace(static_cast<unsigned char>(head[2])))
        return pnmSize(in);
    return std::nullopt;
}
