#pragma once

// The host's own min and max macros, if any, stay out of what follows and
// are back at the end.
#pragma push_macro("min")
#pragma push_macro("max")
#undef min
#undef max

#include <PCBClassifierExport.h>

#include <string>

// The file log: one line per entry, "<timestamp>\t<tag>\t<message>", safe to
// call from many threads at once.
class PCBCLASSIFIER_EXPORT ZelFilelog {
public:
    // Appends one entry to `file`, creating its directory when it is missing.
    // The entry is one whole line or nothing: a write that comes up short is
    // cut back off the file.
    static void put(const std::string& file, const std::string& tag, const std::string& message);
    // Appends one entry to the library's own log, "DebugMessage/Quistor.log".
    static void put(const std::string& tag, const std::string& message);
    // Flushes everything written so far.
    static void sync();
};

#pragma pop_macro("max")
#pragma pop_macro("min")
