#include "WholeFile.h"

#include "Os.h"

#include <stdexcept>
#include <system_error>
#include <utility>

namespace {

std::string temporaryPrefix(const std::filesystem::path& file)
{
    return "." + file.filename().u8string() + ".tmp-";
}

std::filesystem::path temporaryBeside(const std::filesystem::path& file)
{
    return file.parent_path() / (temporaryPrefix(file) + std::to_string(processId()));
}

// Removes the temporary files of this name that killed runs left behind.
void removeStaleTemporaries(const std::filesystem::path& file)
{
    const std::string prefix = temporaryPrefix(file);
    const std::filesystem::path dir = file.parent_path().empty() ? "." : file.parent_path();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        if (!leftByAnEndedRun(entry.path().filename().u8string(), prefix))
            continue;
        std::error_code ignored; // another run may be removing it too
        std::filesystem::remove(entry.path(), ignored);
    }
}

// A name that stands for something other than a file (a device such as
// /dev/null, a FIFO) is written in place: a rename onto it would replace it.
bool writtenInPlace(const std::filesystem::path& file)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
           !std::filesystem::is_directory(status);
}

} // namespace

WholeFile::WholeFile(std::filesystem::path file)
    : file(std::move(file)), inPlace(writtenInPlace(this->file)),
      temporary(inPlace ? this->file : temporaryBeside(this->file))
{
    if (!inPlace)
        removeStaleTemporaries(this->file);
    out.open(temporary, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot open output file '" + this->file.u8string() + "'");
}

WholeFile::~WholeFile()
{
    if (committed || inPlace)
        return;
    out.close();
    std::error_code ignored; // the temporary may never have been made
    std::filesystem::remove(temporary, ignored);
}

void WholeFile::commit()
{
    out.close();
    if (!out)
        throw std::runtime_error("cannot write output file '" + file.u8string() + "'");
    if (!inPlace) {
        std::error_code error;
        std::filesystem::rename(temporary, file, error);
        if (error)
            throw std::runtime_error("cannot write output file '" + file.u8string() + "': " + error.message());
    }
    committed = true;
}
