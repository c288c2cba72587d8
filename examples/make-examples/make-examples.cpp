// make-examples: draws synthetic boards of three products and writes the
// bundled example data: each product's reference data set (dataset.json and
// its grey templates, cut from the stretched reference board) and a few board
// images to classify. Everything is drawn from fixed seeds, so every run
// writes the same files.
//
// Usage: make-examples OUTDIR            writes OUTDIR/references/<product>/ and OUTDIR/boards/
//        make-examples --goldens DIR    writes DIR/<product>.png, each product's reference
//                                       board as a camera image, for teaching it

#include <PCBOfflineDataRef.h>
#include <PCBTeaching.h>

#include <CommandLine.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const cv::Size boardSize(1280, 960);
// Millimetres per pixel of the reference, and of the station's camera too, so
// that the offset model maps reference pixels 1:1 onto board pixels.
constexpr double referencePixelSize = 0.02;
constexpr int datasetKind = 1;

// A target's unique neighbourhood bounds its search window; a generous one
// keeps the windows wide enough for boards that lie a little off the expected
// position.
constexpr double patternUniqueFactor = 3.5;
const cv::Size2d stripUniqueFactor(2.5, 4.0);
constexpr int maxPatternTargets = 12;
constexpr int minTargetSpacing = 150;
// A target is kept only when nothing else in its neighbourhood correlates
// with it above this (a straight track correlates well with itself moved
// along it, so the bar cannot be much lower).
constexpr double maxRivalScore = 0.8;

// Board colours, BGR. Copper is the brightest population: the stretching
// puts the conductor grey level on its target level.
const cv::Scalar copperColour(140, 215, 230);
const cv::Scalar padColour(175, 205, 215);
const cv::Scalar drillColour(25, 30, 25);
const cv::Scalar laminateColour(70, 110, 120);
const cv::Scalar silkColour(185, 195, 200);
const cv::Scalar packageColour(28, 26, 25);
constexpr double noiseSigma = 3.0;

struct Track {
    std::vector<cv::Point> points;
    int width = 0;
};

struct Mark {
    std::string text;
    cv::Point origin; // bottom-left corner of the text, as cv::putText takes it
    double fontScale = 0.0;
    int thickness = 0;
};

struct Layout {
    cv::Scalar substrate;
    std::vector<Track> tracks;
    std::vector<cv::Point> vias;
    std::vector<cv::Rect> packages;
    std::vector<cv::Rect> pads;
    std::vector<cv::Point> pinMarks;
    std::vector<cv::Point> fiducials;
    std::vector<Mark> designators;
    std::vector<Mark> labels;
};

struct Product {
    std::string name; // directory name
    std::string primaryId;
    std::string secondaryId;
    std::uint64_t seed;
    cv::Scalar substrate;
    bool diagonalTracks;
    int trackCount;
    std::vector<std::string> designatorPrefixes;
    std::vector<cv::Point> fiducials; // placed so that no two products, either way up, share one
    std::vector<Mark> labels;
    std::array<double, 4> rgbWeights; // red, green, blue, offset, as the manifest holds them
};

const std::vector<Product>& products()
{
    static const std::vector<Product> list = {
        {"product-a", "PCB-4711", "A", 4711, cv::Scalar(40, 95, 35), false, 45, {"U", "R", "C"},
         {{130, 130}, {1150, 130}, {520, 830}},
         {{"PCB-4711 REV A", {470, 500}, 1.1, 2}, {"LOT 24-17 ROHS", {480, 545}, 0.9, 2},
          {"MADE FOR TEST", {760, 880}, 0.8, 2}},
         {0.3, 0.5, 0.2, 0.0}},
        {"product-b", "PCB-5820", "B", 5820, cv::Scalar(60, 90, 30), true, 40, {"IC", "L", "D"},
         {{320, 130}, {480, 620}, {980, 450}},
         {{"PCB-5820 REV B", {620, 300}, 1.1, 2}, {"SN 0042 V2", {640, 345}, 0.9, 2},
          {"EXAMPLE BOARD", {300, 860}, 0.8, 2}},
         {0.35, 0.45, 0.2, 0.0}},
        {"product-c", "PCB-6093", "C", 6093, cv::Scalar(35, 100, 45), false, 30, {"Q", "J", "F"},
         {{200, 270}, {610, 690}, {1120, 310}},
         {{"PCB-6093 REV C", {360, 480}, 1.1, 2}, {"CHECK 7 OK", {380, 525}, 0.9, 2},
          {"TOP SIDE", {880, 880}, 0.8, 2}},
         {0.25, 0.55, 0.2, 0.0}},
    };
    return list;
}

// ---- Layout ----

cv::Rect textBox(const Mark& mark)
{
    int baseline = 0;
    const cv::Size size =
        cv::getTextSize(mark.text, cv::FONT_HERSHEY_SIMPLEX, mark.fontScale, mark.thickness, &baseline);
    return cv::Rect(mark.origin.x, mark.origin.y - size.height, size.width, size.height + baseline);
}

cv::Rect grown(const cv::Rect& rect, int by)
{
    return cv::Rect(rect.x - by, rect.y - by, rect.width + 2 * by, rect.height + 2 * by);
}

std::vector<Track> randomTracks(const Product& product, cv::RNG& rng)
{
    const int directions = product.diagonalTracks ? 8 : 4;
    std::vector<Track> tracks(static_cast<std::size_t>(product.trackCount));
    for (auto& track : tracks) {
        track.width = 4 + 2 * rng.uniform(0, 3);
        cv::Point at(rng.uniform(0, boardSize.width), rng.uniform(0, boardSize.height));
        track.points.push_back(at);
        const int segments = rng.uniform(2, 6);
        for (int s = 0; s < segments; ++s) {
            const double angle = CV_2PI * rng.uniform(0, directions) / directions;
            const double length = rng.uniform(40, 260);
            at += cv::Point(cvRound(length * std::cos(angle)), cvRound(length * std::sin(angle)));
            track.points.push_back(at);
        }
    }
    return tracks;
}

// A pad that connects: a short track out to a via.
void addStub(Layout& layout, cv::Point from, int direction, cv::RNG& rng)
{
    const cv::Point to = from + cv::Point(direction * rng.uniform(20, 70), 0);
    layout.tracks.push_back({{from, to}, 4});
    layout.vias.push_back(to);
}

// An integrated circuit with a row of pads on either side and a pin-1 dot.
void addPackage(Layout& layout, cv::Point centre, cv::RNG& rng)
{
    const int pinsPerSide = rng.uniform(3, 8);
    const int pitch = 14;
    const cv::Size body(60 + rng.uniform(0, 30), pinsPerSide * pitch + 10);
    const cv::Rect package(centre.x - body.width / 2, centre.y - body.height / 2, body.width, body.height);
    layout.packages.push_back(package);
    for (int pin = 0; pin < pinsPerSide; ++pin) {
        const int y = package.y + 8 + pin * pitch;
        layout.pads.emplace_back(package.x - 18, y, 16, 7);
        layout.pads.emplace_back(package.br().x + 2, y, 16, 7);
        if (rng.uniform(0, 2) == 1)
            addStub(layout, cv::Point(package.x - 18, y + 3), -1, rng);
        if (rng.uniform(0, 2) == 1)
            addStub(layout, cv::Point(package.br().x + 18, y + 3), 1, rng);
    }
    layout.pinMarks.emplace_back(package.x + 9, package.y + 9);
}

// A two-pad part (resistor, capacitor).
void addPassive(Layout& layout, cv::Point centre, cv::RNG& rng)
{
    const bool vertical = rng.uniform(0, 2) == 1;
    const cv::Size pad = vertical ? cv::Size(20, 14) : cv::Size(14, 20);
    const cv::Point step = vertical ? cv::Point(0, 18) : cv::Point(18, 0);
    for (const cv::Point& at : {centre - step, centre + step})
        layout.pads.emplace_back(at.x - pad.width / 2, at.y - pad.height / 2, pad.width, pad.height);
}

// One part per cell of a coarse grid, each with its designator; cells near a
// fiducial or a label stay free.
void addParts(Layout& layout, const Product& product, cv::RNG& rng)
{
    // Parts keep off the board's edge, so that their targets' windows lie on it.
    const cv::Rect area(70, 70, boardSize.width - 140, boardSize.height - 140);
    const cv::Size grid(5, 4);
    const cv::Size cell(area.width / grid.width, area.height / grid.height);
    std::vector<cv::Rect> keepOut;
    for (const auto& fiducial : product.fiducials)
        keepOut.push_back(grown(cv::Rect(fiducial, cv::Size(1, 1)), 110));
    for (const auto& label : product.labels)
        keepOut.push_back(grown(textBox(label), 40));
    int number = 1;
    for (int row = 0; row < grid.height; ++row) {
        for (int column = 0; column < grid.width; ++column) {
            const cv::Point centre(area.x + column * cell.width + cell.width / 2 + rng.uniform(-30, 31),
                                   area.y + row * cell.height + cell.height / 2 + rng.uniform(-30, 31));
            const cv::Rect footprint = grown(cv::Rect(centre, cv::Size(1, 1)), 80);
            bool free = true;
            for (const auto& zone : keepOut)
                free = free && (footprint & zone).empty();
            if (!free)
                continue;
            const auto kind = static_cast<std::size_t>(rng.uniform(0, 3));
            if (kind == 0)
                addPackage(layout, centre, rng);
            else
                addPassive(layout, centre, rng);
            const std::string text = product.designatorPrefixes[kind] + std::to_string(number++);
            layout.designators.push_back({text, centre + cv::Point(-20, -62), 0.7, 2});
        }
    }
}

Layout makeLayout(const Product& product)
{
    cv::RNG rng(product.seed);
    Layout layout;
    layout.substrate = product.substrate;
    layout.tracks = randomTracks(product, rng);
    for (const auto& track : layout.tracks) {
        layout.vias.push_back(track.points.front());
        layout.vias.push_back(track.points.back());
    }
    addParts(layout, product, rng);
    layout.fiducials = product.fiducials;
    layout.labels = product.labels;
    return layout;
}

// ---- Rendering ----

void drawMarks(cv::Mat& board, const std::vector<Mark>& marks, cv::Point shift)
{
    for (const auto& mark : marks)
        cv::putText(board, mark.text, mark.origin + shift, cv::FONT_HERSHEY_SIMPLEX, mark.fontScale, silkColour,
                    mark.thickness, cv::LINE_AA);
}

// Sensor noise, one value for all three channels of a pixel; blurred with the
// board afterwards it also keeps the PNGs small.
void addNoise(cv::Mat& board, std::uint64_t seed)
{
    cv::Mat grain(board.size(), CV_16SC1);
    cv::RNG(seed).fill(grain, cv::RNG::NORMAL, 0.0, noiseSigma);
    const cv::Mat planes[] = {grain, grain, grain};
    cv::Mat noise;
    cv::merge(planes, 3, noise);
    cv::Mat noisy;
    board.convertTo(noisy, CV_16SC3);
    noisy += noise;
    noisy.convertTo(board, CV_8UC3);
}

// The board as the camera sees it, moved by `shift`, its brightness scaled
// by `gain`, with the camera's blur and noise.
cv::Mat renderBoard(const Layout& layout, cv::Point shift, double gain, std::uint64_t noiseSeed)
{
    cv::Mat board(boardSize, CV_8UC3, layout.substrate);
    for (const auto& track : layout.tracks) {
        std::vector<cv::Point> points;
        for (const auto& point : track.points)
            points.push_back(point + shift);
        cv::polylines(board, points, false, copperColour, track.width, cv::LINE_AA);
    }
    for (const auto& via : layout.vias) {
        cv::circle(board, via + shift, 7, padColour, cv::FILLED, cv::LINE_AA);
        cv::circle(board, via + shift, 3, drillColour, cv::FILLED, cv::LINE_AA);
    }
    for (const auto& package : layout.packages)
        cv::rectangle(board, package + shift, packageColour, cv::FILLED);
    for (const auto& pad : layout.pads)
        cv::rectangle(board, pad + shift, padColour, cv::FILLED);
    for (const auto& dot : layout.pinMarks)
        cv::circle(board, dot + shift, 4, silkColour, cv::FILLED, cv::LINE_AA);
    for (const auto& fiducial : layout.fiducials) {
        cv::circle(board, fiducial + shift, 22, laminateColour, cv::FILLED, cv::LINE_AA);
        cv::circle(board, fiducial + shift, 10, copperColour, cv::FILLED, cv::LINE_AA);
    }
    drawMarks(board, layout.designators, shift);
    drawMarks(board, layout.labels, shift);

    board.convertTo(board, -1, gain);
    addNoise(board, noiseSeed);
    cv::GaussianBlur(board, board, cv::Size(3, 3), 0.8);
    return board;
}

// ---- Reference data set ----

// The board as it lay for the reference: upright, at its nominal place.
cv::Mat referenceBoard(const Product& product, const Layout& layout)
{
    return renderBoard(layout, cv::Point(0, 0), 1.0, product.seed + 1);
}

struct TargetCut {
    cv::Rect rect;
    cv::Size uniqueSize;
};

cv::Size uniqueSizeOf(cv::Size size, cv::Size2d factor)
{
    return cv::Size(cvRound(size.width * factor.width), cvRound(size.height * factor.height));
}

// The best correlation of the patch anywhere else in its unique
// neighbourhood, its own placement and the placements next to it excluded.
double rivalScore(const cv::Mat& grey, const TargetCut& cut)
{
    const cv::Point centre = (cut.rect.tl() + cut.rect.br()) / 2;
    const cv::Rect area = cv::Rect(centre - cv::Point(cut.uniqueSize.width / 2, cut.uniqueSize.height / 2),
                                   cut.uniqueSize) &
                          cv::Rect(cv::Point(), grey.size());
    cv::Mat response;
    cv::matchTemplate(grey(area), grey(cut.rect), response, cv::TM_CCOEFF_NORMED);
    const int exclusion = std::min(cut.rect.width, cut.rect.height) / 4;
    const cv::Point own = cut.rect.tl() - area.tl();
    cv::rectangle(response, grown(cv::Rect(own, cv::Size(1, 1)), exclusion), cv::Scalar(-1.0), cv::FILLED);
    double rival = 0.0;
    cv::minMaxLoc(response, nullptr, &rival);
    return rival;
}

// Square patches around the fiducials and designators whose window lies on
// the board, that stand out in their neighbourhood and keep apart from each
// other, in layout order.
std::vector<TargetCut> patternCuts(const Layout& layout, const cv::Mat& grey)
{
    std::vector<std::pair<cv::Point, int>> anchors; // centre, side
    for (const auto& fiducial : layout.fiducials)
        anchors.emplace_back(fiducial, 96);
    for (const auto& mark : layout.designators) {
        const cv::Rect box = textBox(mark);
        anchors.emplace_back((box.tl() + box.br()) / 2 + cv::Point(0, 36), std::clamp(box.width + 72, 96, 128));
    }
    std::vector<TargetCut> cuts;
    for (const auto& [centre, side] : anchors) {
        TargetCut cut{cv::Rect(centre.x - side / 2, centre.y - side / 2, side, side),
                      uniqueSizeOf(cv::Size(side, side), {patternUniqueFactor, patternUniqueFactor})};
        bool apart = true;
        for (const auto& kept : cuts)
            apart = apart && cv::norm(kept.rect.tl() - cut.rect.tl()) >= minTargetSpacing;
        if (!apart || rivalScore(grey, cut) > maxRivalScore)
            continue;
        cuts.push_back(cut);
        if (static_cast<int>(cuts.size()) == maxPatternTargets)
            break;
    }
    return cuts;
}

// Wide patches over the label lines.
std::vector<TargetCut> stripCuts(const Layout& layout)
{
    std::vector<TargetCut> cuts;
    for (const auto& label : layout.labels) {
        const cv::Rect rect = grown(textBox(label), 10);
        cuts.push_back({rect, uniqueSizeOf(rect.size(), stripUniqueFactor)});
    }
    return cuts;
}

std::vector<pcb::Target> targets(const cv::Mat& grey, const std::vector<TargetCut>& cuts)
{
    std::vector<pcb::Target> list;
    for (const auto& cut : cuts)
        list.push_back({grey(cut.rect).clone(), cut.rect.tl(), cut.uniqueSize});
    return list;
}

void writeReference(const fs::path& dir, const Product& product, const Layout& layout)
{
    PCBOfflineDataRef handle;
    handle.kind = datasetKind;
    handle.primaryId = product.primaryId;
    handle.secondaryId = product.secondaryId;
    handle.status = 1;
    handle.dataObject = std::make_shared<PCBOfflineData>();
    PCBOfflineData& data = *handle.dataObject;
    data.calibrationJson = {{"pixelSize", {referencePixelSize, referencePixelSize}}};
    data.classification.referencePixelSize = static_cast<float>(referencePixelSize);
    // The first fiducial is the origin; the board lies where the reference lay.
    data.referenceOrigin = data.imageOrigin = cv::Point2f(product.fiducials.front());
    std::transform(product.rgbWeights.begin(), product.rgbWeights.end(), data.rgbWeights,
                   [](double weight) { return static_cast<float>(weight); });

    const cv::Mat board = referenceBoard(product, layout);
    std::array<float, 4> weights{};
    std::copy(std::begin(data.rgbWeights), std::end(data.rgbWeights), weights.begin());
    const auto [grey, conductorGL] = stretchBoard(board, weights);

    const std::vector<TargetCut> patterns = patternCuts(layout, grey);
    data.classification.patternTargets = targets(grey, patterns);
    data.classification.stripTargets = targets(grey, stripCuts(layout));
    fs::remove_all(dir);
    saveOfflineData(dir, handle);
    std::cout << product.name << ": conductor grey level " << conductorGL << ", " << patterns.size()
              << " pattern and " << layout.labels.size() << " strip targets\n";
}

// ---- Boards ----

struct BoardImage {
    std::string file;
    std::size_t product;
    cv::Point shift;
    double gain;
    bool turned;
};

const std::vector<BoardImage> boardImages = {
    {"a-shifted.png", 0, {14, -9}, 1.06, false},
    {"a-turned.png", 0, {-6, 11}, 0.95, true},
    {"b-upright.png", 1, {5, 7}, 1.0, false},
    {"c-upright.png", 2, {-10, -4}, 1.03, false},
};

void writeBoard(const fs::path& dir, const BoardImage& image, const Layout& layout, std::uint64_t noiseSeed)
{
    cv::Mat board = renderBoard(layout, image.shift, image.gain, noiseSeed);
    if (image.turned)
        cv::rotate(board, board, cv::ROTATE_180);
    if (!cv::imwrite((dir / image.file).string(), board, {cv::IMWRITE_PNG_COMPRESSION, 9}))
        throw std::runtime_error("cannot write " + (dir / image.file).string());
}

void writeGoldens(const fs::path& dir)
{
    fs::create_directories(dir);
    for (const auto& product : products()) {
        const fs::path file = dir / (product.name + ".png");
        if (!cv::imwrite(file.string(), referenceBoard(product, makeLayout(product)), {cv::IMWRITE_PNG_COMPRESSION, 9}))
            throw std::runtime_error("cannot write " + file.string());
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string out;
    std::string goldens;
    CLI::App app("Draws the bundled example data: every product's reference data set under OUTDIR/references "
                 "and the example boards under OUTDIR/boards; with --goldens, each product's upright reference "
                 "board as a golden image instead.",
                 "make-examples");
    app.add_option("OUTDIR", out, "where to write references/ and boards/")->type_name("DIR");
    app.add_option("--goldens", goldens, "write each product's golden image into DIR instead")->type_name("DIR");
    app.require_option(1);
    if (const std::optional<int> status = parseCommandLine(app, argc, argv))
        return *status;
    try {
        if (!goldens.empty()) {
            writeGoldens(goldens);
            return 0;
        }
        std::vector<Layout> layouts;
        for (const auto& product : products()) {
            layouts.push_back(makeLayout(product));
            writeReference(fs::path(out) / "references" / product.name, product, layouts.back());
        }
        fs::create_directories(fs::path(out) / "boards");
        for (std::size_t i = 0; i < boardImages.size(); ++i)
            writeBoard(fs::path(out) / "boards", boardImages[i], layouts[boardImages[i].product], 100 + i);
    } catch (const std::exception& e) {
        std::cerr << "make-examples: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
