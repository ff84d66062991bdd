#include "checkpoint.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "console.h"
#include "exitstatus.h"
#include "failure.h"
#include "runcare.h"
#include "sizes.h"
#include "trace.h"
#include "version.h"

namespace hopsim::checkpoint {

namespace {

constexpr std::array<char, 8> magic = {'H', 'O', 'P', 'S', 'I', 'M', 'C', 'K'};
constexpr std::uint32_t format = 1;
// Written as the machine's bytes: another byte order reads another value.
constexpr std::uint32_t byteOrder = 0x01020304;
constexpr std::size_t versionBytes = 16;
// The dialogue of any operation reads a handful of replies.
constexpr std::uint64_t mostReplies = 256;
// The figures of one pair are a few numbers.
constexpr std::uint64_t mostFigureBytes = 4096;
constexpr std::size_t tableHeaderBytes = 5 * sizeof(std::uint64_t);
constexpr std::size_t blockBytes = 1 << 20;

// 64-bit FNV-1a over the bytes: a damaged or cut file does not pass for a
// whole one.
class Checksum {
public:
    void add(const std::byte* bytes, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            value = (value ^ static_cast<std::uint64_t>(bytes[k])) * 0x100000001b3ULL;
        }
    }
    std::uint64_t result() const { return value; }

private:
    std::uint64_t value = 0xcbf29ce484222325ULL;
};

// Reads a file from the start through a block of its own, summing what it
// reads.
class Reader {
public:
    explicit Reader(int descriptor) : descriptor(descriptor), block(blockBytes) {}

    // False at the end of the file (the bytes are then incomplete).
    bool read(void* into, std::size_t count) {
        auto* out = static_cast<std::byte*>(into);
        while (count > 0) {
            if (start == end && !refill()) return false;
            const std::size_t part = std::min(count, end - start);
            if (out != nullptr) {
                std::memcpy(out, block.data() + start, part);
                out += part;
            }
            sum.add(block.data() + start, part);
            start += part;
            offset += part;
            count -= part;
        }
        return true;
    }
    bool skip(std::uint64_t count) {
        while (count > 0) {
            const std::size_t part =
                static_cast<std::size_t>(std::min<std::uint64_t>(count, blockBytes));
            if (!read(nullptr, part)) return false;
            count -= part;
        }
        return true;
    }
    template <class Value>
    bool value(Value& v) {
        return read(&v, sizeof v);
    }
    // The checksum of everything read so far, then the stored one.
    bool checksumMatches() {
        const std::uint64_t computed = sum.result();
        std::uint64_t stored = 0;
        return value(stored) && stored == computed;
    }
    bool atEnd() { return start == end && !refill(); }
    std::uint64_t position() const { return offset; }

private:
    bool refill() {
        for (;;) {
            const ssize_t got = ::read(descriptor, block.data(), block.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            start = 0;
            end = static_cast<std::size_t>(got);
            return true;
        }
    }

    int descriptor;
    std::vector<std::byte> block;
    std::size_t start = 0;
    std::size_t end = 0;
    std::uint64_t offset = 0;
    Checksum sum;
};

// Writes a new file through a block of its own, summing what it writes.
class Writer {
public:
    explicit Writer(int descriptor) : descriptor(descriptor) { block.reserve(blockBytes); }

    void write(const void* bytes, std::size_t count) {
        const auto* in = static_cast<const std::byte*>(bytes);
        sum.add(in, count);
        while (count > 0 && error == 0) {
            const std::size_t part = std::min(count, blockBytes - block.size());
            block.insert(block.end(), in, in + part);
            in += part;
            count -= part;
            if (block.size() == blockBytes) flush();
        }
    }
    template <class Value>
    void value(const Value& v) {
        write(&v, sizeof v);
    }
    // The checksum, then everything out; 0 or the errno of a failed write.
    int finish() {
        const std::uint64_t result = sum.result();
        write(&result, sizeof result);
        flush();
        return error;
    }

private:
    void flush() {
        std::size_t done = 0;
        while (done < block.size() && error == 0) {
            const ssize_t put = ::write(descriptor, block.data() + done, block.size() - done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                error = put < 0 ? errno : EIO;
                break;
            }
            done += static_cast<std::size_t>(put);
        }
        block.clear();
    }

    int descriptor;
    std::vector<std::byte> block;
    Checksum sum;
    int error = 0;
};

Inspection damaged(const std::string& reason) {
    Inspection inspection;
    inspection.finding = Finding::damaged;
    inspection.reason = reason;
    return inspection;
}

bool sameShape(const TableShape& a, const TableShape& b) {
    return a.rows == b.rows && a.columns == b.columns && a.representatives == b.representatives &&
           a.figureBytes == b.figureBytes;
}

// The temporary file being written, for a handler that must remove it.
char temporaryPath[PATH_MAX + 32];
std::atomic<bool> temporaryInUse{false};

// Reads count bytes at offset without moving the descriptor's own offset.
bool readAt(int descriptor, void* into, std::size_t count, std::uint64_t offset) {
    auto* out = static_cast<char*>(into);
    while (count > 0) {
        const ssize_t got = pread(descriptor, out, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        offset += static_cast<std::uint64_t>(got);
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

// Whether the file starts as a checkpoint does: with the magic, or, cut
// within it, with its first bytes.
bool startsAsACheckpoint(int descriptor, std::uint64_t length) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(length, magic.size()));
    std::array<char, 8> mark{};
    return count > 0 && readAt(descriptor, mark.data(), count, 0) &&
           std::memcmp(mark.data(), magic.data(), count) == 0;
}

// The layout the header and the tables' sizes claim, checked against the
// file's length before a byte of the figures is read: the figures are
// skipped, the file must end right after the checksum, and the tables'
// figures must fit in the memory the run can have (the run that wrote them
// held them all).  A huge file, sparse or not, is thus refused at once
// unless it is what it claims; "" when the layout holds.
std::string layoutFault(int descriptor, std::uint64_t length) {
    constexpr std::uint64_t headerBytes = magic.size() + 2 * sizeof(std::uint32_t) + versionBytes;
    std::uint64_t at = headerBytes;
    std::uint64_t replies = 0;
    if (!readAt(descriptor, &replies, sizeof replies, at)) return "it ends within its header";
    if (replies > mostReplies) return "it claims " + std::to_string(replies) + " replies";
    at += sizeof replies + replies * sizeof(std::int32_t);
    std::uint64_t tables = 0;
    if (at > length) return "it ends within its replies";
    if (!readAt(descriptor, &tables, sizeof tables, at)) return "it ends within its header";
    at += sizeof tables;
    if (tables > length / tableHeaderBytes) return "it claims more tables than its length holds";
    std::uint64_t held = 0;
    for (std::uint64_t t = 0; t < tables; ++t) {
        std::uint64_t fields[5] = {};
        if (!readAt(descriptor, fields, sizeof fields, at)) return "it ends within a table";
        at += sizeof fields;
        const auto [rows, columns, representatives, figureBytes, known] = fields;
        if (rows > INT_MAX || columns > INT_MAX || representatives > rows * columns ||
            figureBytes == 0 || figureBytes > mostFigureBytes || known > representatives) {
            return "a table's sizes do not fit together";
        }
        if (known > (length - std::min(length, at)) / figureBytes) {
            return "a table's figures go past its end";
        }
        at += known * figureBytes;
        held = sizeSum(held, sizeProduct(representatives, figureBytes));
    }
    if (held > memoryBudget()) return "its tables would need more memory than the run can have";
    if (at + sizeof(std::uint64_t) > length) return "it ends within its checksum";
    if (at + sizeof(std::uint64_t) < length) return "bytes follow its checksum";
    return "";
}

}  // namespace

Inspection inspect(int descriptor, const std::string& version) {
    Inspection inspection;
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        inspection.finding = Finding::notACheckpoint;
        return inspection;
    }
    const std::uint64_t length = static_cast<std::uint64_t>(status.st_size);
    if (length == 0) return inspection;
    if (!startsAsACheckpoint(descriptor, length)) {
        inspection.finding = Finding::notACheckpoint;
        return inspection;
    }
    // A checkpoint cut within its magic is a checkpoint all the same.
    Reader reader(descriptor);
    std::array<char, 8> mark{};
    if (!reader.read(mark.data(), mark.size())) return damaged("it ends within its header");
    std::uint32_t fileFormat = 0;
    std::uint32_t order = 0;
    std::array<char, versionBytes> fileVersion{};
    if (!reader.value(fileFormat) || !reader.value(order) ||
        !reader.read(fileVersion.data(), fileVersion.size())) {
        return damaged("it ends within its header");
    }
    Contents& contents = inspection.contents;
    contents.version.assign(fileVersion.data(), strnlen(fileVersion.data(), fileVersion.size()));
    if (fileFormat != format || order != byteOrder || contents.version != version) {
        inspection.finding = Finding::otherVersion;
        return inspection;
    }
    if (const std::string fault = layoutFault(descriptor, length); !fault.empty()) {
        return damaged(fault);
    }
    std::uint64_t replies = 0;
    if (!reader.value(replies)) return damaged("it ends within its header");
    if (replies > mostReplies) return damaged("it claims " + std::to_string(replies) + " replies");
    for (std::uint64_t k = 0; k < replies; ++k) {
        std::int32_t reply = 0;
        if (!reader.value(reply)) return damaged("it ends within its replies");
        contents.replies.push_back(reply);
    }
    std::uint64_t tables = 0;
    if (!reader.value(tables)) return damaged("it ends within its header");
    // Every table takes its header at least: more tables than that leaves
    // room for were never written.
    if (tables > length / tableHeaderBytes) {
        return damaged("it claims more tables than its length holds");
    }
    for (std::uint64_t t = 0; t < tables; ++t) {
        std::uint64_t fields[5] = {};
        for (std::uint64_t& field : fields) {
            if (!reader.value(field)) return damaged("it ends within a table");
        }
        const auto [rows, columns, representatives, figureBytes, known] = fields;
        if (rows > INT_MAX || columns > INT_MAX || representatives > rows * columns ||
            figureBytes == 0 || figureBytes > mostFigureBytes || known > representatives) {
            return damaged("a table's sizes do not fit together");
        }
        // Its figures must lie inside the file (the checksum follows them).
        const std::uint64_t left = length - std::min(length, reader.position());
        if (known > left / figureBytes) return damaged("a table's figures go past its end");
        SavedTable table;
        table.shape = {static_cast<std::size_t>(rows), static_cast<std::size_t>(columns),
                       static_cast<std::size_t>(representatives),
                       static_cast<std::size_t>(figureBytes)};
        table.known = static_cast<std::size_t>(known);
        table.offset = reader.position();
        if (!reader.skip(known * figureBytes)) return damaged("it ends within a table");
        contents.tables.push_back(table);
    }
    if (!reader.checksumMatches()) return damaged("its checksum does not match its contents");
    if (!reader.atEnd()) return damaged("bytes follow its checksum");
    inspection.finding = Finding::usable;
    return inspection;
}

int save(const std::string& path, const Contents& contents, FileIdentity* saved) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only a regular file (or a link, which is replaced) is renamed over:
    // a device, a FIFO or a socket put at the name meanwhile stays.
    struct stat found {};
    if (lstat(path.c_str(), &found) == 0 && !S_ISREG(found.st_mode) && !S_ISLNK(found.st_mode)) {
        return S_ISDIR(found.st_mode) ? EISDIR : EEXIST;
    }
    std::string temporary =
        (slash == std::string::npos ? std::string() : folder) + "." + base + ".tmp-XXXXXX";
    if (temporary.size() >= PATH_MAX) return ENAMETOOLONG;
    // Created exclusively (O_EXCL) and with mode 0600: a checkpoint is the
    // user's own.  Locked while it is written: a later run that clears what
    // killed runs left leaves it alone.
    const int descriptor = createTemporary(temporary);
    if (descriptor < 0) return errno;
    std::memcpy(temporaryPath, temporary.c_str(), temporary.size() + 1);
    temporaryInUse.store(true);
    Writer writer(descriptor);
    writer.write(magic.data(), magic.size());
    writer.value(format);
    writer.value(byteOrder);
    std::array<char, versionBytes> version{};
    std::memcpy(version.data(), contents.version.data(),
                std::min(contents.version.size(), version.size()));
    writer.write(version.data(), version.size());
    writer.value(static_cast<std::uint64_t>(contents.replies.size()));
    for (const int reply : contents.replies) writer.value(static_cast<std::int32_t>(reply));
    writer.value(static_cast<std::uint64_t>(contents.tables.size()));
    for (const SavedTable& table : contents.tables) {
        const std::uint64_t fields[5] = {table.shape.rows, table.shape.columns,
                                         table.shape.representatives, table.shape.figureBytes,
                                         table.known};
        for (const std::uint64_t field : fields) writer.value(field);
        writer.write(table.figures, table.known * table.shape.figureBytes);
    }
    int error = writer.finish();
    if (error == 0 && fsync(descriptor) != 0) error = errno;
    struct stat written {};
    if (error == 0 && fstat(descriptor, &written) != 0) error = errno;
    // Renamed while it is still locked.
    if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) unlink(temporary.c_str());
    close(descriptor);
    if (error == 0) {
        if (saved != nullptr) *saved = {written.st_dev, written.st_ino};
        // The new name itself reaches the disk (a lost machine, not only a
        // killed run, finds the new checkpoint).
        const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory >= 0) {
            fsync(directory);
            close(directory);
        }
    }
    temporaryInUse.store(false);
    return error;
}

void removeTemporary() noexcept {
    if (temporaryInUse.load()) unlink(temporaryPath);
}

long long intervalMilliseconds() {
    if (const char* hook = std::getenv("HOPSIM_CHECKPOINT_INTERVAL_MS")) {
        char* end = nullptr;
        const long long value = std::strtoll(hook, &end, 10);
        if (end != hook && *end == '\0' && value >= 1 && value <= 10000) return value;
    }
    return 10000;
}

void pauseAt(std::size_t& table, long long& percent) {
    table = 0;
    percent = 0;
    const char* hook = std::getenv("HOPSIM_TEST_PAUSE_AT");
    if (hook == nullptr) return;
    char* end = nullptr;
    const long long atTable = std::strtoll(hook, &end, 10);
    if (end == hook || *end != ':') return;
    const char* rest = end + 1;
    const long long atPercent = std::strtoll(rest, &end, 10);
    if (end == rest || *end != '\0' || atTable < 1 || atTable > INT_MAX || atPercent < 0 ||
        atPercent > 100) {
        return;
    }
    table = static_cast<std::size_t>(atTable);
    percent = atPercent;
}

// ---------------------------------------------------------------- the run

namespace {

class RunRecord final : public TableRecord {
public:
    RunRecord() = default;
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;
    // A run that ends without completing its operation stops the saving too.
    ~RunRecord() override {
        if (saver.joinable()) {
            stopping.store(true);
            sem_post(&wake);
            saver.join();
        }
    }

    Room begin(const TableShape& shape) override;
    void advance(std::size_t count) override {
        tablesOfRun.back().known.store(count, std::memory_order_release);
        if (tables == pause.table && count >= pause.count) pauseForTheTest();
    }
    void end() override;

    void open();
    void complete(int status);
    bool deferSignal(int signal) noexcept;
    void takeSignal(int signal);

    std::string path;
    bool given = false;
    std::vector<std::string> scriptFiles;
    std::string consoleOutput;
    std::string consoleErrors;
    std::function<void(std::uint64_t&)> agree;
    std::function<std::uint64_t(std::uint64_t)> largest;
    bool console = true;
    std::vector<int> replies;
    // The signal a process of a job that does not own the console took over.
    std::atomic<int> signalToHandOn{0};

private:
    void say(const std::string& what, bool fromSaver = false) const;
    // Why `path` is one of the run's outputs and may not be its checkpoint,
    // or "".
    std::string outputAtPath() const;
    // Removes the file at `path` if it is a checkpoint this run saved or
    // found at the start.
    void removeOwnCheckpoint() const;
    void forget(const std::string& why);
    void startSaving();
    void saveUntilStopped();
    // The test hook: says where the run stands and waits for a signal.
    [[noreturn]] void pauseForTheTest();
    // Saves what is known when it changed since the last save.
    void saveNow();

    int descriptor = -1;
    // The checkpoint (whole, of another version or damaged) found at the start.
    std::optional<FileIdentity> found;
    Contents earlier;
    bool earlierUsable = false;
    std::size_t tables = 0;

    // What the saving thread reads: the tables begun so far (their rooms,
    // the last one's written by the engine beyond `known` until end()).
    std::mutex lock;
    // The replies read before the first table: what the saved figures are of.
    std::vector<int> key;
    struct Table {
        TableShape shape;
        std::vector<std::byte> figures;
        std::atomic<std::size_t> known{0};
    };
    // A deque: a table's room stays where it is while later ones begin.
    std::deque<Table> tablesOfRun;
    std::size_t savedTables = 0;
    std::size_t savedKnown = 0;
    bool savedOnce = false;
    bool saveFailed = false;
    std::optional<FileIdentity> savedLast;

    std::thread saver;
    sem_t wake{};
    std::atomic<bool> saving{false};
    // From the first table on, until the operation returns.
    std::atomic<bool> recording{false};
    std::atomic<bool> stopping{false};
    std::atomic<int> pendingSignal{0};

    // Where HOPSIM_TEST_PAUSE_AT stops the run: its table (from 1; 0: none)
    // and the count of that table's final representatives.
    struct Pause {
        std::size_t table = 0;
        long long percent = 0;
        std::size_t count = 0;
    } pause;
};

RunRecord run;

void RunRecord::say(const std::string& what, bool fromSaver) const {
    const std::string text = "hopsim: the checkpoint " + path + " " + what + "\n";
    if (fromSaver) {
        // The console's streams belong to the thread of the dialogue.
        if (::write(STDERR_FILENO, text.data(), text.size()) < 0) {
            // Nothing is left to tell it to.
        }
        return;
    }
    traceOut().flush();
    std::cerr << text << std::flush;
}

namespace {

FileIdentity identityOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

// Where a file of that name is, whether it exists or not: its folder, every
// link in the folder's path followed, and its name there ("" when the
// folder cannot be found).
std::string placeOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) == nullptr) return "";
    return std::string(resolved) + "/" + name.substr(slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

std::string RunRecord::outputAtPath() const {
    struct stat file {};
    const bool exists = stat(path.c_str(), &file) == 0;
    // The same file: its device and inode, whatever names lead to it.
    auto is = [&](int descriptor, const std::string& other) {
        struct stat status {};
        return exists &&
               ((descriptor >= 0 && fstat(descriptor, &status) == 0) ||
                (!other.empty() && stat(other.c_str(), &status) == 0)) &&
               identityOf(status) == identityOf(file);
    };
    // A device or a FIFO is refused as no checkpoint, as it always was.
    if (exists && S_ISREG(file.st_mode)) {
        if (is(STDOUT_FILENO, "") || is(-1, consoleOutput)) {
            return path + " is the run's standard output and cannot be its checkpoint";
        }
        if (is(STDERR_FILENO, "") || is(-1, consoleErrors)) {
            return path + " is the run's error stream and cannot be its checkpoint";
        }
    }
    const std::string place = placeOf(path);
    for (const std::string& script : scriptFiles) {
        if ((!place.empty() && placeOf(script) == place) || is(-1, script)) {
            return path + " is a script file of this program and cannot be its checkpoint";
        }
    }
    return "";
}

void RunRecord::removeOwnCheckpoint() const {
    // Never through a link: the name itself is what was saved.
    const int file = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return;
    struct stat status {};
    const bool ours = fstat(file, &status) == 0 && S_ISREG(status.st_mode) &&
                      (identityOf(status) == savedLast || identityOf(status) == found) &&
                      startsAsACheckpoint(file, static_cast<std::uint64_t>(status.st_size));
    close(file);
    if (ours) unlink(path.c_str());
}

void RunRecord::forget(const std::string& why) {
    if (earlierUsable) say(why + "; the run starts afresh");
    earlierUsable = false;
    earlier = Contents();
}

void RunRecord::open() {
    if (!given) return;
    std::uint64_t status = 0;
    std::string refusal;
    if (console) refusal = outputAtPath();
    if (!refusal.empty()) {
        status = refusedValueStatus;
    } else if (console) {
        // Without waiting for a writer, should FILE be a pipe (refused below).
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (descriptor >= 0) {
            Inspection inspection = inspect(descriptor, hopsim::programVersion);
            struct stat opened {};
            if (inspection.finding != Finding::absent &&
                inspection.finding != Finding::notACheckpoint && fstat(descriptor, &opened) == 0) {
                found = identityOf(opened);
            }
            switch (inspection.finding) {
            case Finding::absent:
                break;
            case Finding::usable:
                earlier = std::move(inspection.contents);
                earlierUsable = true;
                break;
            case Finding::notACheckpoint:
                status = refusedValueStatus;
                break;
            case Finding::otherVersion:
                say("is of another version of the program; the run starts afresh");
                break;
            case Finding::damaged:
                say("is damaged (" + inspection.reason + "); the run starts afresh");
                break;
            }
        } else if (errno != ENOENT) {
            say(std::string("cannot be read (") + std::strerror(errno) +
                "); the run starts afresh");
        }
    }
    if (status == 0 && console) {
        const std::size_t slash = path.rfind('/');
        const std::string folder =
            slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        removeAbandonedTemporaries(folder, "." + base + ".tmp-");
    }
    if (agree) agree(status);
    if (status != 0) {
        given = false;
        if (descriptor >= 0) close(descriptor);
        descriptor = -1;
        // The console's process says why; the others end as it does.
        if (!console) throw RunEnd{static_cast<int>(status)};
        if (refusal.empty()) {
            refuseUnreadable(path + " is not a checkpoint of this program; it is left as it is");
        }
        refuse(refusal);
    }
}

TableRecord::Room RunRecord::begin(const TableShape& shape) {
    const std::size_t table = tables++;
    std::uint64_t known = 0;
    std::vector<std::byte> figures;
    if (console) {
        // Held until the run ends: the figures of every table are saved.
        figures.resize(shape.representatives * shape.figureBytes);
        if (table == 0) {
            const std::lock_guard<std::mutex> hold(lock);
            key = replies;
        }
        if (table == 0 && earlierUsable && earlier.replies != key) forget("is of other replies");
        if (earlierUsable && table < earlier.tables.size()) {
            const SavedTable& saved = earlier.tables[table];
            if (!sameShape(saved.shape, shape)) {
                forget("is of another table");
            } else {
                const std::size_t bytes = saved.known * shape.figureBytes;
                std::size_t done = 0;
                while (done < bytes) {
                    const ssize_t got = pread(descriptor, figures.data() + done, bytes - done,
                                              static_cast<off_t>(saved.offset + done));
                    if (got < 0 && errno == EINTR) continue;
                    if (got <= 0) break;
                    done += static_cast<std::size_t>(got);
                }
                if (done == bytes) {
                    known = saved.known;
                } else {
                    forget("could not be read again");
                }
            }
        }
    }
    // The other processes take interruptions over while they wait for the
    // console's answer already.
    if (!console) recording.store(true);
    if (agree) agree(known);
    recording.store(true);
    if (!console) return {nullptr, static_cast<std::size_t>(known)};
    if (table == 0) pauseAt(pause.table, pause.percent);
    if (tables == pause.table) {
        pause.count = std::max<std::size_t>(
            1, shape.representatives * static_cast<std::size_t>(pause.percent) / 100);
    }
    const std::lock_guard<std::mutex> hold(lock);
    Table& current = tablesOfRun.emplace_back();
    current.shape = shape;
    current.figures = std::move(figures);
    current.known.store(static_cast<std::size_t>(known), std::memory_order_release);
    startSaving();
    return {current.figures.data(), static_cast<std::size_t>(known)};
}

// The room of a table that is over stays with the record: its figures are
// saved with the later tables'.
void RunRecord::end() {}

void RunRecord::startSaving() {
    if (saving.load()) return;
    sem_init(&wake, 0, 0);
    saving.store(true);
    saver = std::thread([this] { saveUntilStopped(); });
}

void RunRecord::saveUntilStopped() {
    const long long interval = intervalMilliseconds();
    for (;;) {
        timespec due{};
        clock_gettime(CLOCK_REALTIME, &due);
        due.tv_sec += static_cast<time_t>(interval / 1000);
        due.tv_nsec += static_cast<long>(interval % 1000) * 1000000L;
        if (due.tv_nsec >= 1000000000L) {
            due.tv_sec += 1;
            due.tv_nsec -= 1000000000L;
        }
        while (sem_timedwait(&wake, &due) != 0 && errno == EINTR) {
            if (pendingSignal.load() != 0 || stopping.load()) break;
        }
        if (const int signal = pendingSignal.load()) {
            saveNow();
            // The run ends as the signal would have ended it, without its
            // temporary files.
            removeTemporaryScriptFiles();
            std::signal(signal, SIG_DFL);
            std::raise(signal);
            return;
        }
        if (stopping.load()) return;
        saveNow();
    }
}

void RunRecord::pauseForTheTest() {
    traceOut().flush();
    std::cerr << "hopsim: paused for the test in table " << pause.table << " with "
              << tablesOfRun.back().known.load() << " of "
              << tablesOfRun.back().shape.representatives << " representatives final" << std::endl;
    // A signal ends the run from here (SIGINT and SIGTERM once the figures
    // are saved); this thread only waits for it.
    for (;;) ::pause();
}

void RunRecord::saveNow() {
    const std::lock_guard<std::mutex> hold(lock);
    const std::size_t known =
        tablesOfRun.empty() ? 0 : tablesOfRun.back().known.load(std::memory_order_acquire);
    if (savedOnce && savedTables == tablesOfRun.size() && savedKnown == known) return;
    Contents contents;
    contents.version = hopsim::programVersion;
    contents.replies = key;
    for (const Table& table : tablesOfRun) {
        contents.tables.push_back(
            {table.shape, table.known.load(std::memory_order_acquire), table.figures.data(), 0});
    }
    FileIdentity saved;
    const int error = checkpoint::save(path, contents, &saved);
    if (error != 0) {
        // Said once: the run goes on, only its resumption is at stake.
        if (!saveFailed) say(std::string("could not be saved: ") + std::strerror(error), true);
        saveFailed = true;
        return;
    }
    savedOnce = true;
    savedLast = saved;
    savedTables = tablesOfRun.size();
    savedKnown = known;
}

bool RunRecord::deferSignal(int signal) noexcept {
    // The other processes of a job go on until the console's process has
    // saved the figures and ended (which ends the job): a launcher hands the
    // signal to all of them at once, and a signal sent to one of them alone
    // is handed on to the console's process.  A second one ends this process
    // at once.
    if (!console) {
        int none = 0;
        return recording.load() && signalToHandOn.compare_exchange_strong(none, signal);
    }
    if (!saving.load() || stopping.load()) return false;
    int none = 0;
    // A second signal while the first is taken care of ends the run at once.
    if (!pendingSignal.compare_exchange_strong(none, signal)) return false;
    sem_post(&wake);
    return true;
}

void RunRecord::takeSignal(int signal) {
    if (saving.load() && !stopping.load()) {
        int none = 0;
        // Taken, unless the run is ending by a signal already.
        if (pendingSignal.compare_exchange_strong(none, signal)) sem_post(&wake);
        return;
    }
    // Nothing to save yet: the run ends at once, as the signal ends it.
    std::raise(signal);
}

void RunRecord::complete(int status) {
    recording.store(false);
    if (!given) return;
    if (largest) {
        // A signal taken over by another process that has not reached the
        // console's yet: the run ends as that signal ends it, before the
        // checkpoint is removed.
        const auto signal = static_cast<int>(largest(console ? 0 : signalToHandOn.load()));
        if (console && signal != 0) takeSignal(signal);
    }
    if (!console) return;
    if (saving.load()) {
        stopping.store(true);
        sem_post(&wake);
        saver.join();
        saving.store(false);
        sem_destroy(&wake);
        if (status == completedStatus) {
            removeOwnCheckpoint();
        } else {
            saveNow();
        }
    }
    if (descriptor >= 0) close(descriptor);
    descriptor = -1;
}

}  // namespace

void use(const std::string& path, std::vector<std::string> scriptFiles) {
    run.path = path;
    run.scriptFiles = std::move(scriptFiles);
    run.given = true;
}

void setConsoleFiles(std::string output, std::string errors) {
    run.consoleOutput = std::move(output);
    run.consoleErrors = std::move(errors);
}

void setJob(std::function<void(std::uint64_t& value)> agree,
            std::function<std::uint64_t(std::uint64_t value)> largest, bool ownsConsole) {
    run.agree = std::move(agree);
    run.largest = std::move(largest);
    run.console = ownsConsole;
}

int signalForTheConsole() noexcept { return run.signalToHandOn.load(); }

void takeSignal(int signal) { run.takeSignal(signal); }

void open() { run.open(); }

void noteReply(int reply) {
    if (run.given) run.replies.push_back(reply);
}

TableRecord* record() { return run.given ? &run : nullptr; }

bool deferSignal(int signal) noexcept { return run.deferSignal(signal); }

void complete(int status) { run.complete(status); }

}  // namespace hopsim::checkpoint
