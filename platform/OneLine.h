#pragma once

#include <string>

// Messages of OpenCV errors span several lines; a reason the library hands
// on (an image file's, the C interface's last error) stays on one.
namespace pcb {

std::string oneLine(std::string text);

} // namespace pcb
