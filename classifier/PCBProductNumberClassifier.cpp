#include <PCBProductNumberClassifier.h>

#include "PCBClassificationFlow.h"

#include <DiagnosticLogFile.h>
#include <ZelFilelog.h>

#include <utility>

const char* pcbClassifierVersion()
{
    return PCB_VERSION_TEXT;
}

PCBProductNumberClassifier::PCBProductNumberClassifier(const std::vector<PCBOfflineDataRef>& offlineDataRefList)
{
    ZelFilelog::put(diagnosticLogFile, "PCBProductNumberClassifier", pcbClassifierVersion());
    flow = std::make_shared<PCBClassificationFlow>();
    flow->setOfflineDataList(offlineDataRefList);
}

PCBProductNumberClassifier::PCBProductNumberClassifier(const PCBProductNumberClassifier& other) = default;

PCBProductNumberClassifier& PCBProductNumberClassifier::operator=(const PCBProductNumberClassifier& other) = default;

PCBProductNumberClassifier::~PCBProductNumberClassifier()
{
    ZelFilelog::put(diagnosticLogFile, "~PCBProductNumberClassifier", "");
}

cv::Mat PCBProductNumberClassifier::classify(const cv::Mat& image)
{
    return classify(image, ImageMetadata{});
}

cv::Mat PCBProductNumberClassifier::classify(const cv::Mat& image, const ImageMetadata& metadata)
{
    return flow->classify(image, metadata, passObserver);
}

void PCBProductNumberClassifier::setPassObserver(PassObserver observer)
{
    passObserver = std::move(observer);
}
