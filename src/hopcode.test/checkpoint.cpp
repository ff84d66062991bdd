#include "checkpoint.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

bool sameShape(const TableShape& a, const TableShape& b) {
    return a.rows == b.rows && a.columns == b.columns && a.representatives == b.representatives &&
           a.figureBytes == b.figureBytes;
}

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
