/*
 * Prints one image's classification as a text block for people to read. writeTable sizes the name
 * column first, then reduces each candidate's upright and rotated values to a count, mean and
 * minimum, and hands the finished cells to writeRow. The heading goes through writeRow as well, so
 * it lines up with the rows below it. The verdict line closes the block, whether or not there are
 * candidates.
 */
#include "ResultTable.h"

#include "VerdictWhy.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <sstream>
#include <vector>

namespace {

// With a count of 0 the mean and min are only placeholders, so both users test count before
// reading them.
struct ValueSummary {
    std::size_t count = 0;
    double mean = 0.0;
    float min = 0.0f;
};

ValueSummary summarise(const std::vector<float>& values)
{
    ValueSummary summary;
    summary.count = values.size();
    // Returning here avoids a division by zero and dereferencing the end iterator that min_element
    // gives for an empty range.
    if (values.empty())
        return summary;
    double sum = 0.0;
    for (const float value : values)
        sum += value;
    summary.mean = sum / static_cast<double>(values.size());
    summary.min = *std::min_element(values.begin(), values.end());
    return summary;
}

// The orientation whose targets were found better on average.
std::string betterOrientation(const ValueSummary& upright, const ValueSummary& rotated)
{
    // Minus infinity makes an orientation without values lose to one with any finite mean, even a
    // negative one. When both are empty the two compare equal and the result is "-".
    const double none = -std::numeric_limits<double>::infinity();
    const double uprightMean = upright.count ? upright.mean : none;
    const double rotatedMean = rotated.count ? rotated.mean : none;
    if (uprightMean > rotatedMean)
        return orientationName(Orientation::Upright);
    if (rotatedMean > uprightMean)
        return orientationName(Orientation::Rotated180);
    return "-";
}

std::string candidateName(const CandidateResult& candidate)
{
    return productName(candidate.primaryId, candidate.secondaryId);
}

// One orientation's columns: its values found of all, their mean and minimum.
struct SummaryCells {
    std::string count;
    std::string mean;
    std::string min;
};

// The found column comes from the verdict's score, while mean and minimum come from the
// candidate's own values. A row can therefore show a found count beside dashes when there are no
// values.
SummaryCells summaryCells(const ValueSummary& summary, const VerdictScore& score)
{
    const std::string found = std::to_string(score.found) + "/" + std::to_string(score.counted);
    if (summary.count == 0)
        return {found, "-", "-"};
    // Formatted in streams of their own, so that the caller's stream keeps its number format and
    // precision.
    std::ostringstream mean;
    std::ostringstream min;
    mean << std::fixed << std::setprecision(3) << summary.mean;
    min << std::fixed << std::setprecision(3) << summary.min;
    return {found, mean.str(), min.str()};
}

constexpr int countWidth = 7;
constexpr int scoreWidth = 8;
// One orientation's three columns together: 7 + 2 * 8 = 23 characters. The group heading is
// centred over this width, so it follows when a column width changes.
constexpr int groupWidth = countWidth + 2 * scoreWidth;
constexpr int groupGap = 3;

// An odd space goes to the right: 10 characters in a width of 23 get 6 blanks before and 7 after.
// Text wider than the width comes back unpadded, as both counts are held at zero.
std::string centred(const std::string& text, int width)
{
    const int left = std::max(0, (width - static_cast<int>(text.size())) / 2);
    return std::string(static_cast<std::size_t>(left), ' ') + text +
           std::string(static_cast<std::size_t>(std::max(0, width - left - static_cast<int>(text.size()))), ' ');
}

void writeRow(std::ostream& out, int nameWidth, const std::string& name, const SummaryCells& upright,
              const SummaryCells& rotated, const std::string& better)
{
    // setw holds for the next output only and is repeated for each cell, while left and right
    // persist; right is set again so that the cells align to the right.
    out << "  " << std::left << std::setw(nameWidth) << name << std::right;
    for (const SummaryCells* cells : {&upright, &rotated})
        out << std::string(groupGap, ' ') << std::setw(countWidth) << cells->count << std::setw(scoreWidth)
            << cells->mean << std::setw(scoreWidth) << cells->min;
    out << std::string(groupGap, ' ') << better << '\n';
}

// Ends its own line; the further newline writeTable adds leaves a blank line between images.
std::string verdictLine(const ClassificationVerdict& verdict)
{
    std::ostringstream line;
    line << "verdict:  " << verdictName(verdict) << std::fixed << std::setprecision(3) << " (score " << verdict.score
         << ", margin " << verdict.margin << ")" << (borderline(verdict) ? " borderline" : "") << '\n';
    return line.str();
}

} // namespace

std::string statusText(std::int32_t status)
{
    switch (status) {
    case ClassificationResult::Classified:
        return "classified";
    case ClassificationResult::EmptyImage:
        return "empty image";
    case ClassificationResult::NoUsableDataSet:
        return "no usable reference data";
    // Any value not named above counts as incomplete, so a status added later reads so until it
    // gets a case.
    default:
        return "incomplete";
    }
}

std::string statusLine(std::int32_t status)
{
    return "status " + std::to_string(status) + " (" + statusText(status) + ")";
}

void writeTable(std::ostream& out, const std::string& image, const ClassificationResult& result,
                const ClassificationVerdict& verdict)
{
    out << "image:    " << image << '\n'
        << "status:   " << result.status << " (" << statusText(result.status) << "), kind " << result.kind
        << '\n'
        << "metadata: text \"" << result.metadata.text << "\", number0 " << result.metadata.number0
        << ", number1 " << result.metadata.number1 << '\n';
    if (result.candidates.empty()) {
        out << "  no candidates\n" << verdictLine(verdict) << '\n' << std::flush;
        return;
    }
    // Starts from the heading's length, 9, so that short candidate names do not push the heading
    // out of line.
    int nameWidth = static_cast<int>(std::string("candidate").size());
    for (const auto& candidate : result.candidates)
        nameWidth = std::max(nameWidth, static_cast<int>(candidateName(candidate).size()));
    std::string groups = "  " + std::string(static_cast<std::size_t>(nameWidth), ' ');
    for (const Orientation group : {Orientation::Upright, Orientation::Rotated180})
        groups += std::string(groupGap, ' ') + centred(orientationName(group), groupWidth);
    // Cuts the blanks that centring left after the last group name.
    groups.erase(groups.find_last_not_of(' ') + 1);
    out << groups << '\n';
    const SummaryCells heading{"found", "mean", "min"};
    writeRow(out, nameWidth, "candidate", heading, heading, "better");
    for (std::size_t i = 0; i < result.candidates.size(); ++i) {
        const CandidateResult& candidate = result.candidates[i];
        // The verdict's scores are matched to the candidates by index; a candidate beyond their
        // end gets default scores instead of a read past the vector.
        const CandidateVerdictScores scores = i < verdict.scores.size() ? verdict.scores[i] : CandidateVerdictScores{};
        const ValueSummary upright = summarise(candidate.originValues);
        const ValueSummary rotated = summarise(candidate.rotatedValues);
        writeRow(out, nameWidth, candidateName(candidate), summaryCells(upright, scores.upright),
                 summaryCells(rotated, scores.rotated), betterOrientation(upright, rotated));
    }
    out << verdictLine(verdict) << '\n' << std::flush;
}

void writeTableError(std::ostream& out, const std::string& image, const std::string& message)
{
    out << "image:    " << image << '\n' << "error:    " << message << "\n\n" << std::flush;
}
