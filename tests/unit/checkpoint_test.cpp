// The checkpoint file: what is saved is read back whole, and a file that is
// cut, changed or not a checkpoint at all is never taken for a usable one.
#include "checkpoint.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hopsim::checkpoint::Contents;
using hopsim::checkpoint::Finding;
using hopsim::checkpoint::Inspection;
using hopsim::checkpoint::SavedTable;

using Bytes = std::vector<char>;

// Two tables as a sweep leaves them: the first whole, the second begun.
const std::vector<double> firstFigures = {1.5, 2.5, 3.5, 4.5, 5.5, 6.5};
const std::vector<double> secondFigures = {-1.0, 0.25};

Contents sweep() {
    Contents contents;
    contents.version = "2.0.0";
    contents.replies = {6, 5, 30};
    const auto* first = reinterpret_cast<const std::byte*>(firstFigures.data());
    const auto* second = reinterpret_cast<const std::byte*>(secondFigures.data());
    contents.tables.push_back({{3, 3, 6, sizeof(double)}, 6, first, 0});
    contents.tables.push_back({{5, 5, 15, sizeof(double)}, 2, second, 0});
    return contents;
}

// The offsets of the parts of the file above: header, replies, the count
// of tables, then each table's five sizes and its figures, and the checksum.
constexpr std::size_t versionAt = 16;
constexpr std::size_t repliesAt = 40;
constexpr std::size_t firstTableAt = repliesAt + 3 * 4 + 8;
constexpr std::size_t firstFiguresAt = firstTableAt + 40;
constexpr std::size_t secondTableAt = firstFiguresAt + 6 * 8;
constexpr std::size_t secondFiguresAt = secondTableAt + 40;
constexpr std::size_t checksumAt = secondFiguresAt + 2 * 8;

class CheckpointFile : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/hopsim-checkpoint-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        file = (directory / "ck").string();
    }
    void TearDown() override { fs::remove_all(directory); }

    Bytes bytes() const {
        std::ifstream in(file, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void write(const Bytes& content) const {
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    Inspection inspect(const std::string& version = "2.0.0") const {
        const int descriptor = ::open(file.c_str(), O_RDONLY);
        EXPECT_GE(descriptor, 0);
        Inspection inspection = hopsim::checkpoint::inspect(descriptor, version);
        close(descriptor);
        return inspection;
    }

    fs::path directory;
    std::string file;
};

TEST_F(CheckpointFile, ReadsBackWhatWasSaved) {
    ASSERT_EQ(hopsim::checkpoint::save(file, sweep()), 0);
    const Bytes saved = bytes();
    ASSERT_EQ(saved.size(), checksumAt + 8);
    const Inspection inspection = inspect();
    ASSERT_EQ(inspection.finding, Finding::usable) << inspection.reason;
    EXPECT_EQ(inspection.contents.replies, sweep().replies);
    ASSERT_EQ(inspection.contents.tables.size(), 2u);
    const SavedTable& second = inspection.contents.tables[1];
    EXPECT_EQ(second.shape.rows, 5u);
    EXPECT_EQ(second.shape.representatives, 15u);
    EXPECT_EQ(second.known, 2u);
    ASSERT_EQ(second.offset, secondFiguresAt);
    double figure = 0.0;
    std::memcpy(&figure, saved.data() + second.offset + sizeof figure, sizeof figure);
    EXPECT_EQ(figure, 0.25);
    EXPECT_EQ(inspect("2.0.1").finding, Finding::otherVersion);
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), {}), 1) << "no temporary left";
}

TEST_F(CheckpointFile, ReplacesALinkAtItsNameInsteadOfFollowingIt) {
    const fs::path target = directory / "target";
    std::ofstream(target) << "the user's file\n";
    fs::create_symlink(target, file);
    ASSERT_EQ(hopsim::checkpoint::save(file, sweep()), 0);
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(inspect().finding, Finding::usable);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's file\n");
}

// What a file may have become, and what a look at it must find.
struct Damage {
    const char* name;
    std::function<void(Bytes&)> change;
    Finding finding;
};

void flip(Bytes& file, std::size_t at) { file[at] = static_cast<char>(file[at] ^ 0x10); }

// A size changed and the checksum (64-bit FNV-1a) made to match again: only
// the checks of the sizes stand in the way.
void lie(Bytes& file, std::size_t at, std::uint64_t value) {
    std::memcpy(file.data() + at, &value, sizeof value);
    std::uint64_t sum = 0xcbf29ce484222325ULL;
    for (std::size_t k = 0; k + 8 < file.size(); ++k) {
        sum = (sum ^ static_cast<unsigned char>(file[k])) * 0x100000001b3ULL;
    }
    std::memcpy(file.data() + file.size() - 8, &sum, sizeof sum);
}

class DamagedCheckpoint : public CheckpointFile, public testing::WithParamInterface<Damage> {};

TEST_P(DamagedCheckpoint, IsNotTakenForAUsableOne) {
    ASSERT_EQ(hopsim::checkpoint::save(file, sweep()), 0);
    Bytes content = bytes();
    GetParam().change(content);
    write(content);
    const Inspection inspection = inspect();
    EXPECT_EQ(inspection.finding, GetParam().finding) << inspection.reason;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedCheckpoint,
    testing::Values(
        Damage{"empty", [](Bytes& f) { f.clear(); }, Finding::absent},
        Damage{"text",
               [](Bytes& f) {
                   f.assign({'%', ' ', 'n', 'o', 't', 'e', 's', '\n'});
               },
               Finding::notACheckpoint},
        Damage{"magic", [](Bytes& f) { flip(f, 0); }, Finding::notACheckpoint},
        Damage{"format", [](Bytes& f) { flip(f, 8); }, Finding::otherVersion},
        Damage{"byte_order", [](Bytes& f) { flip(f, 12); }, Finding::otherVersion},
        Damage{"version", [](Bytes& f) { flip(f, versionAt); }, Finding::otherVersion},
        Damage{"cut_in_header", [](Bytes& f) { f.resize(versionAt + 3); }, Finding::damaged},
        Damage{"cut_in_replies", [](Bytes& f) { f.resize(repliesAt + 2); }, Finding::damaged},
        Damage{"cut_in_table", [](Bytes& f) { f.resize(secondTableAt + 12); }, Finding::damaged},
        Damage{"cut_in_figures", [](Bytes& f) { f.resize(secondFiguresAt + 9); }, Finding::damaged},
        Damage{"cut_in_checksum", [](Bytes& f) { f.resize(checksumAt + 5); }, Finding::damaged},
        Damage{"reply_changed", [](Bytes& f) { flip(f, repliesAt + 1); }, Finding::damaged},
        Damage{"figure_changed", [](Bytes& f) { flip(f, firstFiguresAt + 20); }, Finding::damaged},
        Damage{"checksum_changed", [](Bytes& f) { flip(f, checksumAt); }, Finding::damaged},
        Damage{"byte_appended", [](Bytes& f) { f.push_back(0); }, Finding::damaged},
        Damage{"replies_beyond_any_dialogue", [](Bytes& f) { lie(f, repliesAt - 8, 1u << 30); },
               Finding::damaged},
        Damage{"tables_beyond_its_length", [](Bytes& f) { lie(f, firstTableAt - 8, 1ULL << 40); },
               Finding::damaged},
        Damage{"more_known_than_representatives", [](Bytes& f) { lie(f, secondTableAt + 32, 16); },
               Finding::damaged},
        Damage{"more_representatives_than_pairs", [](Bytes& f) { lie(f, secondTableAt + 16, 26); },
               Finding::damaged},
        Damage{"figures_past_its_end",
               [](Bytes& f) {
                   lie(f, secondTableAt, 1u << 30);
                   lie(f, secondTableAt + 8, 1u << 30);
                   lie(f, secondTableAt + 16, 1ULL << 50);
                   lie(f, secondTableAt + 32, 1ULL << 40);
               },
               Finding::damaged},
        Damage{"no_figure_bytes", [](Bytes& f) { lie(f, secondTableAt + 24, 0); },
               Finding::damaged},
        Damage{"sizes_consistent_again", [](Bytes& f) { lie(f, secondTableAt + 32, 2); },
               Finding::usable}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

}  // namespace
