#include "PathRelations.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path resolved(const fs::path& path)
{
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(path, error);
    return error ? fs::absolute(path, error).lexically_normal() : canonical;
}

} // namespace

bool samePlace(const fs::path& path, const fs::path& other)
{
    std::error_code error;
    return fs::equivalent(path, other, error) || resolved(path) == resolved(other);
}

bool inOrAt(const fs::path& path, const fs::path& dir)
{
    if (samePlace(path, dir))
        return true;
    const fs::path inner = resolved(path);
    const fs::path outer = resolved(dir);
    // A trailing separator leaves an empty last part.
    const auto outerEnd = !outer.empty() && outer.filename().empty() ? std::prev(outer.end()) : outer.end();
    const auto [dirAt, pathAt] = std::mismatch(outer.begin(), outerEnd, inner.begin(), inner.end());
    return dirAt == outerEnd;
}
