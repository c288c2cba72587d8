// write-bench-scene DIR: writes the benchmark's 20-megapixel scene as
// DIR/scene.png and its four candidate products as DIR/product-<n>/ data
// sets, so that the tools and the re-evaluation can be timed on it.

#include "BenchScene.h"

#include <PCBOfflineDataRef.h>

#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: write-bench-scene DIR\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    if (!cv::imwrite((dir / "scene.png").string(), bench::scene())) {
        std::cerr << "write-bench-scene: cannot write '" << (dir / "scene.png").string() << "'\n";
        return 1;
    }
    const std::vector<PCBOfflineDataRef> dataSets = bench::freshDataSets();
    for (std::size_t p = 0; p < dataSets.size(); ++p)
        saveOfflineData(dir / ("product-" + std::to_string(p)), dataSets[p]);
    return 0;
}
