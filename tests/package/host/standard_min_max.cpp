// A part of the host that uses the standard min and max after including the
// host interface: the interface leaves no macro of those names behind, nor
// defines the switch that would keep them from the host's own Windows
// headers (MinGW's C++ library defines that switch itself).
#include <cstddef>
#ifndef NOMINMAX
#define HOST_WITHOUT_NOMINMAX
#endif

#include <PCBProductNumberClassifier.h>
#include <PCBOfflineDataRef.h>
#include <ClassificationResult.h>
#include <CountingVerdict.h>
#include <PCBProgressLines.h>
#include <ZelFilelog.h>
#include <PCBTeaching.h>
#include <InputFile.h>

#include <algorithm>

#if defined(min) || defined(max)
#error "the host interface left a min or max macro behind"
#endif
#if defined(HOST_WITHOUT_NOMINMAX) && defined(NOMINMAX)
#error "the host interface defined NOMINMAX for the host"
#endif

int clampedGrey(int value)
{
    return std::min(std::max(value, 0), 255);
}
