// A checkpoint's layout is checked against its length before its figures are
// read: a file cut within its magic is a damaged checkpoint, not a foreign
// file, and a huge file whose header claims huge tables is refused without
// being read through.  A save never renames over what is not a regular file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "checkpoint.h"

namespace {

namespace fs = std::filesystem;
using hopsim::checkpoint::Finding;
using hopsim::checkpoint::Inspection;

class CheckpointLayout : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/hopsim-layout-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        file = (directory / "ck").string();
    }
    void TearDown() override { fs::remove_all(directory); }

    void write(const std::string& content) const {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    }
    Inspection inspect() const {
        const int descriptor = ::open(file.c_str(), O_RDONLY);
        EXPECT_GE(descriptor, 0);
        Inspection inspection = hopsim::checkpoint::inspect(descriptor, "2.0.0");
        close(descriptor);
        return inspection;
    }

    fs::path directory;
    std::string file;
};

TEST_F(CheckpointLayout, ACheckpointCutWithinItsMagicIsDamaged) {
    const std::string magic = "HOPSIMCK";
    for (std::size_t length = 1; length < magic.size(); ++length) {
        write(magic.substr(0, length));
        const Inspection inspection = inspect();
        EXPECT_EQ(inspection.finding, Finding::damaged) << length << " bytes";
        EXPECT_EQ(inspection.reason, "it ends within its header") << length << " bytes";
    }
    // What only starts like it, or is shorter and different, is no checkpoint.
    for (const std::string other : {"H\n", "HOPS ", "HOPSIMC!", "% HOPSIMCK"}) {
        write(other);
        EXPECT_EQ(inspect().finding, Finding::notACheckpoint) << other;
    }
}

// Writes the header of this program's checkpoint, the replies 4 1 7 and one
// table of the given sizes, then makes the file `length` bytes long (a hole,
// read as zeros) with a checksum of zeros at its end.
void writeHuge(const std::string& path, const std::uint64_t (&table)[5], std::uint64_t length) {
    std::vector<char> head;
    auto put = [&](const void* bytes, std::size_t count) {
        const char* from = static_cast<const char*>(bytes);
        head.insert(head.end(), from, from + count);
    };
    put("HOPSIMCK", 8);
    const std::uint32_t format = 1;
    const std::uint32_t order = 0x01020304;
    put(&format, sizeof format);
    put(&order, sizeof order);
    char version[16] = "2.0.0";
    put(version, sizeof version);
    const std::uint64_t replies = 3;
    put(&replies, sizeof replies);
    for (const std::int32_t reply : {4, 1, 7}) put(&reply, sizeof reply);
    const std::uint64_t tables = 1;
    put(&tables, sizeof tables);
    put(table, sizeof table);
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::write(descriptor, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(ftruncate(descriptor, static_cast<off_t>(length)), 0) << std::strerror(errno);
    close(descriptor);
}

// The bytes this process has read so far, whatever it read them with.
std::uint64_t bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string name;
    std::uint64_t value = 0;
    while (io >> name >> value) {
        if (name == "rchar:") return value;
    }
    return 0;
}

struct HugeFile {
    const char* name;
    std::uint64_t table[5];  // rows, columns, representatives, figure bytes, known
    std::uint64_t length;
    const char* reason;
};

class HugeCheckpoint : public CheckpointLayout, public testing::WithParamInterface<HugeFile> {};

// A sparse terabyte: a table of INT_MAX rows whose known figures fill the file
// exactly, and one whose figures end long before the file does.  Neither is
// read through: the layout refuses them after a few reads of their sizes.
TEST_P(HugeCheckpoint, IsRefusedBeforeItsFiguresAreRead) {
    const HugeFile& c = GetParam();
    writeHuge(file, c.table, c.length);
    const std::uint64_t before = bytesRead();
    const Inspection inspection = inspect();
    const std::uint64_t read = bytesRead() - before;
    EXPECT_EQ(inspection.finding, Finding::damaged);
    EXPECT_EQ(inspection.reason, c.reason);
    EXPECT_LT(read, std::uint64_t{1} << 21) << "the figures were read";
}

constexpr std::uint64_t terabyte = std::uint64_t{1} << 40;
// The header (32), the replies (8 + 12), the count of tables (8), the table's
// sizes (40) and the checksum (8).
constexpr std::uint64_t around = 32 + 20 + 8 + 40 + 8;
constexpr std::uint64_t figureBytes = 16;
constexpr std::uint64_t filling = (terabyte - around) / figureBytes;

INSTANTIATE_TEST_SUITE_P(
    Sparse, HugeCheckpoint,
    testing::Values(HugeFile{"FiguresBeyondAnyMemory",
                             {INT_MAX, INT_MAX, filling, figureBytes, filling},
                             around + filling* figureBytes,
                             "its tables would need more memory than the run can have"},
                    HugeFile{"LongerThanItsTables",
                             {INT_MAX, INT_MAX, 1000, figureBytes, 1000},
                             terabyte,
                             "bytes follow its checksum"}),
    [](const testing::TestParamInfo<HugeFile>& info) { return std::string(info.param.name); });

// What a save finds at the name: a FIFO or a device node stays, and the save
// fails, without a temporary left beside it.
TEST_F(CheckpointLayout, ASaveRenamesOnlyOverARegularFile) {
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    hopsim::checkpoint::Contents contents;
    contents.version = "2.0.0";
    EXPECT_EQ(hopsim::checkpoint::save(file, contents), EEXIST);
    EXPECT_TRUE(fs::is_fifo(file));
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_EQ(hopsim::checkpoint::save(file, contents), EISDIR);
    fs::remove(file);
    hopsim::checkpoint::FileIdentity saved;
    ASSERT_EQ(hopsim::checkpoint::save(file, contents, &saved), 0);
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(saved, (hopsim::checkpoint::FileIdentity{status.st_dev, status.st_ino}));
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), {}), 1) << "a temporary was left";
}

}  // namespace
