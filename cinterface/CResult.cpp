// The C interface's results: the record's fields, its bytes, the verdicts
// and the passes' facts.

#include "CBoundary.h"
#include "CHandles.h"

#include <CountingVerdict.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

using pcb::c::CallError;
using pcb::c::guarded;
using pcb::c::require;

namespace {

// The readers of a result cannot return a code: a NULL result or an index
// out of range leaves the message and gives back the reader's empty value.
template <typename Value, typename Read>
Value readOr(Value empty, Read&& read)
{
    try {
        return read();
    } catch (...) {
        // This has to run inside the handler, because it works on the exception in flight. Its
        // result is dropped, since a reader has no code to return; only the message it leaves
        // matters.
        pcb::c::failureOfCurrentException();
        return empty;
    }
}

// Throws on a NULL result or a bad index, so it may only be called inside guarded or readOr, which
// keep the exception from crossing the C boundary. The reference points into the result and lives
// as long as it does.
const CandidateResult& candidateOf(const pcb_result* result, std::size_t candidate)
{
    require(result, "result");
    const std::vector<CandidateResult>& candidates = result->decoded.candidates;
    if (candidate >= candidates.size())
        throw CallError(PCB_ERROR_ARGUMENT, "candidate " + std::to_string(candidate) + ": the result has " +
                                                std::to_string(candidates.size()) + " candidates");
    return candidates[candidate];
}

CountingVerdictRule ruleOf(const pcb_verdict_rule* rule)
{
    CountingVerdictRule ruled;
    // A NULL rule means the defaults of CountingVerdictRule, the same values
    // pcb_verdict_rule_default hands out.
    if (rule == nullptr)
        return ruled;
    ruled.acceptScore = rule->accept_score;
    ruled.minShare = rule->min_share;
    ruled.minMargin = rule->min_margin;
    // Any non-zero value counts as true here, unlike the rotated argument of pcb_result_values,
    // which must be exactly 0 or 1.
    ruled.trustExactOne = rule->trust_exact_one != 0;
    ruled.minFound = rule->min_found;
    return ruled;
}

// The verdict's texts point into the result, which outlives them.
void verdictInto(const pcb_result& result, const ClassificationVerdict& verdict, pcb_verdict& out)
{
    // Static, because the pointer is handed to the host and must stay valid after this function
    // returns.
    static const char none[] = "";
    // A negative candidate index means the verdict names no product: the ids are then empty
    // strings rather than NULL, the orientation is None, and the score and margin are still passed
    // on.
    const bool named = verdict.candidate >= 0;
    const CandidateResult* candidate = named ? &result.decoded.candidates[static_cast<std::size_t>(verdict.candidate)]
                                             : nullptr;
    out.primary_id = named ? candidate->primaryId.c_str() : none;
    out.secondary_id = named ? candidate->secondaryId.c_str() : none;
    out.orientation = orientationName(named ? orientationOf(verdict) : Orientation::None);
    out.score = verdict.score;
    out.margin = verdict.margin;
}

// Counts the targets the pass itself matched; what the second look found is reported apart, in
// second_look_found.
std::size_t countMatched(const PassFacts& pass)
{
    return static_cast<std::size_t>(std::count_if(pass.targets.begin(), pass.targets.end(), [](const TargetFacts& t) {
        return t.state == TargetFacts::Matched;
    }));
}

} // namespace

extern "C" {

int pcb_result_record(const pcb_result* result, const unsigned char** bytes, size_t* side)
{
    return guarded([&] {
        require(result, "result");
        require(bytes, "bytes");
        require(side, "side");
        *bytes = result->record.data;
        *side = static_cast<std::size_t>(result->record.rows);
    });
}

int pcb_result_decode(const unsigned char* bytes, size_t size, pcb_result** out)
{
    return guarded(out, [&] {
        require(bytes, "bytes");
        // The record is a square image, so its side is the root of the byte count. Rounding down
        // lets the check below expose other sizes: 10000 bytes give 100 and pass, while 10001 also
        // give 100, and 100 * 100 differs from 10001.
        const auto side = static_cast<std::size_t>(std::llround(std::floor(std::sqrt(static_cast<double>(size)))));
        // Zero needs its own test, since 0 * 0 equals 0 and would pass as a square. The upper
        // limit keeps the cast to cv::Mat's int dimensions from overflowing.
        if (size == 0 || side * side != size || side > static_cast<std::size_t>(std::numeric_limits<int>::max()))
            throw CallError(PCB_ERROR_RECORD, "record of " + std::to_string(size) + " bytes: not a square of bytes");
        // The unique_ptr owns the result until decoding has succeeded, so an exception on the way
        // frees it and the host never receives a half-filled one.
        auto result = std::make_unique<pcb_result>();
        const int rows = static_cast<int>(side);
        // The inner cv::Mat only wraps the caller's bytes, and its constructor takes a non-const
        // pointer, hence the cast. The clone gives the result its own copy, so the caller may
        // release the buffer after the call.
        result->record = cv::Mat(rows, rows, CV_8UC1, const_cast<unsigned char*>(bytes)).clone();
        result->decoded = decodeClassificationResult(result->record);
        *out = result.release();
    });
}

void pcb_result_free(pcb_result* result)
{
    // NULL is allowed, as delete ignores it. Every text, value list and record pointer read from
    // the result, and the ids in its verdicts, become invalid here.
    delete result;
}

int pcb_result_status(const pcb_result* result)
{
    return readOr(0, [&] {
        require(result, "result");
        return static_cast<int>(result->decoded.status);
    });
}

int pcb_result_kind(const pcb_result* result)
{
    return readOr(0, [&] {
        require(result, "result");
        return static_cast<int>(result->decoded.kind);
    });
}

const char* pcb_result_text(const pcb_result* result)
{
    // NULL signals a failure only: an empty text still gives a pointer to an empty string.
    return readOr<const char*>(nullptr, [&] {
        require(result, "result");
        return result->decoded.metadata.text.c_str();
    });
}

int pcb_result_number0(const pcb_result* result)
{
    return readOr(0, [&] {
        require(result, "result");
        return static_cast<int>(result->decoded.metadata.number0);
    });
}

int pcb_result_number1(const pcb_result* result)
{
    return readOr(0, [&] {
        require(result, "result");
        return static_cast<int>(result->decoded.metadata.number1);
    });
}

size_t pcb_result_candidate_count(const pcb_result* result)
{
    return readOr<std::size_t>(0, [&] {
        require(result, "result");
        return result->decoded.candidates.size();
    });
}

const char* pcb_result_primary_id(const pcb_result* result, size_t candidate)
{
    return readOr<const char*>(nullptr, [&] { return candidateOf(result, candidate).primaryId.c_str(); });
}

const char* pcb_result_secondary_id(const pcb_result* result, size_t candidate)
{
    return readOr<const char*>(nullptr, [&] { return candidateOf(result, candidate).secondaryId.c_str(); });
}

size_t pcb_result_values(const pcb_result* result, size_t candidate, int rotated, const float** values)
{
    // Cleared before anything can fail, so a bad result, index or rotated value never leaves the
    // host with a stale pointer beside a count of 0.
    if (values != nullptr)
        *values = nullptr;
    return readOr<std::size_t>(0, [&] {
        require(values, "values");
        if (rotated != 0 && rotated != 1)
            throw CallError(PCB_ERROR_ARGUMENT, "rotated " + std::to_string(rotated) + ": expected 0 or 1");
        const CandidateResult& of = candidateOf(result, candidate);
        const std::vector<float>& list = rotated != 0 ? of.rotatedValues : of.originValues;
        *values = list.empty() ? nullptr : list.data();
        // A count of 0 comes from an empty list as well as from a failure, and *values is NULL in
        // both cases; only a failure leaves a message.
        return list.size();
    });
}

void pcb_verdict_rule_default(pcb_verdict_rule* rule)
{
    if (rule == nullptr)
        return;
    const CountingVerdictRule defaults;
    rule->accept_score = defaults.acceptScore;
    rule->min_share = defaults.minShare;
    rule->min_margin = defaults.minMargin;
    rule->trust_exact_one = defaults.trustExactOne ? 1 : 0;
    rule->min_found = defaults.minFound;
}

int pcb_result_verdict(const pcb_result* result, pcb_verdict* out)
{
    return pcb_result_verdict_ruled(result, nullptr, out);
}

int pcb_result_verdict_ruled(const pcb_result* result, const pcb_verdict_rule* rule, pcb_verdict* out)
{
    return guarded([&] {
        require(result, "result");
        require(out, "out");
        // Judges by the decoded record without the passes' facts. The verdict is chosen before the
        // first write, so an exception in choosing leaves *out as it was.
        verdictInto(*result, chooseVerdict(result->decoded, ruleOf(rule)), *out);
    });
}

int pcb_result_counting_verdict(const pcb_result* result, const pcb_verdict_rule* rule, pcb_verdict* out)
{
    return guarded([&] {
        require(result, "result");
        require(out, "out");
        // A result made by pcb_result_decode holds no passes; the counts then come from the
        // record's values alone.
        verdictInto(*result, chooseCountingVerdict(result->decoded, result->passes, ruleOf(rule)), *out);
    });
}

size_t pcb_result_pass_count(const pcb_result* result)
{
    return readOr<std::size_t>(0, [&] {
        require(result, "result");
        return result->passes.size();
    });
}

int pcb_result_pass(const pcb_result* result, size_t index, pcb_pass* out)
{
    return guarded([&] {
        require(result, "result");
        require(out, "out");
        if (index >= result->passes.size())
            throw CallError(PCB_ERROR_ARGUMENT, "pass " + std::to_string(index) + ": the result holds " +
                                                    std::to_string(result->passes.size()) + " passes");
        const PassFacts& pass = result->passes[index];
        // The index of the candidate within the result, as the candidate readers such as
        // pcb_result_primary_id expect it.
        out->candidate = pass.candidate;
        out->rotated = pass.rotated ? 1 : 0;
        out->state = pass.state;
        out->score = pass.score;
        out->targets = pass.targets.size();
        out->matched = countMatched(pass);
        // Lets the host tell a second look that found nothing from one that did not run.
        out->second_look_ran = pass.secondLook.ran ? 1 : 0;
        out->second_look_found = pass.secondLook.found;
    });
}

} // extern "C"
