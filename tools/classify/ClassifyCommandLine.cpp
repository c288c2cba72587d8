/*
 * Declares pcb-classify's options on a CLI11 app and binds them to ClassifyOptions, so that
 * parsing fills the struct directly. Single values are checked by validators hung on their
 * options; rules that span several options are checked in the app's callback, which CLI11 runs
 * once the line is parsed. A breach is thrown as CLI::ValidationError, naming the option at fault.
 * The fields are bound by reference, so the options must stay in place until parsing is over.
 */
#include "ClassifyCommandLine.h"

#include "LibraryOutput.h"
#include "NumberChecks.h"
#include "PathRelations.h"
#include "WholeFile.h"

#include <PCBProductNumberClassifier.h>

#include <filesystem>
#include <iostream>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// A weights policy by its library name; the name is handed on unchanged.
std::string weightsPolicyText(std::string& text)
{
    // CLI11 takes an empty string as acceptance and any other as the error to show.
    return weightsPolicyNamed(text) ? "" : "expects every-call, when-recognised or fixed, got '" + text + "'";
}

void describeWeightsOption(CLI::App& app, WeightsPolicy& weights)
{
    // The looked-up policy is dereferenced unchecked because CLI11 runs the transform below before
    // this callback: an unknown name is refused there and never gets here.
    app.add_option_function<std::string>(
           "--weights", [&weights](const std::string& name) { weights = *weightsPolicyNamed(name); },
           "when a product's stored colour weights take an image's rescaled ones: every-call (the default), "
           "when-recognised (one of the product's passes found it present) or fixed (never)")
        ->type_name("POLICY")
        ->transform(CLI::Validator(weightsPolicyText, ""));
}

// Several jobs need records that do not depend on the images' order.
void checkJobs(const ClassifyOptions& options)
{
    // Jobs 0, the automatic split, passes under every policy, as does 1; --jobs 4 without
    // --weights is refused, since the policy then stays EveryCall.
    if (options.jobs > 1 && options.weights != WeightsPolicy::Fixed)
        throw CLI::ValidationError("--jobs", "more than one job needs --weights fixed: under any other policy "
                                             "each record depends on the images classified before it");
}

// An input path with the words that name it in a message. The path refers to a string in the
// options, so an Input must not outlive them.
struct Input {
    const char* what;
    const std::string& path;
    Place place;
};

// References come first, so an output that clashes with a reference and an image is reported
// against the reference.
std::vector<Input> inputsOf(const ClassifyOptions& options)
{
    std::vector<Input> inputs;
    for (const std::string& reference : options.references)
        inputs.push_back({"the reference data set", reference, Place(std::filesystem::u8path(reference))});
    for (const std::string& image : options.images) {
        const std::filesystem::path path = std::filesystem::u8path(image);
        // With the error code is_directory does not throw: a path that is missing counts as an
        // image here, and its failure is left to the reading.
        std::error_code error;
        inputs.push_back({std::filesystem::is_directory(path, error) ? "the image folder" : "the image", image,
                          Place(path)});
    }
    return inputs;
}

// An output that is, holds or lies inside an input would overwrite it: refused
// before anything is read or written.
void checkOutputs(const ClassifyOptions& options)
{
    const std::vector<Input> inputs = inputsOf(options);
    for (const auto& [option, output] :
         {std::pair{"--out", options.outPath}, std::pair{"--details", options.detailsPath},
          std::pair{"--overlay", options.overlayDir}, std::pair{"--report", options.reportDir}}) {
        if (!output)
            continue;
        const Place place(std::filesystem::u8path(*output));
        for (const Input& input : inputs) {
            // Equality is asked first, so the same path is told as such and not as containment.
            // With the image boards/a.png, --report boards gives "holds"; with the image folder
            // boards, --out boards/out.jsonl gives "lies inside".
            const char* relation = place.is(input.place)         ? "is"
                                   : place.within(input.place)   ? "lies inside"
                                   : input.place.within(place)   ? "holds"
                                                                 : nullptr;
            if (relation)
                throw CLI::ValidationError(option, "'" + *output + "' " + relation + " " + input.what + " '" +
                                                       input.path + "', which it would overwrite");
        }
    }
}

// Two outputs in one file would each replace the other (a device or a FIFO,
// written in place, takes both).
void checkOutputsApart(const ClassifyOptions& options)
{
    if (!options.outPath || !options.detailsPath)
        return;
    const std::filesystem::path out = std::filesystem::u8path(*options.outPath);
    if (!writtenInPlace(out) && Place(std::filesystem::u8path(*options.detailsPath)).is(Place(out)))
        throw CLI::ValidationError("--details", "'" + *options.detailsPath + "' is the --out file '" +
                                                    *options.outPath + "'");
}

void describeJobsOption(CLI::App& app, ClassifyOptions& options)
{
    // The range checks only a value that is typed: the default 0, which asks for the automatic
    // split, lies outside it and cannot be given by hand.
    app.add_option("--jobs", options.jobs,
                   "images classified at once, each by its own classifier on its share of the threads (with "
                   "--weights fixed only; default there: by the first board's size, a thread per six megapixels "
                   "and jobs to fill the threads); the outputs stay in the images' order")
        ->type_name("N")
        ->check(CLI::Range(1, 256));
}

} // namespace

void describeCommandLine(CLI::App& app, ClassifyOptions& options)
{
    app.description("Classifies each board image against every reference data set, with one\n"
                    "classifier built from the data sets in the order given, and prints each\n"
                    "candidate's target scores for the board as it lies and turned by 180 degrees.");
    // Each --reference takes one value. Without allow_extra_args(false) a vector option goes on
    // taking the words after it, so in "--reference setA b.png" the image would be read as a
    // second data set.
    app.add_option("--reference", options.references, "a reference data set directory (dataset.json); repeatable")
        ->type_name("DIR")
        ->required()
        ->allow_extra_args(false);
    app.add_option("--text", options.metadata.text, "metadata text handed back in every result")->type_name("T");
    app.add_option("--number0", options.metadata.number0, "first metadata number (default 0)")
        ->type_name("N")
        ->transform(DecimalInt32);
    app.add_option("--number1", options.metadata.number1, "second metadata number (default 0)")
        ->type_name("N")
        ->transform(DecimalInt32);
    app.add_flag("--json", options.json, "print one JSON object per image (JSON Lines) instead of a table");
    app.add_option("--out", options.outPath, "write the JSON Lines to FILE instead of standard output")
        ->type_name("FILE");
    app.add_flag("--quiet", options.quiet,
                 "drop the library's progress lines, which otherwise go to standard error");
    app.add_option("--overlay", options.overlayDir,
                   "write per image and candidate a PNG of both passes' targets into DIR")
        ->type_name("DIR");
    // The default is stated here in words only; the value comes from ClassifyOptions, so the two
    // must change together.
    app.add_option("--overlay-width", options.overlayWidth,
                   "largest width of each pass's half of a picture, in pixels (default 640)")
        ->type_name("N")
        ->check(CLI::Range(160, 8192));
    app.add_option("--details", options.detailsPath, "write every pass's target facts to FILE as JSON Lines")
        ->type_name("FILE");
    app.add_option("--report", options.reportDir, "write an HTML report of the run, DIR/index.html")
        ->type_name("DIR");
    describeMaxMegapixelsOption(app, options.maxMegapixels, "an image");
    app.add_flag("--tolerant", options.tolerant,
                 "look again for boards that lie turned or scaled, and name them by the counting verdict");
    app.add_flag("--force", options.force,
                 "let --overlay and --report write into a folder that holds files of others (never a symbolic "
                 "link, nor one another run writes into)");
    describeWeightsOption(app, options.weights);
    describeJobsOption(app, options);
    // Directories stay in the list unexpanded, which is why the output checks can compare against
    // the folder itself.
    app.add_option("IMAGE", options.images,
                   "board images, classified in the order given; a directory stands for its image files, "
                   "sorted by name")
        ->required();
    app.set_version_flag("--version", pcbClassifierVersion(), "print the library's version and exit");
    // The lambda reads the options when parsing ends, not now, because --weights may follow --jobs
    // on the line. The first check to throw decides the message.
    app.callback([&options] {
        checkJobs(options);
        checkOutputs(options);
        checkOutputsApart(options);
    });
    app.footer("Standard output carries only the table or the JSON Lines. On a terminal, standard error\n"
               "shows a progress bar; a run over several images ends with a summary line (on standard\n"
               "error with --json). With several jobs, the library's progress lines come on standard error\n"
               "after the records, in the order the calls printed them. An output that is, holds or lies inside\n"
               "an input is a usage error. Exit status: 0 every image classified, 1 a data set, an image or a\n"
               "directory could not be read or classified, or an output could not be written, 2 usage error.\n"
               "The diagnostic log is written to DebugMessage/Quistor.log under the working directory.");
}

// Messages often carry an exception's text, whose line breaks would otherwise split the report.
void report(const std::string& message)
{
    std::cerr << "pcb-classify: " << oneLine(message) << '\n';
}
