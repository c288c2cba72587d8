#include "teach/OutFolder.h"

#include "TestSupport.h"

#include <PCBOfflineDataRef.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A data set of `count` pattern targets whose templates are filled with
// `grey`: two sets of different greys share their template names, so a
// reader that took the manifest of one and templates of the other would not
// notice by the names.
PCBOfflineDataRef dataSet(int count, std::uint8_t grey)
{
    PCBOfflineDataRef handle;
    handle.kind = 1;
    handle.primaryId = "P" + std::to_string(grey);
    handle.dataObject = std::make_shared<PCBOfflineData>();
    handle.dataObject->classification.referencePixelSize = 0.02f;
    handle.dataObject->rgbWeights[1] = 1.0f;
    for (int i = 0; i < count; ++i)
        handle.dataObject->classification.patternTargets.push_back(
            {cv::Mat(96, 96, CV_8UC1, cv::Scalar(grey)), {i * 100, 0}, {300, 300}});
    return handle;
}

// Which of the two sets `loaded` is whole: 0 or 1, or -1 for a mix.
int wholeSet(const PCBOfflineDataRef& loaded, const PCBOfflineDataRef (&sets)[2])
{
    for (int s = 0; s < 2; ++s) {
        const auto& want = sets[s].dataObject->classification.patternTargets;
        const auto& got = loaded.dataObject->classification.patternTargets;
        bool same = loaded.primaryId == sets[s].primaryId && got.size() == want.size();
        for (std::size_t i = 0; same && i < got.size(); ++i)
            same = got[i].location == want[i].location && cv::countNonZero(got[i].image != want[i].image) == 0;
        if (same)
            return s;
    }
    return -1;
}

// Loads `out` over and over until stopped, counting what it found.
class Reader {
public:
    Reader(const fs::path& out, const PCBOfflineDataRef (&sets)[2])
        : thread([this, out, &sets] { loop(out, sets); })
    {
    }

    ~Reader() { stop(); }

    // After it, the counts below hold still.
    void stop()
    {
        stopped = true;
        if (thread.joinable())
            thread.join();
    }

    // Returns once `more` further loads have ended, so that each
    // replacement meets the reader in the middle of its work.
    void awaitLoads(int more)
    {
        std::unique_lock<std::mutex> lock(mutex);
        const int until = loads + more;
        changed.wait(lock, [&] { return loads >= until; });
    }

    std::vector<std::string> failures;
    int mixed = 0;
    int seen[2] = {0, 0};

private:
    void loop(const fs::path& out, const PCBOfflineDataRef (&sets)[2])
    {
        while (!stopped) {
            std::string failure;
            int which = -1;
            try {
                which = wholeSet(loadOfflineData(out), sets);
            } catch (const OfflineDataError& error) {
                failure = error.what();
            }
            const std::lock_guard<std::mutex> lock(mutex);
            if (!failure.empty())
                failures.push_back(failure);
            else if (which < 0)
                ++mixed;
            else
                ++seen[which];
            ++loads;
            changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    int loads = 0;
    std::atomic<bool> stopped{false};
    std::thread thread;
};

using OutFolderReplaceTest = WorkDirTest;

} // namespace

// pcb-teach --force replaces its --out while a line's host may be loading
// it: every load gets the old set or the new one, whole.
TEST_F(OutFolderReplaceTest, ReadersSeeOneWholeSetWhileItIsReplaced)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows swaps no two folders in one step: --out is missing for a moment";
#endif
    const PCBOfflineDataRef sets[2] = {dataSet(12, 40), dataSet(9, 200)};
    const fs::path out = fs::absolute("set");
    saveOfflineData(out, sets[0]);
    Reader reader(out, sets);
    TeachOptions options;
    options.golden = "golden.png";
    options.out = out.u8string();
    options.force = true;
    for (int replacement = 1; replacement <= 10; ++replacement) {
        reader.awaitLoads(2);
        const WorkDirectory work(out);
        const fs::path made = work.path / "made";
        saveOfflineData(made, sets[replacement % 2]);
        work.replaceOut(options, made);
    }
    reader.awaitLoads(2);
    reader.stop();
    EXPECT_EQ(reader.failures, std::vector<std::string>());
    EXPECT_EQ(reader.mixed, 0);
    EXPECT_GT(reader.seen[0], 0);
    EXPECT_GT(reader.seen[1], 0);
    // The old sets went with their work directories.
    EXPECT_EQ(folderListing("."), (std::vector<std::string>{"set/", "set/dataset.json", "set/templates/"}));
}
