#pragma once

#include <PCBOfflineDataRef.h>

#include <mutex>

namespace pcb {

// What the library keeps with each data object beside the host's fields.
struct DataObjectState {
    // Serialises the read-use-rewrite of `rgbWeights`: stretching calls hold
    // only the shared lock, so two of them on one data set would otherwise
    // update the weights together.
    std::mutex weightsMutex;
};

// The weights exclusion of `data`.
inline std::mutex& weightsMutex(const PCBOfflineData& data)
{
    return data.libraryPrivate.state().weightsMutex;
}

} // namespace pcb
