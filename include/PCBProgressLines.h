#pragma once

// The host's own min and max macros, if any, stay out of what follows and
// are back at the end.
#pragma push_macro("min")
#pragma push_macro("max")
#undef min
#undef max

#include <PCBClassifierExport.h>

#include <functional>
#include <string>

// The library's progress lines: the stretching's "Info: ..." lines (each
// with its line end) and its failure text (without one). By default they go
// to standard output, byte for byte as printf writes them.
//
// A host sends them elsewhere with a sink, or drops them with a sink that
// does nothing. The sink gets each text whole, on the thread the library
// works on: a classify call stretches several data sets at once, and several
// classifiers may work side by side, so it may be called from several
// threads together. The setting holds for the whole process and for every
// classifier; an empty function gives the lines back to standard output.
using ProgressLineSink = std::function<void(const std::string& text)>;

PCBCLASSIFIER_EXPORT void setProgressLineSink(ProgressLineSink sink);

#pragma pop_macro("max")
#pragma pop_macro("min")
