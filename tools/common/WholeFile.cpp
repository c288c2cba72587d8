#include "WholeFile.h"

#include "Os.h"

#include <stdexcept>
#include <system_error>
#include <utility>

namespace {

std::filesystem::path temporaryBeside(const std::filesystem::path& file)
{
    return file.parent_path() / ("." + file.filename().string() + ".tmp-" + std::to_string(processId()));
}

} // namespace

WholeFile::WholeFile(std::filesystem::path file) : file(std::move(file)), temporary(temporaryBeside(this->file))
{
    out.open(temporary, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot open output file '" + this->file.string() + "'");
}

WholeFile::~WholeFile()
{
    if (committed)
        return;
    out.close();
    std::error_code ignored; // the temporary may never have been made
    std::filesystem::remove(temporary, ignored);
}

void WholeFile::commit()
{
    out.close();
    if (!out)
        throw std::runtime_error("cannot write output file '" + file.string() + "'");
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (error)
        throw std::runtime_error("cannot write output file '" + file.string() + "': " + error.message());
    committed = true;
}
