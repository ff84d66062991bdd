#include "pairstats.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "hitkernel.h"
#include "sizes.h"
#include "trace.h"

namespace hopsim {

namespace {

// A code as its classes compare it: period, hops, then the row of every
// column's pulse (-1 for none).
std::vector<int> pulsesOf(const HopCode& code) {
    const int np = code.tellPeriod();
    const int nh = code.tellHops();
    const int* hops = code.tellHopValues();
    std::vector<int> key;
    key.reserve(static_cast<std::size_t>(np > 0 ? np : 0) + 2);
    key.push_back(np);
    key.push_back(nh);
    for (int c = 0; c < np; ++c) key.push_back(hops[c] >= 0 && hops[c] < nh ? hops[c] : -1);
    return key;
}

// A pair of classes as one number, for the table of representatives.
std::uint64_t keyOf(int a, int b) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
           static_cast<std::uint32_t>(b);
}

// Work enough for one more thread: a thread costs tens of microseconds to
// start, a pulse pair about a nanosecond.
constexpr long long costPerThread = 1 << 18;

}  // namespace

CodeClasses classesOf(const std::vector<const HopCode*>& rowCodes,
                      const std::vector<const HopCode*>& columnCodes) {
    CodeClasses classes;
    std::map<std::vector<int>, int> ids;
    std::vector<const std::vector<int>*> keys;
    auto classOf = [&](const HopCode* code) {
        const auto [entry, added] = ids.emplace(pulsesOf(*code), static_cast<int>(keys.size()));
        if (added) keys.push_back(&entry->first);
        return entry->second;
    };
    for (const HopCode* code : rowCodes) classes.row.push_back(classOf(code));
    for (const HopCode* code : columnCodes) classes.column.push_back(classOf(code));
    classes.reversed.assign(keys.size(), -1);
    for (std::size_t id = 0; id < keys.size(); ++id) {
        std::vector<int> reversed = *keys[id];
        std::reverse(reversed.begin() + 2, reversed.end());
        const auto found = ids.find(reversed);
        if (found != ids.end()) classes.reversed[id] = found->second;
    }
    return classes;
}

CodeClasses classesByPosition(int rows, int columns, bool oneList) {
    CodeClasses classes;
    for (int i = 0; i < rows; ++i) classes.row.push_back(i);
    for (int j = 0; j < columns; ++j) classes.column.push_back(oneList ? j : rows + j);
    const int count = oneList ? std::max(rows, columns) : rows + columns;
    classes.reversed.assign(static_cast<std::size_t>(count), -1);
    return classes;
}

PairPlan::PairPlan(const CodeClasses& classes, PairSymmetries symmetries,
                   const std::function<PairWork(int i, int j)>& workOf)
    : rowCount(static_cast<int>(classes.row.size())),
      columnCount(static_cast<int>(classes.column.size())) {
    // Every pair has its source and, when no symmetry spares it, an entry in
    // the table of representatives and at least one piece with its place, its
    // cost (both in vectors that grow by doubling) and, while the table runs,
    // its figures and flags: refused before any is laid out when the run
    // cannot hold them.
    constexpr std::uint64_t bytesPerPair = 3 * sizeof(std::size_t) + 64 +
                                           2 * (sizeof(PairPiece) + sizeof(long long)) +
                                           sizeof(std::size_t) + 2 * sizeof(std::atomic<bool>) + 32;
    requireAffordable(
        sizeProduct(sizeProduct(classes.row.size(), classes.column.size()), bytesPerPair),
        "the pieces of " + std::to_string(rowCount) + " x " + std::to_string(columnCount) +
            " pairs");
    source.resize(pairs());
    // The first pair of each class, found by the smallest pair of classes
    // its symmetries reach: in a dense table when the classes are few beside
    // the pairs (one list against itself), else in a hash table.
    const std::size_t classCount = classes.reversed.size();
    const bool dense = classCount * classCount <= 2 * pairs() + 4096;
    constexpr std::size_t unseen = static_cast<std::size_t>(-1);
    std::vector<std::size_t> seenDense(dense ? classCount * classCount : 0, unseen);
    std::unordered_map<std::uint64_t, std::size_t> seen;
    // The representative of a pair of classes, and whether it is a new one.
    auto representativeOf = [&](int a, int b) -> std::pair<std::size_t, bool> {
        const std::size_t next = representativePair.size();
        if (dense) {
            std::size_t& entry = seenDense[static_cast<std::size_t>(a) * classCount + b];
            if (entry != unseen) return {entry, false};
            entry = next;
            return {next, true};
        }
        const auto [entry, added] = seen.emplace(keyOf(a, b), next);
        return {entry->second, added};
    };
    std::size_t pair = 0;
    for (int i = 0; i < rowCount; ++i) {
        for (int j = 0; j < columnCount; ++j, ++pair) {
            const int a = classes.row[i];
            const int b = classes.column[j];
            std::pair<int, int> smallest(a, b);
            if (symmetries.swap) smallest = std::min(smallest, std::pair<int, int>(b, a));
            if (symmetries.reversal && classes.reversed[a] >= 0 && classes.reversed[b] >= 0) {
                const int ra = classes.reversed[a];
                const int rb = classes.reversed[b];
                smallest = std::min(smallest, std::pair<int, int>(ra, rb));
                if (symmetries.swap) smallest = std::min(smallest, std::pair<int, int>(rb, ra));
            }
            const auto [representative, added] = representativeOf(smallest.first, smallest.second);
            source[pair] = representative;
            if (!added) continue;
            representativePair.push_back(pair);
            pieceStart.push_back(pieces.size());
            const PairWork work = workOf(i, j);
            const long long span = static_cast<long long>(work.last) - work.first + 1;
            long long count = (work.cost + pieceCost - 1) / pieceCost;
            count = std::clamp(count, 1LL, std::max(span, 1LL));
            for (long long k = 0; k < count; ++k) {
                const int first = static_cast<int>(work.first + span * k / count);
                const int last = static_cast<int>(work.first + span * (k + 1) / count - 1);
                pieces.push_back({i, j, first, last});
                costs.push_back(work.cost / count);
            }
        }
    }
    pieceStart.push_back(pieces.size());
}

PieceShare& everythingHere() {
    static PieceShare share;
    return share;
}

namespace {
// The limit of a ThreadLimit on this thread, 0 for none.
thread_local int threadLimit = 0;
}  // namespace

ThreadLimit::ThreadLimit(int most) : kept(threadLimit) { threadLimit = most > 0 ? most : 0; }

ThreadLimit::~ThreadLimit() { threadLimit = kept; }

int threadsFor(long long cost, std::size_t pieces) {
    const long long fed = cost / costPerThread;
    const int most =
        threadLimit > 0 ? std::min(threadLimit, omp_get_max_threads()) : omp_get_max_threads();
    long long threads = std::min<long long>(most, fed);
    threads = std::min<long long>(threads, static_cast<long long>(pieces));
    return static_cast<int>(std::max(threads, 1LL));
}

void forEachInParallel(std::size_t count, long long cost,
                       const std::function<void(std::size_t k)>& work) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failureLock;
    std::exception_ptr failure;
    auto run = [&] {
        for (std::size_t k; !failed.load(std::memory_order_relaxed) &&
                            (k = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
            try {
                work(k);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(failureLock);
                if (!failure) failure = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
            }
        }
    };
    const int wanted = threadsFor(cost, count);
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(wanted));
    // A thread that cannot start leaves its calls to the others.
    try {
        for (int t = 1; t < wanted; ++t) threads.emplace_back(run);
    } catch (const std::system_error&) {
    }
    run();
    for (std::thread& thread : threads) thread.join();
    if (failure) std::rethrow_exception(failure);
}

struct PieceRun::State {
    std::vector<char> here;
    std::vector<std::size_t> own;
    std::atomic<std::size_t> next{0};
    std::unique_ptr<std::atomic<bool>[]> done;
    std::atomic<bool> stopping{false};
    std::atomic<bool> failed{false};
    std::mutex failureLock;
    std::exception_ptr failure;
    std::vector<std::thread> threads;
};

PieceRun::PieceRun(const PairPlan& plan, PieceShare& share, std::byte* figures,
                   std::size_t figureBytes, std::function<void(std::size_t piece)> compute)
    : table(plan), share(share), figures(figures), bytes(figureBytes), compute(std::move(compute)),
      state(std::make_unique<State>()) {
    const std::size_t count = plan.pieceCount();
    state->here.assign(count, 1);
    share.assign(plan, state->here);
    state->done.reset(new std::atomic<bool>[count]);
    long long cost = 0;
    for (std::size_t k = 0; k < count; ++k) {
        state->done[k].store(false, std::memory_order_relaxed);
        if (!state->here[k]) continue;
        state->own.push_back(k);
        cost += plan.costOf(k);
    }
    // The calling thread computes too, so one thread fewer starts.
    const int threads = threadsFor(cost, state->own.size());
    state->threads.reserve(static_cast<std::size_t>(threads));
    // A thread that cannot start leaves its pieces to the others.
    try {
        for (int t = 1; t < threads; ++t) {
            state->threads.emplace_back([this] {
                while (computeNext()) {
                }
            });
        }
    } catch (const std::system_error&) {
    }
}

PieceRun::~PieceRun() { stop(); }

void PieceRun::stop() {
    state->stopping.store(true, std::memory_order_relaxed);
    for (std::thread& thread : state->threads) thread.join();
    state->threads.clear();
}

// Claims the next piece of this process not yet taken and computes it;
// false when none is left (or the table is stopping).  A piece whose
// computation threw counts as done, so nobody waits for it forever.
bool PieceRun::computeNext() {
    if (state->stopping.load(std::memory_order_relaxed) ||
        state->failed.load(std::memory_order_relaxed)) {
        return false;
    }
    const std::size_t n = state->next.fetch_add(1, std::memory_order_relaxed);
    if (n >= state->own.size()) return false;
    const std::size_t k = state->own[n];
    try {
        compute(k);
    } catch (...) {
        const std::lock_guard<std::mutex> hold(state->failureLock);
        if (!state->failure) state->failure = std::current_exception();
        state->failed.store(true, std::memory_order_relaxed);
    }
    state->done[k].store(true, std::memory_order_release);
    state->done[k].notify_all();
    return true;
}

void PieceRun::rethrowFailure() {
    stop();
    std::rethrow_exception(state->failure);
}

void PieceRun::await(std::size_t piece) {
    if (!state->here[piece]) {
        if (!isDone(piece)) share.fetch(*this, piece);
        check(isDone(piece), "the share delivered the piece", "hitmatrix", "PieceRun::await");
        return;
    }
    while (!state->done[piece].load(std::memory_order_acquire)) {
        if (state->failed.load(std::memory_order_relaxed)) break;
        // Nothing left to claim: the piece is being computed elsewhere.
        if (!computeNext()) state->done[piece].wait(false, std::memory_order_acquire);
    }
    if (state->failed.load(std::memory_order_acquire)) rethrowFailure();
}

bool PieceRun::isDone(std::size_t piece) const {
    return state->done[piece].load(std::memory_order_acquire);
}

void PieceRun::deliver(std::size_t piece) {
    state->done[piece].store(true, std::memory_order_release);
}

void PieceRun::computeOwnPieces() {
    for (std::size_t k : state->own) await(k);
}

PairWork HitKind::workOf(int i, int j) const {
    const int npA = rowCodes[i]->tellPeriod();
    const int npB = columnCodes[j]->tellPeriod();
    PairWork work;
    if (periodic) hitkernel::requireCommonPeriod(*rowCodes[i], *columnCodes[j]);
    work.first = periodic ? 0 : 1 - npB;
    work.last = npA - 1;
    work.cost = std::max(static_cast<long long>(npA) * npB, 1LL);
    return work;
}

HitKind::Figures HitKind::compute(const PairPiece& piece) const {
    const HopCode& a = *rowCodes[piece.i];
    const HopCode& b = *columnCodes[piece.j];
    return periodic ? hitkernel::figuresOf<true>(a, b, piece.first, piece.last)
                    : hitkernel::figuresOf(a, b, piece.first, piece.last);
}

void statsOfEveryPair(const std::vector<const HopCode*>& rowCodes,
                      const std::vector<const HopCode*>& columnCodes, const PairConsumer& consume,
                      PieceShare& share) {
    const HitKind kind{rowCodes, columnCodes};
    const PairPlan plan(classesOf(rowCodes, columnCodes), HitKind::symmetries,
                        [&kind](int i, int j) { return kind.workOf(i, j); });
    const int rows = plan.rows();
    const int columns = plan.columns();
    // A flush per line would make the lines cost more than the pairs of a
    // small table: they are flushed every tenth of a second instead (a
    // terminal still shows each at once), and at the end.
    std::ostream& out = traceOut();
    auto flushed = std::chrono::steady_clock::now();
    // The line is made by hand: the reporting thread writes one per pair, and
    // the stream's formatting of five numbers would cost more than the pair.
    const std::string ending =
        ") of (" + std::to_string(rows - 1) + "," + std::to_string(columns - 1) + ")\n";
    std::string text;
    everyPair(
        kind, plan,
        [&](int i, int j, const HitKind::Figures& pair) {
            char digits[16];
            text.assign("progress... (");
            text.append(digits, std::to_chars(digits, digits + sizeof digits, i).ptr);
            text += ',';
            text.append(digits, std::to_chars(digits, digits + sizeof digits, j).ptr);
            text += ending;
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            const auto now = std::chrono::steady_clock::now();
            if (now - flushed >= std::chrono::milliseconds(100)) {
                out.flush();
                flushed = now;
            }
            consume(i, j, hitkernel::statOf(pair));
        },
        share);
    out.flush();
}

}  // namespace hopsim
