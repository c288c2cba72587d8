#pragma once

#include <string>

// A product as the tools name it: "PCB-4711/A", or the primary identifier
// alone when there is no secondary one.
inline std::string productName(const std::string& primaryId, const std::string& secondaryId)
{
    return secondaryId.empty() ? primaryId : primaryId + "/" + secondaryId;
}
