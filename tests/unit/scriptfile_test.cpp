// Script files appear whole or not at all, and sizes that replies feed are
// counted without wrapping and refused before what they would allocate.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "console.h"
#include "exitstatus.h"
#include "failure_of.h"
#include "hitmatrix.h"
#include "hopcode.h"
#include "runcare.h"
#include "sizes.h"

namespace fs = std::filesystem;

namespace {

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry of the directory but the named file.
int othersBeside(const fs::path& directory, const std::string& name) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(directory)) {
        count += entry.path().filename() != name;
    }
    return count;
}

class ScriptFileIn : public testing::Test {
protected:
    void SetUp() override {
        // As in the programs, the console watches the script files.
        hopsim::watchScriptFiles();
        char pattern[] = "/tmp/hopsim-script-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        file = directory / "test.m";
        std::ofstream(file) << "% the earlier file\n";
    }
    void TearDown() override { fs::remove_all(directory); }

    const std::string earlier = "% the earlier file\n";
    fs::path directory;
    fs::path file;
};

// How a writing of the script ends before it is complete.
struct Unfinished {
    const char* name;
    std::function<void(hopsim::ScriptFile&)> stop;
};

class ScriptFileStopped : public ScriptFileIn, public testing::WithParamInterface<Unfinished> {};

TEST_P(ScriptFileStopped, LeavesTheEarlierFileAndNoTemporary) {
    try {
        hopsim::ScriptFile script(file.string());
        script.line("% the new file, never complete");
        GetParam().stop(script);
        FAIL() << "the writing was not stopped";
    } catch (const std::exception&) {
    }
    EXPECT_EQ(contentOf(file), earlier);
    EXPECT_EQ(othersBeside(directory, "test.m"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, ScriptFileStopped,
    testing::Values(Unfinished{"Refusal", [](hopsim::ScriptFile&) { hopsim::refuse("a reply"); }},
                    Unfinished{"ViolatedCondition",
                               [](hopsim::ScriptFile&) { hopsim::check(false, "x", "m", "f"); }},
                    Unfinished{"OutOfMemory", [](hopsim::ScriptFile&) { throw std::bad_alloc(); }}),
    [](const testing::TestParamInfo<Unfinished>& info) { return std::string(info.param.name); });

TEST_F(ScriptFileIn, ACompleteFileReplacesTheEarlierOneAndKeepsItsMode) {
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    {
        hopsim::ScriptFile script(file.string());
        script.line("% the new file");
        // Until it is complete the reader sees the earlier file.
        EXPECT_EQ(contentOf(file), earlier);
        EXPECT_EQ(othersBeside(directory, "test.m"), 1);
    }
    EXPECT_EQ(contentOf(file), "% the new file\n");
    EXPECT_EQ(othersBeside(directory, "test.m"), 0);
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(hopsim::runStatus(), hopsim::completedStatus);
}

// What an observer of the library's script files hears, and what it may
// forbid.
class RecordingObserver final : public hopsim::ScriptFileObserver {
public:
    int temporaryCreated(const std::string& path) override {
        created.push_back(path);
        return static_cast<int>(created.size());
    }
    void temporaryGone(int token) override { gone.push_back(token); }
    void fileLost(const std::string& name, const char* reason) override {
        lost.push_back(name + ": " + reason);
    }
    bool writesFiles() const override { return writes; }

    bool writes = true;
    std::vector<std::string> created;
    std::vector<int> gone;
    std::vector<std::string> lost;
};

// How a script file ends, and what its observer hears of it.
struct Observed {
    const char* name;
    bool writes;
    const char* folder;  // the file's folder below the test's, "" for the test's own
    std::size_t temporaries;
    std::size_t lost;
    bool replaced;
};

class ScriptFileObserved : public ScriptFileIn, public testing::WithParamInterface<Observed> {};

TEST_P(ScriptFileObserved, HearsOfTemporariesAndLostFiles) {
    const Observed& c = GetParam();
    RecordingObserver observer;
    observer.writes = c.writes;
    hopsim::setScriptFileObserver(&observer);
    const fs::path target = directory / c.folder / "test.m";
    { hopsim::ScriptFile(target.string()).line("% new"); }
    hopsim::setScriptFileObserver(nullptr);
    ASSERT_EQ(observer.created.size(), c.temporaries);
    ASSERT_EQ(observer.gone.size(), c.temporaries) << "every temporary is gone again";
    if (c.temporaries == 1) {
        EXPECT_EQ(observer.created[0].rfind(target.string() + ".tmp-", 0), 0u);
        EXPECT_EQ(observer.gone[0], 1);
    }
    EXPECT_EQ(observer.lost.size(), c.lost);
    if (c.lost == 1) EXPECT_EQ(observer.lost[0].rfind(target.string() + ": ", 0), 0u);
    EXPECT_EQ(contentOf(file), c.replaced ? "% new\n" : earlier);
    EXPECT_EQ(othersBeside(directory, "test.m"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ScriptFileObserved,
    testing::Values(Observed{"Written", true, "", 1, 0, true},
                    Observed{"NotWritten", false, "", 0, 0, false},
                    Observed{"LostInAMissingFolder", true, "missing", 0, 1, false}),
    [](const testing::TestParamInfo<Observed>& info) { return std::string(info.param.name); });

TEST_F(ScriptFileIn, ANewFileTakesTheModeOfTheFileCreationMask) {
    fs::remove(file);
    const mode_t saved = umask(027);
    { hopsim::ScriptFile(file.string()).line("% new"); }
    umask(saved);
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// Removes the temporary files as a signal handler does, in the middle of a
// script; 0 when only the earlier file is left.  The script, closed after
// that, cannot be put in place: it is lost, and said so.
[[noreturn]] void removeAsASignalHandler(const fs::path& file, const std::string& earlier) {
    bool removed = false;
    {
        hopsim::ScriptFile script(file.string());
        script.line("% the new file, interrupted");
        const bool beside = othersBeside(file.parent_path(), "test.m") == 1;
        hopsim::removeTemporaryScriptFiles();
        removed = beside && othersBeside(file.parent_path(), "test.m") == 0;
    }
    std::_Exit(removed && contentOf(file) == earlier ? 0 : 100);
}

TEST_F(ScriptFileIn, TheTemporaryFilesAreRemovedForASignalHandler) {
    EXPECT_EXIT(removeAsASignalHandler(file, earlier), testing::ExitedWithCode(0),
                "could not write .*test.m");
}

// Writes a long script past a file size limit of 1 KB, then ends with the
// run's status, or 100 when the earlier file was not left as it was.
[[noreturn]] void writePastTheSizeLimit(const fs::path& file, const std::string& earlier) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &small);
    {
        hopsim::ScriptFile script(file.string());
        for (int k = 0; k < 1000; ++k) script.line("% line ", k, " of a long script");
    }
    const bool kept = contentOf(file) == earlier && othersBeside(file.parent_path(), "test.m") == 0;
    std::_Exit(kept ? hopsim::runStatus() : 100);
}

TEST_F(ScriptFileIn, AFailedWriteLeavesTheEarlierFile) {
    EXPECT_EXIT(writePastTheSizeLimit(file, earlier),
                testing::ExitedWithCode(hopsim::lostFileStatus), "could not write .*test.m");
}

// ---------------------------------------------------------------- sizes

TEST(Sizes, ProductsAndSumsSaturateInsteadOfWrapping) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(hopsim::sizeProduct(1u << 31, 1u << 31), std::uint64_t{1} << 62);
    EXPECT_EQ(hopsim::sizeProduct(std::uint64_t{1} << 32, std::uint64_t{1} << 32), most);
    EXPECT_EQ(hopsim::sizeSum(most - 1, 1), most);
    EXPECT_EQ(hopsim::sizeSum(most, 1), most);
    EXPECT_EQ(hopsim::countOf(-5), 0u);
    EXPECT_EQ(hopsim::countOf(2147483647), 2147483647u);
}

TEST(Sizes, IntCountsOutsideTheRangeAreRefused) {
    EXPECT_EQ(hopsim::requireInt(-2147483648LL, "x"), -2147483647 - 1);
    expectRefused([] { hopsim::requireInt(2147483648LL, "the count"); },
                  "the count is 2147483648, outside the int range");
    expectRefused([] { hopsim::requireInt(-2147483649LL, "the count"); }, "outside the int range");
}

// Under an address-space limit of 8 GB: 0 when a gigabyte is affordable and
// one byte past the limit is refused.
[[noreturn]] void budgetUnderALimit() {
    const rlimit limit{std::uint64_t{1} << 33, std::uint64_t{1} << 33};
    setrlimit(RLIMIT_AS, &limit);
    const bool follows = hopsim::memoryBudget() <= limit.rlim_cur;
    hopsim::requireAffordable(std::uint64_t{1} << 30, "a gigabyte");
    try {
        hopsim::requireAffordable((std::uint64_t{1} << 33) + 1, "past the limit");
    } catch (const hopsim::Failure&) {
        std::_Exit(follows ? 0 : 101);
    }
    std::_Exit(102);
}

TEST(Sizes, TheBudgetFollowsTheAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
    EXPECT_EXIT(budgetUnderALimit(), testing::ExitedWithCode(0), "");
}

// What the library would allocate from a size no run can have is refused
// first, with a message, never a signal or a vector's length error.
struct Unaffordable {
    const char* name;
    std::function<void()> build;
    const char* reason;
};

std::ostream& operator<<(std::ostream& out, const Unaffordable& c) { return out << c.name; }

class UnaffordableSize : public testing::TestWithParam<Unaffordable> {};

TEST_P(UnaffordableSize, IsRefusedBeforeTheAllocation) {
    expectRefused(GetParam().build, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Library, UnaffordableSize,
    testing::Values(Unaffordable{"StatisticsTable", [] { HitStatistics(1 << 30, 1, 1 << 30, 1); },
                                 "a statistics table of 1073741824 x 1073741824 pairs would need"},
                    Unaffordable{"StatisticsTableOfIntMaxPairs",
                                 [] { HitStatistics(2147483647, 2, 2147483647, 3); }, "would need"},
                    Unaffordable{"HitMatrixRowsBeyondInt",
                                 [] {
                                     const PNHopCode a(1, 2147483647);
                                     delete computeHits(a, a);
                                 },
                                 "the number of rows of the hit matrix is 4294967293"},
                    Unaffordable{"HitMatrixCells",
                                 [] {
                                     const PNHopCode a(1 << 16, 1 << 29);
                                     delete computeHits(a, a);
                                 },
                                 "a hit matrix of 1073741823 x 131071 cells would need"}),
    [](const testing::TestParamInfo<Unaffordable>& info) { return std::string(info.param.name); });

}  // namespace
