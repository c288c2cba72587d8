#include "RunLock.h"

#include <fstream>
#include <string>
#include <system_error>
#include <utility>

namespace {

namespace fs = std::filesystem;

// The id its holder wrote into the lock file, if any.
std::optional<long> holderOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    long id = 0;
    if (in >> id && id > 0)
        return id;
    return std::nullopt;
}

std::runtime_error lockFailure(const fs::path& file, const std::error_code& error)
{
    return std::runtime_error("lock file '" + file.u8string() + "': " + error.message());
}

} // namespace

LockHeld::LockHeld(const fs::path& file, std::optional<long> holder)
    : std::runtime_error("'" + file.u8string() + "' is held by another process"), holder(holder)
{
}

std::string LockHeld::who() const
{
    return holder ? "process " + std::to_string(*holder) : "a process that has not written its id yet";
}

RunLock::RunLock(fs::path lockFile) : file(std::move(lockFile))
{
    // A holder removes the file before it releases the lock: a lock taken on
    // a file no longer at the name is taken again on the new one.
    for (;;) {
        std::error_code error;
        const std::optional<FileHandle> opened = openLockFile(file, error);
        if (!opened)
            throw lockFailure(file, error);
        const bool locked = tryLockFile(*opened, error);
        if (locked && stillNamedBy(*opened, file) && rewriteFile(*opened, std::to_string(processId()) + "\n", error)) {
            handle = *opened;
            return;
        }
        std::error_code ignored; // the lock, if taken, goes with the file
        closeFile(*opened, ignored);
        if (error)
            throw lockFailure(file, error);
        if (!locked)
            throw LockHeld(file, holderOf(file));
    }
}

RunLock::~RunLock()
{
    std::error_code ignored; // a lock file left behind is taken over by the next run
    fs::remove(file, ignored);
    closeFile(handle, ignored);
}
