/*
 * Turns whatever exception ends a C call into a return code and a message the host can fetch
 * afterwards. The guarded templates call failureOfCurrentException from their catch-all, which
 * rethrows to learn the type and stores the text through setLastError. The message is kept per
 * thread, so a failure on one thread leaves another's text alone.
 */
#include "CBoundary.h"

#include <BoardImageFile.h>
#include <ClassificationResult.h>
#include <OneLine.h>
#include <PCBOfflineDataRef.h>

#include <opencv2/core.hpp>

#include <new>

namespace pcb::c {

namespace {

thread_local std::string lastMessage;

} // namespace

void require(const void* pointer, const char* what)
{
    if (pointer == nullptr)
        throw CallError(PCB_ERROR_ARGUMENT, std::string(what) + ": a NULL pointer");
}

void setLastError(const std::string& message)
{
    lastMessage = oneLine(message);
}

const char* lastError()
{
    return lastMessage.c_str();
}

int failureOfCurrentException()
{
    // Setting the message may itself run out of memory; the code still comes back.
    const auto fail = [](int code, const char* message) {
        try {
            setLastError(message);
        } catch (...) {
            // Clearing needs no memory, and it keeps an older failure's text from passing for this
            // one's.
            lastMessage.clear();
        }
        return code;
    };
    // The first matching clause wins, so std::exception must stay below the specific types, or
    // they would all come back as PCB_ERROR_INTERNAL.
    try {
        throw;
    } catch (const CallError& e) {
        return fail(e.code, e.what());
    } catch (const OfflineDataError& e) {
        return fail(PCB_ERROR_DATASET, e.what());
    } catch (const BoardImageError& e) {
        return fail(PCB_ERROR_IMAGE, e.what());
    } catch (const ResultDecodeError& e) {
        return fail(PCB_ERROR_RECORD, e.what());
    } catch (const std::invalid_argument& e) {
        return fail(PCB_ERROR_ARGUMENT, e.what());
    } catch (const std::bad_alloc&) {
        return fail(PCB_ERROR_MEMORY, "out of memory");
    } catch (const cv::Exception& e) {
        return fail(PCB_ERROR_CLASSIFY, e.what());
    } catch (const std::exception& e) {
        return fail(PCB_ERROR_INTERNAL, e.what());
    } catch (...) {
        return fail(PCB_ERROR_INTERNAL, "an unknown failure inside the library");
    }
}

} // namespace pcb::c
