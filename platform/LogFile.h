#pragma once

#include <string>

// The file log's own writing, beneath ZelFilelog::put and a held log's
// release: one entry appended to `file` as one whole line,
// "<timestamp>\t<tag>\t<message>", under the one lock of every log file.
void writeLogEntry(const std::string& file, const std::string& tag, const std::string& message);

// Returns once the entries being written are handed to the system.
void awaitLogEntries();
