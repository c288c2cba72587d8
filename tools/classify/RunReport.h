#pragma once

// The run report: static HTML pages (no script, nothing fetched) with a row
// per image; images without a verdict and failed ones are listed again
// first, so they stand out. index.html shows the first rows of both lists
// and links to the pages of the rest, each a fixed number of rows long, so
// that no page grows beyond what a browser shows at once and a long run's
// page costs the same to rewrite at its end as at its start.

#include <ClassificationResult.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

struct ReportRow {
    std::string image;  // as given
    std::string error;  // why the image failed; empty when it was classified
    ClassificationResult result;
    ClassificationVerdict verdict;
    std::string thumbnail;              // path relative to the report's directory, or empty
    std::vector<std::string> overlays;  // per candidate, relative to the report's directory
    std::string verdictForm = "record"; // as jsonRecord's
};

// The report of a run as its rows come in. A row is kept as its HTML, and
// only for the pages still to be written: the first page of each list
// (on index.html) and the last.
class RunReport {
public:
    static constexpr std::size_t defaultPageRows = 500;

    // `images`: the run's; `pageRows`: the rows of a list on one page.
    RunReport(std::filesystem::path dir, std::size_t images, std::size_t pageRows = defaultPageRows);

    // The next image's row, in run order.
    void add(const ReportRow& row);
    std::size_t rows() const { return all.size(); }

    // Writes the pages that changed since the last call, each whole (a page
    // is replaced, never left half written), index.html last; a report with
    // fewer rows than the run's images says that the run was cut short.
    // Throws std::runtime_error when it cannot.
    void write(const std::string& summary);

private:
    // One list of rows, split into pages: the first on index.html, the
    // others "<stem>-<n>.html".
    class List {
    public:
        List(std::string stem, std::size_t pageRows) : stem(std::move(stem)), pageRows(pageRows) {}

        void add(std::string html);
        std::size_t size() const { return count; }
        std::size_t pages() const { return count == 0 ? 1 : (count - 1) / pageRows + 1; }
        static std::string fileName(const std::string& stem, std::size_t page);
        const std::string& fileStem() const { return stem; }
        const std::vector<std::string>& firstPage() const { return first; }
        // "501 to 1000": the rows of a page, counted from one.
        std::string rowRange(std::size_t page) const;

        // A page after the first: its number, its rows, and whether it is
        // the list's last (without a link to a next one).
        struct Page {
            std::size_t number;
            std::vector<std::string> rows;
            bool last;
        };
        // The pages after the first whose rows changed since they were last
        // written; a page that filled is among them once more, now with its
        // link to the next one.
        std::vector<Page> changedPages() const;
        // They are written: the filled ones are forgotten.
        void pagesWritten();

    private:
        const std::string stem;
        const std::size_t pageRows;
        std::size_t count = 0;
        std::vector<std::string> first;
        std::vector<Page> full; // pages after the first that filled since the last call
        std::vector<std::string> current; // the rows of the last page, when it is not the first
        bool currentChanged = false;
    };

    void writePage(const std::string& title, const List& list, const List::Page& page) const;

    const std::filesystem::path dir;
    const std::size_t images;
    std::string rule; // the run's verdict rule, as the first row's form says it
    List attention;
    List all;
};

// Writes the report of `rows` at once; `images`: the run's.
void writeReport(const std::filesystem::path& dir, const std::string& summary, const std::vector<ReportRow>& rows,
                 std::size_t images);

// The report of a run that finished: every image has its row.
inline void writeReport(const std::filesystem::path& dir, const std::string& summary,
                        const std::vector<ReportRow>& rows)
{
    writeReport(dir, summary, rows, rows.size());
}
