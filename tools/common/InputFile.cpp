/*
 * Names why a path is no regular file, from one status query that follows links.
 */
#include "InputFile.h"

#include <system_error>

std::string notARegularFile(const std::string& path)
{
    // Given an error code, status reports failure without throwing.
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
