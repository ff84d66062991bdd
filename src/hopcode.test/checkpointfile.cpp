#include "checkpointfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "sizes.h"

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

}  // namespace

bool startsAsACheckpoint(int descriptor, std::uint64_t length) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(length, magic.size()));
    std::array<char, 8> mark{};
    return count > 0 && readAt(descriptor, mark.data(), count, 0) &&
           std::memcmp(mark.data(), magic.data(), count) == 0;
}

namespace {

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

}  // namespace hopsim::checkpoint
