#include "WholeFile.h"

#include "Os.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <streambuf>
#include <system_error>
#include <utility>

namespace {

namespace fs = std::filesystem;

const char* const temporaryTag = ".tmp-";

std::string temporaryPrefix(const fs::path& file)
{
    return "." + file.filename().u8string() + temporaryTag;
}

fs::path temporaryBeside(const fs::path& file)
{
    return file.parent_path() / (temporaryPrefix(file) + std::to_string(processId()));
}

fs::path folderOf(const fs::path& file)
{
    return file.parent_path().empty() ? fs::path(".") : file.parent_path();
}

// Removes the entries of `dir` that `leftBehind` names: temporary files
// that killed runs left.
template <typename LeftBehind>
void removeLeftBehind(const fs::path& dir, const LeftBehind& leftBehind)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        if (!leftBehind(entry.path().filename().u8string()))
            continue;
        std::error_code ignored; // another run may be removing it too
        fs::remove(entry.path(), ignored);
    }
}

// ".NAME.tmp-PID" of a process that no longer runs.
bool leftTemporary(const std::string& name)
{
    const std::size_t tag = name.rfind(temporaryTag);
    return name.size() > 1 && name[0] == '.' && tag != std::string::npos && tag > 1 &&
           leftByAnEndedRun(name, name.substr(0, tag + std::char_traits<char>::length(temporaryTag)));
}

// Why a file cannot be written; its text is the reason alone.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit Refusal(const std::error_code& error) : std::runtime_error(error.message()) {}
};

// The temporary file of `file`, made new, once the temporaries a killed run
// left are gone. An entry of its own name can only be one that an ended
// process of the same id left: it goes first. A link at the file's name is
// someone else's, and a folder there cannot take a file: both are known now
// rather than at the rename, after the work. Throws Refusal.
FileHandle newTemporary(const fs::path& file, const fs::path& temporary, LeftTemporaries left)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(file, error);
    if (fs::is_symlink(status))
        throw Refusal("it is a symbolic link");
    if (fs::is_directory(status))
        throw Refusal(std::make_error_code(std::errc::is_a_directory));
    if (left == LeftTemporaries::OfThisName)
        removeLeftBehind(folderOf(file), [prefix = temporaryPrefix(file)](const std::string& name) {
            return leftByAnEndedRun(name, prefix);
        });
    fs::remove(temporary, error);
    const std::optional<FileHandle> handle = createNewFile(temporary, error);
    if (!handle)
        throw Refusal(error);
    return *handle;
}

// The device or FIFO itself. Throws Refusal.
FileHandle openDevice(const fs::path& file)
{
    std::error_code error;
    const std::optional<FileHandle> device = openDeviceForWriting(file, error);
    if (!device)
        throw Refusal(error);
    return *device;
}

} // namespace

// The stream's bytes go to the open file; the first failure is kept for
// commit to report, and nothing more is written after it.
class WholeFile::Buffer : public std::streambuf {
public:
    explicit Buffer(FileHandle handle) : handle(handle) { setp(bytes.data(), bytes.data() + bytes.size()); }
    ~Buffer() override
    {
        if (open) {
            std::error_code ignored; // an uncommitted file, removed by its owner
            closeFile(handle, ignored);
        }
    }

    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Writes the rest, syncs unless in place, and closes.
    std::error_code finish(bool sync)
    {
        drain();
        if (!failure && sync)
            syncFile(handle, failure);
        std::error_code closing;
        closeFile(handle, closing);
        open = false;
        return failure ? failure : closing;
    }

protected:
    int_type overflow(int_type c) override
    {
        if (!drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            sputc(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }

    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain()
    {
        const std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        setp(bytes.data(), bytes.data() + bytes.size());
        if (!failure)
            writeAll(handle, pending, failure);
        return !failure;
    }

    const FileHandle handle;
    bool open = true;
    std::error_code failure;
    std::array<char, 1 << 16> bytes{};
};

WholeFile::WholeFile(fs::path file, std::string what, LeftTemporaries left)
    : file(std::move(file)), what(std::move(what)), inPlace(writtenInPlace(this->file)),
      temporary(inPlace ? this->file : temporaryBeside(this->file)), out(nullptr)
{
    try {
        buffer = std::make_unique<Buffer>(inPlace ? openDevice(this->file) : newTemporary(this->file, temporary, left));
    } catch (const Refusal& why) {
        throw std::runtime_error(failure(why.what()));
    }
    out.rdbuf(buffer.get());
}

WholeFile::~WholeFile()
{
    out.rdbuf(nullptr);
    buffer.reset();
    if (committed || inPlace)
        return;
    std::error_code ignored; // the temporary may never have been made
    fs::remove(temporary, ignored);
}

std::string WholeFile::failure(const std::string& why) const
{
    return "cannot write " + what + " '" + file.u8string() + "': " + why;
}

void WholeFile::commit()
{
    out.flush();
    std::error_code error = buffer->finish(!inPlace);
    if (!error && !inPlace) {
        // Once renamed, the file is in place even if its folder cannot be synced.
        committed = renameOnto(temporary, file, error);
        if (committed)
            syncFolder(folderOf(file), error);
    }
    if (error)
        throw std::runtime_error(failure(error.message()));
    committed = true;
}

void writeWholeFile(const fs::path& file, std::string_view bytes, const std::string& what, LeftTemporaries left)
{
    WholeFile whole(file, what, left);
    whole.stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    whole.commit();
}

bool writtenInPlace(const fs::path& file)
{
    // A rename onto a device or a FIFO would replace it.
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    return fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status);
}

void removeLeftTemporaries(const fs::path& dir)
{
    removeLeftBehind(dir, leftTemporary);
}
