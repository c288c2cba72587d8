#pragma once

// Every file a tool writes: whole or absent. It is made new under a hidden
// temporary name in its own folder, never through a link or over another
// entry, synced to the disk and only then renamed onto its name, so a run
// killed on the way, or one that finds the disk full, leaves the previous
// file (or none), never part of one. A name that is a symbolic link is
// refused: the link is someone else's, and so is what it leads to. The
// temporary files that killed runs left are removed by the next one. A name
// that stands for a device or a FIFO (/dev/null, /dev/stdout on a pipe) is
// written in place.

// Where a file's temporaries that killed runs left are looked for: those of
// its own name in a user's folder; none in a folder of the tool's own, which
// the run cleared at its start (a folder of thousands of pictures is not
// listed for each of them).
enum class LeftTemporaries { OfThisName, ClearedByTheRun };

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

class WholeFile {
public:
    // Makes the temporary file. `what` names the file in the error lines:
    // "cannot write <what> '<file>': <why>". Throws std::runtime_error.
    explicit WholeFile(std::filesystem::path file, std::string what = "output file",
                       LeftTemporaries left = LeftTemporaries::OfThisName);
    // An uncommitted file is removed, and the one at its name stays as it was.
    ~WholeFile();

    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    std::ostream& stream() { return out; }
    // Writes what is left, syncs and renames onto the name; throws
    // std::runtime_error saying why the text could not be written.
    void commit();

    const std::filesystem::path& path() const { return file; }

private:
    class Buffer;

    // The line of a failure of the file, with the system's reason.
    std::string failure(const std::string& why) const;

    const std::filesystem::path file;
    const std::string what;
    const bool inPlace;
    const std::filesystem::path temporary; // the file itself when written in place
    std::unique_ptr<Buffer> buffer;
    std::ostream out;
    bool committed = false;
};

// Writes `bytes` as the whole file `file`; throws std::runtime_error as
// WholeFile does.
void writeWholeFile(const std::filesystem::path& file, std::string_view bytes, const std::string& what,
                    LeftTemporaries left);

// Whether a file of this name is written in place: the name stands for a
// device or a FIFO (whatever a link there leads to).
bool writtenInPlace(const std::filesystem::path& file);

// Removes the temporaries that killed runs left in a folder of the tool's own.
void removeLeftTemporaries(const std::filesystem::path& dir);
