#include "PathRelations.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Absolute first: a relative path none of whose parts exists would stay relative.
fs::path resolvedPath(const fs::path& path)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    const fs::path canonical = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : canonical;
}

} // namespace

Place::Place(fs::path path) : given(std::move(path)), resolved(resolvedPath(given)) {}

bool Place::is(const Place& other) const
{
    std::error_code error;
    return resolved == other.resolved || fs::equivalent(given, other.given, error);
}

bool Place::within(const Place& dir) const
{
    if (is(dir))
        return true;
    // A trailing separator leaves an empty last part.
    const fs::path& outer = dir.resolved;
    const auto outerEnd = !outer.empty() && outer.filename().empty() ? std::prev(outer.end()) : outer.end();
    return std::mismatch(outer.begin(), outerEnd, resolved.begin(), resolved.end()).first == outerEnd;
}
