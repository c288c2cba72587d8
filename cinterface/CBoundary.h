#pragma once

// Where the C interface meets the C++ classes: every call runs its body
// through `guarded`, which turns each exception into a code and the calling
// thread's one-line message, so that none crosses into a host of another
// compiler or language.

#include <pcb_classifier.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace pcb::c {

// A failure the C layer names itself, with its code.
class CallError : public std::runtime_error {
public:
    CallError(int code, const std::string& message) : std::runtime_error(message), code(code) {}
    int code;
};

// Throws CallError(PCB_ERROR_ARGUMENT) naming `what` when `pointer` is NULL.
void require(const void* pointer, const char* what);

// The calling thread's message, on one line. A success leaves it as it is,
// as errno is left: it tells of the last failure.
void setLastError(const std::string& message);
const char* lastError();

// The code and message of the exception in flight; call inside a catch.
int failureOfCurrentException();

// Runs body, which returns nothing or throws; PCB_OK or the failure's code.
// On failure *out (when given) is NULL.
template <typename Out, typename Body>
int guarded(Out** out, Body&& body)
{
    try {
        if (out == nullptr)
            throw CallError(PCB_ERROR_ARGUMENT, "out: a NULL pointer");
        *out = nullptr;
        std::forward<Body>(body)();
        return PCB_OK;
    } catch (...) {
        return failureOfCurrentException();
    }
}

template <typename Body>
int guarded(Body&& body)
{
    try {
        std::forward<Body>(body)();
        return PCB_OK;
    } catch (...) {
        return failureOfCurrentException();
    }
}

} // namespace pcb::c
