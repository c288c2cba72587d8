#include "ClassifyCommandLine.h"

#include "LibraryOutput.h"
#include "NumberChecks.h"

#include <PCBProductNumberClassifier.h>

#include <iostream>

namespace {

// A weights policy by its library name; the name is handed on unchanged.
std::string weightsPolicyText(std::string& text)
{
    return weightsPolicyNamed(text) ? "" : "expects every-call, when-recognised or fixed, got '" + text + "'";
}

void describeWeightsOption(CLI::App& app, WeightsPolicy& weights)
{
    app.add_option_function<std::string>(
           "--weights", [&weights](const std::string& name) { weights = *weightsPolicyNamed(name); },
           "when a product's stored colour weights take an image's rescaled ones: every-call (the default), "
           "when-recognised (one of the product's passes found it present) or fixed (never)")
        ->type_name("POLICY")
        ->transform(CLI::Validator(weightsPolicyText, ""));
}

// Several jobs need records that do not depend on the images' order.
void describeJobsOption(CLI::App& app, ClassifyOptions& options)
{
    app.add_option("--jobs", options.jobs,
                   "images classified at once, each by its own classifier (with --weights fixed only; default "
                   "there: as many as the machine's cores run fastest); the outputs stay in the images' order")
        ->type_name("N")
        ->check(CLI::Range(1, 256));
    app.callback([&options] {
        if (options.jobs > 1 && options.weights != WeightsPolicy::Fixed)
            throw CLI::ValidationError("--jobs", "more than one job needs --weights fixed: under any other policy "
                                                 "each record depends on the images classified before it");
    });
}

} // namespace

void describeCommandLine(CLI::App& app, ClassifyOptions& options)
{
    app.description("Classifies each board image against every reference data set, with one\n"
                    "classifier built from the data sets in the order given, and prints each\n"
                    "candidate's target scores for the board as it lies and turned by 180 degrees.");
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
    app.add_option("--overlay-width", options.overlayWidth,
                   "largest width of each pass's half of a picture, in pixels (default 640)")
        ->type_name("N")
        ->check(CLI::Range(160, 8192));
    app.add_option("--details", options.detailsPath, "write every pass's target facts to FILE as JSON Lines")
        ->type_name("FILE");
    app.add_option("--report", options.reportDir, "write an HTML report of the run, DIR/index.html")
        ->type_name("DIR");
    app.add_option("--max-megapixels", options.maxMegapixels,
                   "refuse, before decoding it, an image whose header declares more pixels (default 100)")
        ->type_name("MP")
        ->check(PositiveFiniteNumber);
    app.add_flag("--tolerant", options.tolerant,
                 "look again for boards that lie turned or scaled, and name them by the counting verdict");
    app.add_flag("--force", options.force,
                 "let --overlay and --report write into a folder that holds files of others");
    describeWeightsOption(app, options.weights);
    describeJobsOption(app, options);
    app.add_option("IMAGE", options.images,
                   "board images, classified in the order given; a directory stands for its image files, "
                   "sorted by name")
        ->required();
    app.set_version_flag("--version", pcbClassifierVersion(), "print the library's version and exit");
    app.footer("Standard output carries only the table or the JSON Lines. On a terminal, standard error\n"
               "shows a progress bar; a run over several images ends with a summary line (on standard\n"
               "error with --json). With several jobs, the library's progress lines come on standard error\n"
               "after the records, in the order the calls printed them. Exit status: 0 every image classified, 1 a data set, an image or a\n"
               "directory could not be read or classified, or an output could not be written, 2 usage error.\n"
               "The diagnostic log is written to DebugMessage/Quistor.log under the working directory.");
}

void report(const std::string& message)
{
    std::cerr << "pcb-classify: " << oneLine(message) << '\n';
}
