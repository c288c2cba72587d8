// pcb-teach: makes a reference data set from one golden image of a good
// board: templates cut from the golden as the classifier's stretching sees
// it, targets picked and their uniqueSize measured on the board itself, then
// a self-check that classifies simulated placements of the golden with the
// data set just written.

#include "CommandLine.h"
#include "LibraryOutput.h"
#include "SearchScale.h"
#include "Stretching.h"
#include "teach/SelfCheck.h"
#include "teach/TargetPicking.h"
#include "teach/TeachReport.h"

#include <PCBOfflineDataRef.h>
#include <PCBProductNumberClassifier.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <process.h>
// The Microsoft runtime declares these two POSIX functions with a leading underscore in io.h and
// process.h, so the rest of the code can use one name on both platforms.
#define isatty _isatty
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr int exitOk = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;
// Returned after the data set has been moved to --out, so a script can tell a taught but doubtful
// product from a run that delivered none.
constexpr int exitSelfCheckWarns = 3;

// The pixel size and the weights stay text here and are checked in readCalibration and
// readWeights, which refuse trailing characters and non-finite values with messages of their own.
struct Options {
    std::string golden;
    std::string out;
    std::int32_t kind = 0;
    std::string primaryId;
    std::string secondaryId;
    std::optional<std::string> pixelSize;
    std::optional<std::string> calibration;
    std::optional<std::string> station;
    std::string weights = "0.299,0.587,0.114,0";
    int targets = 24;
    double maxShift = 15.0;
    std::optional<std::string> report;
    bool force = false;
};

// A problem with the input or the output: one line on standard error.
class TeachError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// CLI11 keeps references to the fields of `options` and fills them during parsing, so the object
// must stay alive and in place until parseCommandLine has returned.
void describeCommandLine(CLI::App& app, Options& options)
{
    app.description("Teaches a product from one golden image: writes a reference data set whose\n"
                    "targets are picked and measured on the golden, then classifies simulated\n"
                    "placements of the golden with it and prints the self-check.");
    app.add_option("--golden", options.golden, "colour image of one good board, lying upright")
        ->type_name("IMAGE")
        ->required();
    app.add_option("--out", options.out, "the data set directory to write (must not exist or be empty)")
        ->type_name("DIR")
        ->required();
    app.add_option("--kind", options.kind, "data set kind")->type_name("K")->required();
    app.add_option("--primary-id", options.primaryId, "the product's first identifier")->type_name("ID")->required();
    app.add_option("--secondary-id", options.secondaryId, "the second identifier (default empty)")->type_name("ID");
    auto* pixelSize =
        app.add_option("--pixel-size", options.pixelSize, "the camera's pixel size in millimetres")->type_name("MM");
    auto* calibration = app.add_option("--calibration", options.calibration,
                                       "calibration document (JSON) whose pixelSize is the pixel size")
                            ->type_name("FILE");
    // Giving both options is refused during parsing. Giving neither passes the parser, which is
    // why main tests for that case itself.
    pixelSize->excludes(calibration);
    app.add_option("--station", options.station, "station document (JSON); default one station group")
        ->type_name("FILE");
    app.add_option("--weights", options.weights, "initial colour weights (default 0.299,0.587,0.114,0)")
        ->type_name("R,G,B,OFFSET");
    app.add_option("--targets", options.targets, "pattern targets wanted (default 24)")
        ->type_name("N")
        ->check(CLI::Range(1, 1000));
    app.add_option("--max-shift", options.maxShift, "largest placement error the self-check simulates, mm (default 15)")
        ->type_name("MM")
        ->check(CLI::Range(0.0, 1000.0));
    app.add_option("--report", options.report, "write a picture of the golden with every target")
        ->type_name("FILE.png");
    app.add_flag("--force", options.force, "replace an existing --out directory");
    app.footer("Exactly one of --pixel-size and --calibration. Exit status: 0 written and self-check\n"
               "passed, 3 written but the self-check warns, 1 error, 2 usage error.");
}

// ---- Inputs ----

double positiveFinite(const std::string& text, const std::string& what)
{
    // Counts the characters std::stod consumed. For "0.02mm" it stops at 4 of 6, so the text is
    // refused instead of being read as 0.02; for "abc" stod throws and the count is 0.
    std::size_t used = 0;
    double value = 0.0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // std::stod also accepts "inf" and "nan", hence the test for a finite value. Zero is refused
    // because teachProduct divides by the pixel size.
    if (used == 0 || used != text.size() || !std::isfinite(value) || value <= 0.0)
        throw TeachError(what + " must be a positive finite number, got '" + text + "'");
    return value;
}

nlohmann::json readJsonFile(const std::string& path, const std::string& what)
{
    std::ifstream in(path, std::ios::binary);
    // Some platforms open a directory as a stream and fail on the first read, which would then be
    // reported as invalid JSON. Asking here gives the right message.
    if (!in || fs::is_directory(path))
        throw TeachError("cannot read " + what + " '" + path + "'");
    try {
        return nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        throw TeachError(what + " '" + path + "' is not valid JSON: " + oneLine(e.what()));
    }
}

// The document is stored in the data set as it was read, with whatever other keys it holds;
// pixelSize is the one number the tool itself calculates with.
struct Calibration {
    nlohmann::json document;
    double pixelSize = 0.0;
};

Calibration readCalibration(const Options& options)
{
    if (options.pixelSize) {
        const double size = positiveFinite(*options.pixelSize, "--pixel-size");
        // Builds the document a calibration file would have supplied: --pixel-size 0.02 becomes
        // {"pixelSize": [0.02, 0.02]}, so the data set has the same form either way.
        return {{{"pixelSize", {size, size}}}, size};
    }
    if (!options.calibration)
        throw TeachError("give the pixel size: --pixel-size MM or --calibration FILE");
    Calibration calibration{readJsonFile(*options.calibration, "calibration"), 0.0};
    // value() throws on anything but an object, so the type is asked first. A missing key or a
    // document of another type gives null, which fails the array test below and ends in the same
    // message. The reference keeps the temporary alive to the end of the function.
    const auto& size = calibration.document.is_object() ? calibration.document.value("pixelSize", nlohmann::json())
                                                        : nlohmann::json();
    const auto positive = [](const nlohmann::json& v) {
        return v.is_number() && std::isfinite(v.get<double>()) && v.get<double>() > 0.0;
    };
    // The order of these tests matters: the elements may be indexed only once the value is known
    // to be an array of two, because reading past the end of a const JSON array is undefined.
    if (!size.is_array() || size.size() != 2 || !positive(size[0]) || !positive(size[1]))
        throw TeachError("calibration '" + *options.calibration +
                         "': pixelSize must be an array of 2 positive finite numbers");
    // The reference frame is the golden's pixel grid: one pixel size for both axes.
    if (size[0].get<double>() != size[1].get<double>())
        throw TeachError("calibration '" + *options.calibration + "': pixelSize must be the same for x and y");
    calibration.pixelSize = size[0].get<double>();
    return calibration;
}

nlohmann::json readStation(const Options& options)
{
    if (options.station)
        return readJsonFile(*options.station, "station document");
    // The additional pair of braces around the group makes StationGroups an array with one object
    // in it. Without them nlohmann::json would build the bare object.
    return {{"StationGroups", {{{"GroupName", "UpStation"}, {"Members", {1, 2}}, {"AlignMode", "LEFT"}}}},
            {"MinificationScale", 1}};
}

// Splits at the commas and takes exactly four numbers; unlike the pixel size they may be zero or
// negative. An empty item, as in "1,,3,4", makes std::stod throw and is refused.
std::array<float, 4> readWeights(const std::string& text)
{
    std::array<float, 4> weights{};
    std::istringstream in(text);
    std::string item;
    std::size_t count = 0;
    while (std::getline(in, item, ',')) {
        std::size_t used = 0;
        double value = 0.0;
        try {
            value = std::stod(item, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        // The test of the count comes before the assignment below, so a fifth item ends in the
        // error and does not write past the array. Too few items are caught after the loop.
        if (count == weights.size() || used == 0 || used != item.size() || !std::isfinite(value))
            throw TeachError("--weights must be four finite numbers R,G,B,OFFSET, got '" + text + "'");
        weights[count++] = static_cast<float>(value);
    }
    if (count != weights.size())
        throw TeachError("--weights must be four finite numbers R,G,B,OFFSET, got '" + text + "'");
    return weights;
}

cv::Mat readGolden(const std::string& path)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        throw TeachError("cannot read golden '" + path + "': no such file");
    cv::Mat raw;
    try {
        // Read unchanged first to see how many channels the file itself has: IMREAD_COLOR would
        // turn a grey picture into three equal channels, and it would pass as a colour image.
        raw = cv::imread(path, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception& e) {
        throw TeachError("cannot read golden '" + path + "': " + oneLine(e.what()));
    }
    if (raw.empty())
        throw TeachError("cannot read golden '" + path + "': not an image OpenCV can read");
    if (raw.channels() < 3)
        throw TeachError("golden '" + path + "' is not a colour image");
    // The second read gives the form the rest of the tool works on: 8-bit BGR, an alpha channel
    // dropped and an EXIF orientation applied, which the unchanged read leaves alone.
    return cv::imread(path, cv::IMREAD_COLOR);
}

// The output directory must be new or empty, unless it may be replaced.
void checkOut(const Options& options)
{
    // Asked before the golden is read and taught, so that an unusable --out costs no work. Nothing
    // is removed here; moveIntoPlace does that at the end.
    const fs::path out = options.out;
    std::error_code error;
    if (!fs::exists(out, error))
        return;
    // --force does not help here: it lets a directory be replaced, not a file.
    if (!fs::is_directory(out, error))
        throw TeachError("--out '" + options.out + "' exists and is not a directory");
    if (!options.force && !fs::is_empty(out, error))
        throw TeachError("--out '" + options.out + "' is not empty (use --force to replace it)");
}

// ---- Teaching ----

struct Inputs {
    cv::Mat golden;
    Calibration calibration;
    nlohmann::json station;
    // The weights as given on the command line. They go into the data set in this form, so the
    // stretching, which changes its argument, must not be handed this array itself.
    std::array<float, 4> weights{};
};

// The golden as the classifier's stretching turns it grey, at full
// resolution (for the templates) and at the search's half size.
teach::TeachImages teachImages(const cv::Mat& golden, const std::array<float, 4>& initialWeights)
{
    teach::TeachImages images;
    const Stretching stretching{Stretching::Params{}};
    int conductorGL = 0;
    // The stretching rescales the weights it is given: each call gets a copy.
    std::array<float, 4> weights = initialWeights;
    stretching.stretch(golden, weights.data(), images.grey, conductorGL);
    weights = initialWeights;
    // The half-size image is made from the colour golden and stretched by itself, so its grey
    // levels come from its own stretching and need not equal those of images.grey.
    stretching.stretch(makeSearchImage(golden), weights.data(), images.search, conductorGL);
    // Turned after the stretching, so both search images hold the same grey values: the pixel at
    // (x, y) moves to (width - 1 - x, height - 1 - y).
    cv::rotate(images.search, images.turnedSearch, cv::ROTATE_180);
    return images;
}

// Progress of the measurement on standard error, only for a person watching.
teach::Progress progressBar()
{
    // Descriptor 2 is standard error. When it is redirected, pickTargets gets an empty Progress,
    // and no carriage returns end up in a log file.
    if (!isatty(2))
        return {};
    return [](int done, int total) {
        constexpr int width = 40;
        // 30 of 120 gives 30 * 40 / 120 = 10 marks and 30 spaces. A total of 0 shows a full bar
        // instead of dividing by zero. `done` must not exceed `total`, or the count of spaces
        // below would turn negative.
        const int filled = total ? done * width / total : width;
        std::cerr << "\rmeasuring candidates [" << std::string(static_cast<std::size_t>(filled), '#')
                  << std::string(static_cast<std::size_t>(width - filled), ' ') << "] " << done << "/" << total
                  << (done == total ? "\n" : "") << std::flush;
    };
}

// A target's uniqueSize lowered so that its first window, shrunk to two
// thirds of it about the target, lies inside the golden's frame; never
// above the measured one, never below a window that still holds the template.
cv::Size keptInFrame(const teach::Measurement& m, const cv::Size& frame)
{
    // The target's middle in golden pixels; its distance to the nearer frame edge is the room on
    // each axis, and the two axes are capped independently.
    const cv::Point centre = (m.rect.tl() + m.rect.br()) / 2;
    const auto cap = [](int measured, int templateSide, int room) {
        // The first window is two thirds of the uniqueSize, so it reaches a third of it to each
        // side. With a room of 100 the cap is 297: the window is 198 wide and reaches 99, one
        // pixel inside the frame.
        const int inFrame = 3 * room - 3;
        // The lower bound keeps the window larger than the template: for a side of 40 it is 121 /
        // 2 + 3 = 63, whose two thirds are 42. For a target right at the frame's edge this bound
        // wins over the frame. A measured size below both is kept as it is.
        return std::min(measured, std::max(inFrame, (3 * templateSide + 1) / 2 + 3));
    };
    return {cap(m.uniqueSize.width, m.rect.width, std::min(centre.x, frame.width - centre.x)),
            cap(m.uniqueSize.height, m.rect.height, std::min(centre.y, frame.height - centre.y))};
}

// Which uniqueSizes a variant of the data set carries: those found by the picking, or those passed
// through keptInFrame.
enum class UniqueSizes { Measured, KeptInFrame };

std::vector<teach::TaughtTarget> taughtTargets(const teach::PickedTargets& picked, UniqueSizes sizes,
                                               const cv::Size& frame)
{
    // Patterns come first, then secondaries, both in the order they were picked. dataSet and
    // writeSummary walk this list in order, so p0 in the summary is the first entry of the data
    // set's patternTargets and s0 the first of its secondaryPatternTargets.
    std::vector<teach::TaughtTarget> targets;
    for (const auto* list : {&picked.patterns, &picked.secondaries})
        for (const auto& m : *list)
            targets.push_back({m, sizes == UniqueSizes::Measured ? m.uniqueSize : keptInFrame(m, frame),
                               list == &picked.secondaries});
    return targets;
}

PCBOfflineDataRef dataSet(const Options& options, const Inputs& inputs, const teach::TeachImages& images,
                          const std::vector<teach::TaughtTarget>& targets)
{
    PCBOfflineDataRef handle;
    handle.kind = options.kind;
    handle.primaryId = options.primaryId;
    handle.secondaryId = options.secondaryId;
    handle.status = 1;
    handle.dataObject = std::make_shared<PCBOfflineData>();
    PCBOfflineData& data = *handle.dataObject;
    data.stationJson = inputs.station;
    data.calibrationJson = inputs.calibration.document;
    // The reference frame is the golden's pixel frame.
    data.classification.referencePixelSize = static_cast<float>(inputs.calibration.pixelSize);
    // With both origins at zero, a target's location is simply the top left corner of its
    // rectangle in the golden.
    data.referenceOrigin = data.imageOrigin = cv::Point2f(0.0f, 0.0f);
    std::copy(inputs.weights.begin(), inputs.weights.end(), data.rgbWeights);
    for (const auto& target : targets) {
        // A rectangle of a cv::Mat shares the pixels of the whole image. The clone gives the
        // template its own memory, so the data set does not keep the full grey image alive or
        // change with it.
        Target t{images.grey(target.measurement.rect).clone(), target.measurement.rect.tl(), target.uniqueSize};
        (target.secondary ? data.classification.secondaryPatternTargets : data.classification.patternTargets)
            .push_back(std::move(t));
    }
    return handle;
}

nlohmann::ordered_json measurementNotes(const teach::TaughtTarget& target)
{
    const teach::Measurement& m = target.measurement;
    // The measured uniqueSize is noted even when the target carries a lowered one, so the two can
    // be compared later.
    return {{"location", {m.rect.x, m.rect.y}},
            {"peak", m.peak},
            {"sidelobe", m.sidelobe},
            {"turnedSidelobe", m.turnedSidelobe},
            {"margin", m.margin},
            {"measuredUniqueSize", {m.uniqueSize.width, m.uniqueSize.height}},
            {"nearestRepeat", m.nearestRepeat}};
}

// The tool's notes go under the manifest key the loader ignores.
void addNotes(const fs::path& dir, const nlohmann::ordered_json& notes)
{
    // Needs the manifest saveOfflineData has written. It is read whole, given the one additional
    // key and written anew; ordered_json keeps the other keys in their order.
    const fs::path manifest = dir / "dataset.json";
    nlohmann::ordered_json document;
    {
        // The inner block closes the file before it is opened again for writing, which truncates
        // it.
        std::ifstream in(manifest, std::ios::binary);
        document = nlohmann::ordered_json::parse(in);
    }
    document["notes"] = notes;
    std::ofstream out(manifest, std::ios::binary | std::ios::trunc);
    out << document.dump(2) << '\n';
    if (!out.flush())
        throw TeachError("cannot write '" + manifest.string() + "'");
}

// One complete data set written into its own folder of the work directory, with the targets it was
// made from and the result of its self-check.
struct Variant {
    UniqueSizes sizes;
    fs::path dir;
    std::vector<teach::TaughtTarget> targets;
    teach::SelfCheckReport check;
};

struct Teaching {
    teach::BoardRegion board;
    teach::PickedTargets picked;
    // Its `dir` lies in the work directory: the path is good until moveIntoPlace has renamed it,
    // and only the other members are of use after that.
    Variant chosen;
};

// The variant is a parameter of its own because teaching.chosen is not set yet when the first
// variant's notes are written.
nlohmann::ordered_json notes(const Options& options, const Inputs& inputs, const Teaching& teaching,
                             const Variant& variant)
{
    nlohmann::ordered_json n;
    n["tool"] = std::string("pcb-teach ") + pcbClassifierVersion();
    n["golden"] = options.golden;
    n["goldenSize"] = {inputs.golden.cols, inputs.golden.rows};
    const cv::Rect& b = teaching.board.rect;
    n["board"] = {b.x, b.y, b.width, b.height};
    n["templateSides"] = teaching.picked.templateSides;
    n["patternTargetsWanted"] = options.targets;
    n["candidatesMeasured"] = teaching.picked.measured.size();
    n["uniqueSize"] = variant.sizes == UniqueSizes::Measured ? "measured" : "lowered to keep first windows in the frame";
    n["patternTargets"] = nlohmann::ordered_json::array();
    n["secondaryPatternTargets"] = nlohmann::ordered_json::array();
    for (const auto& target : variant.targets)
        n[target.secondary ? "secondaryPatternTargets" : "patternTargets"].push_back(measurementNotes(target));
    return n;
}

Variant writeVariant(const Options& options, const Inputs& inputs, const teach::TeachImages& images,
                     const Teaching& teaching, UniqueSizes sizes, const fs::path& dir,
                     const std::vector<teach::Placement>& placements)
{
    Variant variant{sizes, dir, taughtTargets(teaching.picked, sizes, inputs.golden.size()), {}};
    // The order is fixed: the notes are added to the saved manifest, and the self-check is given
    // the folder rather than the data in memory, so it runs on the files that will be delivered.
    saveOfflineData(dir, dataSet(options, inputs, images, variant.targets));
    addNotes(dir, notes(options, inputs, teaching, variant));
    variant.check = teach::selfCheck(dir, placements);
    return variant;
}

cv::Scalar backgroundColour(const cv::Mat& golden, const teach::BoardRegion& board)
{
    // A mask that covers the whole image leaves no background to average, and black is taken
    // instead.
    if (cv::countNonZero(board.mask) == board.mask.rows * board.mask.cols)
        return cv::Scalar(0, 0, 0);
    // The operator flips bits, so this relies on board pixels being 255 in the mask, which become
    // 0. A 1 would become 254 and still count as background.
    return cv::mean(golden, ~board.mask);
}

// Teaches into `work` (a fresh directory): the measured uniqueSizes first,
// and when their self-check is not clean, uniqueSizes lowered to keep every
// first window in the frame; the variant that recognises more placements wins.
Teaching teachProduct(const Options& options, const Inputs& inputs, const fs::path& work)
{
    Teaching teaching;
    const teach::TeachImages images = teachImages(inputs.golden, inputs.weights);
    teaching.board = teach::findBoard(inputs.golden);
    teach::PickingSettings settings;
    settings.patternTargets = options.targets;
    // A sixth of the pattern targets, but at least two: 24 wanted patterns give 4 secondaries, 6
    // give 2.
    settings.secondaryTargets = std::max(2, options.targets / 6);
    const int side = teach::templateSideFor(teaching.board.rect);
    if (teaching.board.rect.width < side || teaching.board.rect.height < side)
        throw TeachError("golden '" + options.golden + "': the board is smaller than one template (" +
                         std::to_string(side) + " px)");
    teaching.picked = teach::pickTargets(images, teaching.board, settings, progressBar());
    // Without a single pattern target the run fails. Finding some, but fewer than wanted, is not
    // an error; writeSummary mentions it.
    if (teaching.picked.patterns.empty())
        throw TeachError("golden '" + options.golden + "': no place on the board is unique enough for a target");

    // Millimetres to golden pixels: 15 mm at 0.02 mm per pixel is a shift of 750 pixels.
    const double shift = options.maxShift / inputs.calibration.pixelSize;
    // Both variants are checked on these same placements; otherwise their counts of recognised
    // placements could not be compared.
    const auto placements = teach::simulatedPlacements(inputs.golden, shift, backgroundColour(inputs.golden, teaching.board));
    teaching.chosen = writeVariant(options, inputs, images, teaching, UniqueSizes::Measured, work / "measured", placements);
    if (!teaching.chosen.check.passed()) {
        Variant lowered = writeVariant(options, inputs, images, teaching, UniqueSizes::KeptInFrame, work / "in-frame",
                                       placements);
        // On a tie the measured sizes stay. The folder of the variant not chosen is left in the
        // work directory and goes with it.
        if (lowered.check.recognised() > teaching.chosen.check.recognised())
            teaching.chosen = std::move(lowered);
    }
    return teaching;
}

void writeSummary(std::ostream& out, const Options& options, const Teaching& teaching)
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
        out << "  fewer pattern targets than wanted: the board offers no more unique places\n";
    out << "uniqueSize: "
        << (teaching.chosen.sizes == UniqueSizes::Measured ? "as measured"
                                                           : "lowered to keep every first window in the frame")
        << "\n\n  target   location        uniqueSize   measured      margin\n";
    // Two counters, so that the secondaries start again at s0 after the last pattern.
    int patternIndex = 0, secondaryIndex = 0;
    for (const auto& target : teaching.chosen.targets) {
        const auto& m = target.measurement;
        std::ostringstream name, location, size, measured;
        name << (target.secondary ? "s" : "p") << (target.secondary ? secondaryIndex++ : patternIndex++);
        location << "(" << m.rect.x << ", " << m.rect.y << ")";
        size << target.uniqueSize.width << " x " << target.uniqueSize.height;
        measured << m.uniqueSize.width << " x " << m.uniqueSize.height;
        // std::fixed and the precision stay set on the stream after the loop, so the shift in the
        // self-check heading is printed with three decimals too: 15 appears as 15.000.
        out << "  " << std::left << std::setw(7) << name.str() << std::setw(16) << location.str() << std::setw(13)
            << size.str() << std::setw(14) << measured.str() << std::right << std::fixed << std::setprecision(3)
            << m.margin << '\n';
    }
    out << "\nself-check (" << options.maxShift << " mm shifts):\n";
    teach::writeSelfCheckTable(out, teaching.chosen.check);
    for (const auto& warning : teaching.chosen.check.warnings)
        out << "warning: " << warning << '\n';
    out << std::flush;
}

// A directory beside `out` for the run's work, removed again at its end.
class WorkDirectory {
public:
    // For /data/setA and process 4242 the folder is /data/.setA.pcb-teach-4242. Being beside --out
    // it normally shares its file system, which the final rename needs, and the process number
    // keeps simultaneous runs apart.
    explicit WorkDirectory(const fs::path& out)
        : path(out.parent_path() / ("." + out.filename().string() + ".pcb-teach-" + std::to_string(getpid())))
    {
        std::error_code error;
        fs::remove_all(path, error);
        // create_directories returns false for a folder that already exists, so this also stops
        // the run when the leftovers of an earlier process with the same number could not be
        // removed. Missing parents of --out are created along the way.
        if (!fs::create_directories(path, error))
            throw TeachError("cannot create a work directory beside --out: '" + path.string() + "'");
    }
    ~WorkDirectory()
    {
        // Errors are ignored because a destructor must not throw. By the end of a successful run
        // the chosen data set has been renamed away and is not touched; after an exception it is
        // removed with the rest.
        std::error_code error;
        fs::remove_all(path, error);
    }
    // A copy would remove the folder while the original still uses it.
    WorkDirectory(const WorkDirectory&) = delete;
    WorkDirectory& operator=(const WorkDirectory&) = delete;

    const fs::path path;
};

void writeReport(const Options& options, const Inputs& inputs, const Teaching& teaching, const fs::path& work)
{
    const fs::path report = *options.report;
    // The temporary name keeps the report's extension because cv::imwrite chooses the picture
    // format by it.
    const fs::path temporary = work / ("report" + report.extension().string());
    bool written = false;
    try {
        // imwrite reports trouble in two ways, by an exception (an unknown extension, for one) or
        // by returning false; both end as a TeachError.
        written = cv::imwrite(temporary.string(), teach::drawReport(inputs.golden, teaching.chosen.targets));
    } catch (const cv::Exception& e) {
        throw TeachError("cannot write report '" + report.string() + "': " + oneLine(e.what()));
    }
    if (!written)
        throw TeachError("cannot write report '" + report.string() + "'");
    std::error_code error;
    fs::rename(temporary, report, error);
    if (error)
        throw TeachError("cannot write report '" + report.string() + "': " + error.message());
}

void moveIntoPlace(const fs::path& from, const Options& options)
{
    std::error_code error;
    // The old folder goes first, since a rename does not replace a directory that has files in it.
    // checkOut has made sure that it is empty or that --force was given. A missing --out leaves
    // `error` clear, so the rename follows directly.
    if (fs::exists(options.out, error))
        fs::remove_all(options.out, error);
    if (!error)
        fs::rename(from, options.out, error);
    if (error)
        throw TeachError("cannot write --out '" + options.out + "': " + error.message());
}

int run(const Options& options)
{
    Inputs inputs;
    // The options and documents are checked before the golden is decoded and before anything is
    // created on disk, so a mistake in them is reported at once.
    inputs.calibration = readCalibration(options);
    inputs.station = readStation(options);
    inputs.weights = readWeights(options.weights);
    checkOut(options);
    inputs.golden = readGolden(options.golden);

    const fs::path out = fs::absolute(options.out).lexically_normal();
    // A path with a trailing slash has no file name: /data/setA/ is reduced to /data/setA here, so
    // that the work directory gets a proper name and lies beside --out, not in it.
    const WorkDirectory work(out.has_filename() ? out : out.parent_path());
    Teaching teaching;
    {
        // The library's progress lines go to standard error, after the work.
        const LibraryOutputCapture capture(false);
        // The block ends the capture before writeSummary prints to standard output.
        teaching = teachProduct(options, inputs, work.path);
    }
    // The report comes before the move, so when it cannot be written the previous --out is still
    // untouched.
    if (options.report)
        writeReport(options, inputs, teaching, work.path);
    moveIntoPlace(teaching.chosen.dir, options);
    writeSummary(std::cout, options, teaching);
    return teaching.chosen.check.passed() ? exitOk : exitSelfCheckWarns;
}

void report(const std::string& message)
{
    std::cerr << "pcb-teach: " << oneLine(message) << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    Options options;
    CLI::App app("", "pcb-teach");
    describeCommandLine(app, options);
    if (const std::optional<int> status = parseCommandLine(app, argc, argv))
        return *status;
    // Checked here to end with the usage status 2; the same complaint thrown by readCalibration
    // would end with 1.
    if (!options.pixelSize && !options.calibration) {
        report("give exactly one of --pixel-size and --calibration (see 'pcb-teach --help')");
        return exitUsage;
    }
    try {
        return run(options);
    } catch (const std::exception& e) {
        report(e.what());
        return exitFailure;
    }
}
