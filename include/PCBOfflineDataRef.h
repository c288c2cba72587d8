#pragma once

// The host's own min and max macros, if any, stay out of what follows and
// are back at the end.
#pragma push_macro("min")
#pragma push_macro("max")
#undef min
#undef max

#include <PCBClassifierExport.h>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
// The system's lock type and calls, read without the min and max macros the
// Windows headers would define for the host. MinGW gives them in their own
// header alone; the Windows SDK's headers learn the target from <windows.h>.
#pragma push_macro("NOMINMAX")
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifdef __MINGW32__
#include <synchapi.h>
#else
#include <windows.h>
#endif
#pragma pop_macro("NOMINMAX")
#else
#include <shared_mutex>

// Slim reader/writer lock with the calling convention of the Windows one.
struct SRWLOCK {
    std::shared_mutex mutex;
};
using PSRWLOCK = SRWLOCK*;

PCBCLASSIFIER_EXPORT void AcquireSRWLockShared(PSRWLOCK lock);
PCBCLASSIFIER_EXPORT void ReleaseSRWLockShared(PSRWLOCK lock);
PCBCLASSIFIER_EXPORT void AcquireSRWLockExclusive(PSRWLOCK lock);
PCBCLASSIFIER_EXPORT void ReleaseSRWLockExclusive(PSRWLOCK lock);
// Non-zero when the lock was taken.
PCBCLASSIFIER_EXPORT unsigned char TryAcquireSRWLockExclusive(PSRWLOCK lock);
#endif

namespace pcb {

// One reference target: a template cut from the product's reference image.
struct Target {
    cv::Mat image;       // 8-bit grey template, full resolution
    cv::Point location;  // top-left corner in the reference image
    cv::Size uniqueSize; // neighbourhood within which the pattern does not repeat
};

struct DataObjectState;

// The library's own state of one data object, made and read by the library
// alone; like the data object it is neither copied nor moved.
class PCBCLASSIFIER_EXPORT DataObjectPrivate {
public:
    DataObjectPrivate();
    ~DataObjectPrivate();
    DataObjectPrivate(const DataObjectPrivate&) = delete;
    DataObjectPrivate& operator=(const DataObjectPrivate&) = delete;

    DataObjectState& state() const;

private:
    std::unique_ptr<DataObjectState> state_;
};

} // namespace pcb

// What the classifier matches against: the product's targets in three lists.
struct PCBClassificationBlock {
    float referencePixelSize = 0.0f;
    std::vector<pcb::Target> stripTargets;
    std::vector<pcb::Target> secondaryPatternTargets;
    std::vector<pcb::Target> patternTargets;
};

// The data object behind a handle. Readers hold `lock` shared; the loader
// may take it exclusively.
struct PCBOfflineData {
    SRWLOCK lock{};
    nlohmann::json stationJson = nlohmann::json::object();
    nlohmann::json calibrationJson = nlohmann::json::object();
    PCBClassificationBlock classification;
    cv::Point2f referenceOrigin;
    cv::Point2f imageOrigin;
    float rgbWeights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The library's own; a host leaves it alone.
    pcb::DataObjectPrivate libraryPrivate;
};

// Handle to one candidate product's reference data. Copies share the data
// object, which lives until the last handle referring to it is gone.
class PCBOfflineDataRef {
public:
    std::int32_t kind = 0;
    std::string primaryId;
    std::string secondaryId;
    std::string source; // where the loader read the data set from
    std::int32_t status = 0;
    std::shared_ptr<PCBOfflineData> dataObject;

    PCBCLASSIFIER_EXPORT bool valid() const;
};

// A reference data set that cannot be read or written; what() is one line
// naming the file (and the key).
class PCBCLASSIFIER_EXPORT OfflineDataError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a reference data set directory (manifest "dataset.json" and its PNG
// templates). Throws OfflineDataError on any problem; never returns a
// half-loaded data set.
PCBCLASSIFIER_EXPORT PCBOfflineDataRef loadOfflineData(const std::filesystem::path& dir);

// Writes the handle and its data object as a reference data set directory
// that loadOfflineData reads back to the same data: the manifest with every
// key, the templates as PNG files under "templates/". `dir` must be new or
// empty. The data object is read under its lock taken exclusively, so the
// caller must not hold it. Throws OfflineDataError, one line naming the path,
// on any problem (a template that is not 8-bit single-channel of at least
// 2 x 2, a number that is not finite or that loadOfflineData refuses as unable
// to give a search, a file that cannot be written); what it had written is
// then removed again.
PCBCLASSIFIER_EXPORT void saveOfflineData(const std::filesystem::path& dir, const PCBOfflineDataRef& data);

#pragma pop_macro("max")
#pragma pop_macro("min")
