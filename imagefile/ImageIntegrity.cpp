#include "ImageIntegrity.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include <jpeglib.h>
#include <jerror.h>
#include <zlib.h>

namespace {

std::uint32_t bigEndian32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

// The warnings of libjpeg that mean lost or damaged scan data, which it
// fills with grey or garbage; its other warnings (bytes a camera put before
// a marker, an unknown JFIF revision) leave the pixels as coded.
const char* jpegDamage(int messageCode)
{
    switch (messageCode) {
    case JWRN_HIT_MARKER:
        return "its scan data ends early";
    case JWRN_JPEG_EOF:
        return "the file ends inside its scan data";
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
        return "a bad code in its scan data";
    case JWRN_MUST_RESYNC:
        return "a restart marker out of place";
    default:
        return nullptr;
    }
}

struct JpegCheck {
    jpeg_error_mgr manager; // first: libjpeg's calls get a pointer to it
    std::jmp_buf stop;
    const char* damage = nullptr;
};

JpegCheck& checkOf(j_common_ptr info)
{
    return *reinterpret_cast<JpegCheck*>(info->err);
}

void stopReading(j_common_ptr info)
{
    std::longjmp(checkOf(info).stop, 1);
}

// Warnings come with level -1; the first that means damage ends the check.
void noteMessage(j_common_ptr info, int level)
{
    JpegCheck& check = checkOf(info);
    if (level < 0 && (check.damage = jpegDamage(info->err->msg_code)) != nullptr)
        std::longjmp(check.stop, 1);
}

// Decodes every scan at an eighth of the size, which still walks all of the
// entropy-coded data, to the end marker. Holds nothing that needs
// destroying: libjpeg's errors and warnings leave it by longjmp.
void readAllScans(jpeg_decompress_struct& info, JpegCheck& check, const std::vector<unsigned char>& bytes)
{
    if (setjmp(check.stop) != 0)
        return;
    jpeg_mem_src(&info, const_cast<unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, row, 1);
    jpeg_finish_decompress(&info);
}

// An error that stops libjpeg (a header it cannot read) stops OpenCV's
// decoder too, and is left to it.
std::string notIntactJpeg(const std::vector<unsigned char>& bytes)
{
    JpegCheck check;
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&check.manager);
    check.manager.error_exit = stopReading;
    check.manager.emit_message = noteMessage;
    jpeg_create_decompress(&info);
    readAllScans(info, check, bytes);
    jpeg_destroy_decompress(&info);
    return check.damage ? std::string("corrupt (") + check.damage + ")" : "";
}

// A chunk's type is four ASCII letters, unless the damage is in it.
std::string chunkName(std::string_view type)
{
    const bool letters = std::all_of(type.begin(), type.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
    return letters ? "chunk " + std::string(type) : "a chunk";
}

// Chunks after the signature, each its length, type, data and the CRC of
// type and data, up to IEND. One that runs past the end of the file is of a
// file cut short.
std::string notIntactPng(const std::vector<unsigned char>& bytes)
{
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length = bigEndian32(&bytes[at]);
        if (length > bytes.size() - at - 12)
            return "truncated";
        const unsigned char* typeAndData = &bytes[at + 4];
        const std::string_view type(reinterpret_cast<const char*>(typeAndData), 4);
        if (crc32(0, typeAndData, length + 4) != bigEndian32(typeAndData + 4 + length))
            return "corrupt (the CRC of " + chunkName(type) + " at byte " + std::to_string(at) + " fails)";
        if (type == "IEND")
            return "";
        at += 12 + std::size_t(length);
    }
    return "truncated";
}

bool startsWith(const std::vector<unsigned char>& bytes, std::string_view signature)
{
    return bytes.size() >= signature.size() &&
           std::string_view(reinterpret_cast<const char*>(bytes.data()), signature.size()) == signature;
}

} // namespace

std::string notIntactImageData(const std::vector<unsigned char>& bytes)
{
    if (startsWith(bytes, "\xFF\xD8\xFF"))
        return notIntactJpeg(bytes);
    if (startsWith(bytes, std::string_view("\x89PNG\r\n\x1A\n", 8)))
        return notIntactPng(bytes);
    return "";
}
