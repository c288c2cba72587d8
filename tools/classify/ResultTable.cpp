#include "ResultTable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <sstream>
#include <vector>

namespace {

struct ValueSummary {
    std::size_t count = 0;
    double mean = 0.0;
    float min = 0.0f;
};

ValueSummary summarise(const std::vector<float>& values)
{
    ValueSummary summary;
    summary.count = values.size();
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
    const double none = -std::numeric_limits<double>::infinity();
    const double uprightMean = upright.count ? upright.mean : none;
    const double rotatedMean = rotated.count ? rotated.mean : none;
    if (uprightMean > rotatedMean)
        return "upright";
    if (rotatedMean > uprightMean)
        return "rotated";
    return "-";
}

std::string statusText(std::int32_t status)
{
    switch (status) {
    case 1:
        return "classified";
    case -1:
        return "empty image";
    case -3:
        return "no usable reference data";
    default:
        return "incomplete";
    }
}

std::string candidateName(const CandidateResult& candidate)
{
    return candidate.secondaryId.empty() ? candidate.primaryId
                                         : candidate.primaryId + "/" + candidate.secondaryId;
}

// One orientation's columns: count, mean and minimum of its values.
struct SummaryCells {
    std::string count;
    std::string mean;
    std::string min;
};

SummaryCells summaryCells(const ValueSummary& summary)
{
    if (summary.count == 0)
        return {"0", "-", "-"};
    std::ostringstream mean;
    std::ostringstream min;
    mean << std::fixed << std::setprecision(3) << summary.mean;
    min << std::fixed << std::setprecision(3) << summary.min;
    return {std::to_string(summary.count), mean.str(), min.str()};
}

constexpr int countWidth = 6;
constexpr int scoreWidth = 8;
constexpr int groupWidth = countWidth + 2 * scoreWidth;
constexpr int groupGap = 3;

std::string centred(const std::string& text, int width)
{
    const int left = std::max(0, (width - static_cast<int>(text.size())) / 2);
    return std::string(static_cast<std::size_t>(left), ' ') + text +
           std::string(static_cast<std::size_t>(std::max(0, width - left - static_cast<int>(text.size()))), ' ');
}

void writeRow(std::ostream& out, int nameWidth, const std::string& name, const SummaryCells& upright,
              const SummaryCells& rotated, const std::string& better)
{
    out << "  " << std::left << std::setw(nameWidth) << name << std::right;
    for (const SummaryCells* cells : {&upright, &rotated})
        out << std::string(groupGap, ' ') << std::setw(countWidth) << cells->count << std::setw(scoreWidth)
            << cells->mean << std::setw(scoreWidth) << cells->min;
    out << std::string(groupGap, ' ') << better << '\n';
}

std::string verdictLine(const ClassificationVerdict& verdict)
{
    std::ostringstream line;
    line << "verdict:  ";
    if (verdict.candidate < 0)
        line << "none";
    else
        line << (verdict.secondaryId.empty() ? verdict.primaryId : verdict.primaryId + "/" + verdict.secondaryId)
             << ' ' << verdict.orientation;
    line << std::fixed << std::setprecision(3) << " (score " << verdict.score << ", margin " << verdict.margin
         << ")\n";
    return line.str();
}

} // namespace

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
    int nameWidth = static_cast<int>(std::string("candidate").size());
    for (const auto& candidate : result.candidates)
        nameWidth = std::max(nameWidth, static_cast<int>(candidateName(candidate).size()));
    std::string groups = "  " + std::string(static_cast<std::size_t>(nameWidth), ' ');
    for (const char* group : {"upright", "rotated 180"})
        groups += std::string(groupGap, ' ') + centred(group, groupWidth);
    groups.erase(groups.find_last_not_of(' ') + 1);
    out << groups << '\n';
    const SummaryCells heading{"n", "mean", "min"};
    writeRow(out, nameWidth, "candidate", heading, heading, "better");
    for (const auto& candidate : result.candidates) {
        const ValueSummary upright = summarise(candidate.originValues);
        const ValueSummary rotated = summarise(candidate.rotatedValues);
        writeRow(out, nameWidth, candidateName(candidate), summaryCells(upright), summaryCells(rotated),
                 betterOrientation(upright, rotated));
    }
    out << verdictLine(verdict) << '\n' << std::flush;
}

void writeTableError(std::ostream& out, const std::string& image, const std::string& message)
{
    out << "image:    " << image << '\n' << "error:    " << message << "\n\n" << std::flush;
}
