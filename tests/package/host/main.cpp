// A host built against the installed package alone: classifies an empty image
// with an empty data set list, reads the record back and takes its verdict.
// Like many Windows hosts, it has min and max macros of its own before it
// includes the host interface, still has them after it, and a type named
// Target of its own.
#define min(a, b) ((a) < (b) ? (a) : (b))
#define max(a, b) ((a) > (b) ? (a) : (b))

#include <PCBProductNumberClassifier.h>
#include <PCBOfflineDataRef.h>
#include <ClassificationResult.h>
#include <CountingVerdict.h>
#include <PCBProgressLines.h>
#include <ZelFilelog.h>

#include <cstring>
#include <iostream>

struct Target {
    int passes;
};

int main()
{
    PCBOfflineDataRef unloaded;
    if (unloaded.valid())
        return 1;
    setProgressLineSink({}); // the library's progress lines on standard output, as by default
    PCBProductNumberClassifier classifier({});
    ImageMetadata metadata{"host", 7, 9};
    int passes = 0;
    classifier.setPassObserver([&passes](const PassFacts&) { ++passes; });
    const ClassificationResult result = decodeClassificationResult(classifier.classify(cv::Mat(), metadata));
    const ClassificationVerdict verdict = chooseVerdict(result);
#ifdef PCB_EXPECTED_VERSION
    // The version the package was found with is the one the library reports.
    if (std::strcmp(pcbClassifierVersion(), PCB_EXPECTED_VERSION) != 0)
        return 1;
#endif
    ZelFilelog::put("host", "classified");
    ZelFilelog::sync();
    const Target counted{max(passes, 0)};
    std::cout << "status " << result.status << " text " << result.metadata.text << " numbers "
              << result.metadata.number0 << " " << result.metadata.number1 << "\n";
    return result.status == -3 && result.metadata.text == "host" && verdict.orientation == "none" && counted.passes == 0
               ? 0
               : 1;
}
