// The checkpoint file of a run: its format, its reading and its atomic
// writing, apart from the run that keeps it (checkpoint.h).
//
// The file: a header (magic, format, byte order, the program's version), the
// replies read before the first table, then for every table begun its shape,
// how many of its first representatives are known and their figures, and a
// checksum of all that.  A file is trusted only whole: every size is checked
// against the file's length before it is used, and against the table it
// claims to belong to before its figures are taken.
#ifndef HOPSIM_CHECKPOINTFILE_H
#define HOPSIM_CHECKPOINTFILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pairstats.h"

namespace hopsim::checkpoint {

// One table as the file holds it: its shape, the number of its first
// representatives whose figures are known, and where they are.
struct SavedTable {
    TableShape shape;
    std::size_t known = 0;
    // The figures (known x shape.figureBytes bytes): in memory when saving;
    // when reading, their offset in the file.
    const std::byte* figures = nullptr;
    std::uint64_t offset = 0;
};

struct Contents {
    std::string version;
    std::vector<int> replies;
    std::vector<SavedTable> tables;
};

// What a look at a file found.
enum class Finding { absent, usable, notACheckpoint, otherVersion, damaged };

struct Inspection {
    Finding finding = Finding::absent;
    // Why a damaged file was refused.
    std::string reason;
    Contents contents;
};

// Reads the file open at `descriptor` through without holding it (a missing
// or empty file is absent); usable only when everything in it is consistent
// and it was written by this version.
Inspection inspect(int descriptor, const std::string& version);

// Which file a name leads to.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Writes the contents to `path` atomically: to a new file beside it (created
// exclusively, so no link at its name is followed), renamed over `path` once
// complete, and only over a regular file, a link or nothing.  Returns 0 (and
// the new file's identity in `saved`), or the errno of what failed (the
// earlier file stays).
int save(const std::string& path, const Contents& contents, FileIdentity* saved = nullptr);

// Whether the file open at `descriptor`, `length` bytes long, starts as a
// checkpoint does: with the magic, or, cut within it, with its first bytes.
bool startsAsACheckpoint(int descriptor, std::uint64_t length);

// Removes the checkpoint's temporary file, if one is being written.
// Async-signal-safe.
void removeTemporary() noexcept;

}  // namespace hopsim::checkpoint

#endif
