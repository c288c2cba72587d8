#include "TeachSummary.h"

#include <iomanip>
#include <sstream>
#include <string>

void writeSummary(std::ostream& out, const TeachOptions& options, const Teaching& teaching)
{
    const auto& picked = teaching.picked;
    const cv::Rect& b = teaching.board.rect;
    out << "taught " << options.primaryId << (options.secondaryId.empty() ? "" : "/" + options.secondaryId)
        << " from " << options.golden << " into " << options.out << '\n'
        << "board: " << b.width << " x " << b.height << " px at (" << b.x << ", " << b.y << "), templates "
        << picked.templateSides.front() << "-" << picked.templateSides.back() << " px, " << picked.measured.size()
        << " candidates measured\n"
        << "targets: " << picked.patterns.size() << " pattern (" << options.targets << " wanted), "
        << picked.secondaries.size() << " secondary, no strip\n";
    if (static_cast<int>(picked.patterns.size()) < options.targets)
        out << "  fewer pattern targets than wanted: no other candidate measured is unique enough and apart from them\n";
    out << "uniqueSize: "
        << (teaching.chosen.sizes == UniqueSizes::Measured ? "as measured"
                                                           : "lowered to keep every first window in the frame")
        << "\n\n  target   location        uniqueSize   measured      margin\n";
    int patternIndex = 0, secondaryIndex = 0;
    for (const auto& target : teaching.chosen.targets) {
        const auto& m = target.measurement;
        std::ostringstream name, location, size, measured;
        name << (target.secondary ? "s" : "p") << (target.secondary ? secondaryIndex++ : patternIndex++);
        location << "(" << m.rect.x << ", " << m.rect.y << ")";
        size << target.uniqueSize.width << " x " << target.uniqueSize.height;
        measured << m.uniqueSize.width << " x " << m.uniqueSize.height;
        out << "  " << std::left << std::setw(7) << name.str() << std::setw(16) << location.str() << std::setw(13)
            << size.str() << std::setw(14) << measured.str() << std::right << std::fixed << std::setprecision(3)
            << m.margin << '\n';
    }
    out << "\nself-check (" << options.maxShift << " mm shifts):\n";
    teach::writeSelfCheckTable(out, teaching.chosen.check);
    for (const auto* warnings : {&teaching.warnings, &teaching.chosen.check.warnings})
        for (const auto& warning : *warnings)
            out << "warning: " << warning << '\n';
    if (!teaching.recommended())
        out << "written, not recommended\n";
    out << std::flush;
}
