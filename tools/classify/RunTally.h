#pragma once

// What a run has done so far: images, failures and verdicts, for the progress
// bar and the closing summary.

#include <ClassificationResult.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

class RunTally {
public:
    void addVerdict(const ClassificationVerdict& verdict);
    void addFailure();

    std::size_t done() const { return classified + failed; }
    std::size_t classifiedCount() const { return classified; }
    std::size_t failedCount() const { return failed; }
    std::size_t noneCount() const { return none; }
    // "PCB-4711/A 3, PCB-5820/B 1, none 2": verdicts per product.
    std::string productCounts() const;
    // "images 4, classified 4, failed 0; PCB-4711/A upright 1, ...; none 0"
    std::string summary() const;

    using Counts = std::vector<std::pair<std::string, std::size_t>>;
    // "PCB-4711/A upright" and its count, in order of first appearance.
    const Counts& verdictCounts() const { return perProductOrientation; }

private:
    static void count(Counts& counts, const std::string& name);
    static std::string join(const Counts& counts);

    std::size_t classified = 0;
    std::size_t failed = 0;
    std::size_t none = 0;
    Counts perProduct;             // in order of first appearance
    Counts perProductOrientation;
};
