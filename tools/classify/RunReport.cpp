#include "RunReport.h"

#include "VerdictWhy.h"
#include "WholeFile.h"

#include <cctype>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace {

const char* const style = R"(
body { font: 14px/1.4 system-ui, sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.4em; margin: 0 0 .2em; }
h2 { font-size: 1.1em; margin: 1.4em 0 .4em; }
p.summary { color: #555; margin: 0 0 1em; }
p.cut-short { color: #a00; font-weight: bold; }
table { border-collapse: collapse; width: 100%; }
th, td { border-bottom: 1px solid #ddd; padding: 4px 8px; text-align: left; vertical-align: top; }
th { background: #f3f3f3; font-weight: 600; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
tr.attention td { background: #fdecea; }
tr.attention td.verdict { color: #b00020; font-weight: 600; }
tr.borderline td { background: #fff4d6; }
tr.borderline td.verdict { color: #8a5a00; font-weight: 600; }
.counts { color: #666; font-size: .9em; }
td.verdict { font-weight: 600; color: #1b5e20; }
td.image { overflow-wrap: anywhere; min-width: 8em; max-width: 20em; }
img.thumb { width: 128px; display: block; border: 1px solid #ccc; }
table.scores { width: auto; }
table.scores th, table.scores td { border: none; padding: 0 8px 0 0; background: none; font-weight: normal;
                                   white-space: nowrap; }
table.scores th { color: #666; }
table.scores td.num { font-variant-numeric: tabular-nums; }
table.scores td.named { font-weight: 600; }
.error { color: #b00020; }
.muted { color: #888; }
)";

std::string escaped(const std::string& text)
{
    std::string html;
    for (const char c : text) {
        switch (c) {
        case '&': html += "&amp;"; break;
        case '<': html += "&lt;"; break;
        case '>': html += "&gt;"; break;
        case '"': html += "&quot;"; break;
        case '\'': html += "&#39;"; break;
        default: html += c;
        }
    }
    return html;
}

// A relative path as a link target: each byte outside the safe set as %XX.
std::string linkTarget(const std::string& path)
{
    std::string url;
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
            url += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            url += hex;
        }
    }
    return url;
}

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

bool failedOrNone(const ReportRow& row)
{
    return !row.error.empty() || row.verdict.candidate < 0;
}

bool isBorderline(const ReportRow& row)
{
    return row.error.empty() && borderline(row.verdict);
}

bool needsAttention(const ReportRow& row)
{
    return failedOrNone(row) || isBorderline(row);
}

// A borderline row is amber, a failed one or one without a verdict red.
std::string rowClass(const ReportRow& row)
{
    if (isBorderline(row))
        return " class=\"borderline\"";
    return failedOrNone(row) ? " class=\"attention\"" : "";
}

std::string verdictText(const ReportRow& row)
{
    if (!row.error.empty())
        return "failed";
    return verdictName(row.verdict) + (isBorderline(row) ? " (borderline)" : "");
}

std::string statusText(const ReportRow& row)
{
    if (!row.error.empty())
        return "<span class=\"error\">" + escaped(row.error) + "</span>";
    return std::to_string(row.result.status);
}

std::string scoreCell(const VerdictScore& score, bool named)
{
    return std::string("<td class=\"num") + (named ? " named" : "") + "\">" + number(score.share) + " / " +
           number(score.mean) + " <span class=\"counts\">" + passCounts(score) + "</span></td>";
}

// Per candidate: its name (linked to its picture) and both passes' share and mean.
std::string candidateTable(const ReportRow& row)
{
    if (row.verdict.scores.empty())
        return "";
    std::string html = "<table class=\"scores\"><tr><th></th><th>upright</th><th>turned</th></tr>";
    for (std::size_t i = 0; i < row.result.candidates.size() && i < row.verdict.scores.size(); ++i) {
        const CandidateResult& candidate = row.result.candidates[i];
        const CandidateVerdictScores& scores = row.verdict.scores[i];
        std::string name = escaped(productName(candidate.primaryId, candidate.secondaryId));
        if (i < row.overlays.size())
            name = "<a href=\"" + linkTarget(row.overlays[i]) + "\">" + name + "</a>";
        const bool named = row.verdict.candidate == static_cast<int>(i);
        html += "<tr><td>" + name + "</td>" + scoreCell(scores.upright, named && orientationOf(row.verdict) == Orientation::Upright) +
                scoreCell(scores.rotated, named && orientationOf(row.verdict) == Orientation::Rotated180) + "</tr>";
    }
    return html + "</table>";
}

void writeRow(std::ostream& out, const ReportRow& row, std::size_t number1)
{
    const bool failed = !row.error.empty();
    out << "<tr" << rowClass(row) << "><td class=\"num\">" << number1
        << "</td><td>";
    if (!row.thumbnail.empty())
        out << "<img class=\"thumb\" src=\"" << linkTarget(row.thumbnail) << "\" alt=\"\">";
    out << "</td><td class=\"image\">" << escaped(row.image) << "</td><td class=\"verdict\">" << escaped(verdictText(row))
        << "</td><td class=\"num\">" << (failed ? "" : number(row.verdict.score)) << "</td><td class=\"num\">"
        << (failed ? "" : number(row.verdict.margin)) << "</td><td>" << statusText(row) << "</td><td>"
        << candidateTable(row) << "</td></tr>\n";
}

void writeTable(std::ostream& out, const std::vector<ReportRow>& rows, bool attentionOnly)
{
    out << "<table>\n<tr><th>#</th><th>board</th><th>image</th><th>verdict</th><th>score</th><th>margin</th>"
           "<th>status</th><th>candidates: share / mean</th></tr>\n";
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!attentionOnly || needsAttention(rows[i]))
            writeRow(out, rows[i], i + 1);
    out << "</table>\n";
}

// The rule the run's verdicts were chosen by: every row of a run has the same form.
std::string runRule(const std::vector<ReportRow>& rows)
{
    return ruleText(rows.empty() ? "record" : rows.front().verdictForm);
}

} // namespace

void writeReport(const std::filesystem::path& dir, const std::string& summary, const std::vector<ReportRow>& rows,
                 std::size_t images)
{
    std::size_t attention = 0;
    for (const ReportRow& row : rows)
        attention += needsAttention(row) ? 1 : 0;

    std::ostringstream page;
    page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<title>pcb-classify report</title>\n<style>"
         << style << "</style>\n</head>\n<body>\n<h1>pcb-classify report</h1>\n<p class=\"summary\">"
         << escaped(summary) << "</p>\n";
    if (rows.size() < images)
        page << "<p class=\"cut-short\">This run was cut short: the page shows " << rows.size() << " of "
             << images << " images.</p>\n";
    page << "<h2>Not recognised, borderline or failed (" << attention << ")</h2>\n";
    if (attention > 0)
        writeTable(page, rows, true);
    else
        page << "<p class=\"muted\">Every image has a verdict.</p>\n";
    page << "<h2>All images, in run order (" << rows.size() << ")</h2>\n";
    writeTable(page, rows, false);
    page << "<p class=\"muted\">Share: the pass's values above the acceptance score, of all its values (its "
            "targets inside the frame: found of counted); mean: of the values it searched. The verdict names the "
            "best pass when "
         << escaped(runRule(rows))
         << " over the runner-up; a verdict whose share or margin lies within " << number(borderlineBand)
         << " of its minimum is borderline (amber). A candidate's name links to its picture of both passes.</p>\n"
            "</body>\n</html>\n";

    writeWholeFile(dir / "index.html", page.str(), "report", LeftTemporaries::OfThisName);
}
