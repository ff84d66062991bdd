#include "pairstats.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "failure.h"
#include "hitkernel.h"
#include "sizes.h"

namespace hopsim {

namespace {

// Folds of representatives are locked in stripes: a piece costs a hundred
// microseconds, its fold a few nanoseconds.
constexpr std::size_t stripes = 256;

}  // namespace

// A stretch being computed by the threads of a process that does not
// report: its representatives' figures as they fold.
struct LocalStretch {
    PieceStretch pieces;
    std::size_t firstRepresentative = 0;
    std::vector<std::byte> figures;
    std::vector<std::uint32_t> folded;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    // Threads that may still take a piece of it (under the stretch lock).
    int users = 0;
};

struct TableRun::State {
    // The reporting process: the figures of every representative and how
    // many of its pieces they hold (all of them once complete).
    std::vector<std::byte> figures;
    std::unique_ptr<std::atomic<std::uint32_t>[]> folded;
    mutable std::mutex claimLock;
    std::size_t next = 0;
    std::size_t nextRepresentative = 0;
    std::array<std::mutex, stripes> stripe;
    // Any other process: the stretches posted and not yet taken back, in
    // order; the threads take pieces of the first that has some left.
    std::mutex stretchLock;
    std::condition_variable stretchPosted;
    std::deque<std::unique_ptr<LocalStretch>> stretches;
    std::atomic<bool> stopping{false};
    std::atomic<bool> failed{false};
    std::mutex failureLock;
    std::exception_ptr failure;
    // The helpers on the pool beside the calling thread.
    std::unique_ptr<PoolTasks> helpers;
    std::uint64_t awaits = 0;
};

TableRun::TableRun(const PairPlan& plan, PieceShare& share, ErasedKind kind,
                   const std::vector<std::pair<std::size_t, const std::byte*>>& known,
                   const Control& control)
    : table(plan), share(share), kind(std::move(kind)), control(control),
      state(std::make_unique<State>()) {
    const std::size_t representatives = plan.representatives();
    long long cost = 0;
    if (share.reports()) {
        state->figures.resize(representatives * this->kind.bytes);
        state->folded.reset(new std::atomic<std::uint32_t>[representatives]);
        for (std::size_t r = 0; r < representatives; ++r) {
            state->folded[r].store(0, std::memory_order_relaxed);
        }
        for (const auto& [r, figures] : known) {
            std::memcpy(state->figures.data() + r * this->kind.bytes, figures, this->kind.bytes);
            state->folded[r].store(
                static_cast<std::uint32_t>(plan.firstPiece(r + 1) - plan.firstPiece(r)),
                std::memory_order_relaxed);
        }
    }
    // What is left to compute here keeps the threads busy (a share that
    // sends pieces elsewhere still computes some of them here).
    for (std::size_t r = 0; r < representatives && cost < (1LL << 40); ++r) {
        if (share.reports() && state->folded[r].load(std::memory_order_relaxed) != 0) continue;
        const std::size_t first = plan.firstPiece(r);
        cost += plan.costOf(first) * static_cast<long long>(plan.firstPiece(r + 1) - first);
    }
    startThreads(cost, plan.pieceCount());
}

TableRun::~TableRun() { stop(); }

void TableRun::startThreads(long long cost, std::size_t pieces) {
    // The calling thread computes too, so one helper fewer runs; a helper
    // the pool starts late finds fewer pieces left, or none.
    const int threads = threadsFor(cost, pieces, control.threads);
    if (threads <= 1) return;
    state->helpers = std::make_unique<PoolTasks>(threads);
    for (int t = 1; t < threads; ++t) {
        if (share.reports()) {
            state->helpers->run([this] {
                while (computeNext()) {
                }
            });
        } else {
            state->helpers->run([this] { serveStretches(); });
        }
    }
}

void TableRun::stop() {
    {
        const std::lock_guard<std::mutex> hold(state->stretchLock);
        state->stopping.store(true, std::memory_order_relaxed);
    }
    state->stretchPosted.notify_all();
    // Waits for the helpers, which catch what they throw themselves.
    state->helpers.reset();
}

bool TableRun::claim(long long cost, PieceStretch& stretch) {
    const std::lock_guard<std::mutex> hold(state->claimLock);
    std::size_t& next = state->next;
    std::size_t& r = state->nextRepresentative;
    const std::size_t count = table.pieceCount();
    // Skip the representatives whose figures are complete (known at the
    // start, or delivered).
    while (next < count) {
        while (table.firstPiece(r + 1) <= next) ++r;
        const std::size_t first = table.firstPiece(r);
        const auto pieces = static_cast<std::uint32_t>(table.firstPiece(r + 1) - first);
        if (next != first || state->folded[r].load(std::memory_order_relaxed) != pieces) break;
        next = table.firstPiece(r + 1);
    }
    if (next >= count) return false;
    stretch.first = next;
    long long taken = 0;
    do {
        while (table.firstPiece(r + 1) <= next) ++r;
        const std::size_t end = table.firstPiece(r + 1);
        const long long each = table.costOf(next);
        // The stretch ends before a representative that is complete.
        if (next == table.firstPiece(r) && next != stretch.first &&
            state->folded[r].load(std::memory_order_relaxed) == end - next) {
            break;
        }
        const long long wanted = (cost - taken + each - 1) / std::max(each, 1LL);
        const std::size_t step =
            std::clamp<std::size_t>(static_cast<std::size_t>(std::max(wanted, 1LL)), 1, end - next);
        next += step;
        taken += each * static_cast<long long>(step);
    } while (taken < cost && next < count);
    stretch.end = next;
    return true;
}

long long TableRun::unclaimedCost() const {
    const std::lock_guard<std::mutex> hold(state->claimLock);
    const std::size_t next = state->next;
    const std::size_t count = table.pieceCount();
    if (next >= count) return 0;
    // The pieces of a table cost about the same (pieceCost at most).
    return table.costOf(next) * static_cast<long long>(count - next);
}

void TableRun::fold(std::size_t representative, const std::byte* part, std::uint32_t pieces) {
    std::byte* figures = state->figures.data() + representative * kind.bytes;
    std::atomic<std::uint32_t>& folded = state->folded[representative];
    const std::uint32_t all = static_cast<std::uint32_t>(table.firstPiece(representative + 1) -
                                                         table.firstPiece(representative));
    {
        const std::lock_guard<std::mutex> hold(state->stripe[representative % stripes]);
        const std::uint32_t before = folded.load(std::memory_order_relaxed);
        // Figures that arrive twice (a stretch delivered for a complete
        // representative) change nothing.
        if (before + pieces > all) return;
        if (before == 0) {
            std::memcpy(figures, part, kind.bytes);
        } else {
            kind.merge(figures, part);
        }
        folded.store(before + pieces, std::memory_order_release);
    }
    folded.notify_all();
}

void TableRun::computePiece(std::size_t piece) {
    std::vector<std::byte> part(kind.bytes);
    kind.compute(table.piece(piece), part.data());
    fold(table.representativeOfPiece(piece), part.data(), 1);
}

// Takes one piece of the table and computes it (the reporting process);
// false when none is left (or the table is stopping).  A piece whose
// computation threw counts as done, so nobody waits for it forever.
bool TableRun::computeNext() {
    if (state->stopping.load(std::memory_order_relaxed) ||
        state->failed.load(std::memory_order_relaxed)) {
        return false;
    }
    PieceStretch stretch;
    try {
        control.checkStop();
        if (!claim(1, stretch)) return false;
        for (std::size_t k = stretch.first; k < stretch.end; ++k) computePiece(k);
    } catch (...) {
        noteFailure();
        // Whoever waits for these figures wakes and finds the failure.
        for (std::size_t k = stretch.first; k < stretch.end; ++k) {
            const std::size_t r = table.representativeOfPiece(k);
            state->folded[r].store(
                static_cast<std::uint32_t>(table.firstPiece(r + 1) - table.firstPiece(r)),
                std::memory_order_release);
            state->folded[r].notify_all();
        }
        return false;
    }
    return true;
}

void TableRun::noteFailure() {
    const std::lock_guard<std::mutex> hold(state->failureLock);
    if (!state->failure) state->failure = std::current_exception();
    state->failed.store(true, std::memory_order_relaxed);
}

// Takes one piece of a stretch and folds it into the stretch's figures;
// false when none is left.
bool TableRun::computeFromStretch(LocalStretch& stretch) {
    if (state->stopping.load(std::memory_order_relaxed) ||
        state->failed.load(std::memory_order_relaxed)) {
        return false;
    }
    const std::size_t k =
        stretch.pieces.first + stretch.next.fetch_add(1, std::memory_order_relaxed);
    if (k >= stretch.pieces.end) return false;
    try {
        std::vector<std::byte> part(kind.bytes);
        kind.compute(table.piece(k), part.data());
        const std::size_t local = table.representativeOfPiece(k) - stretch.firstRepresentative;
        const std::lock_guard<std::mutex> hold(state->stripe[local % stripes]);
        std::byte* into = stretch.figures.data() + local * kind.bytes;
        if (stretch.folded[local]++ == 0) {
            std::memcpy(into, part.data(), kind.bytes);
        } else {
            kind.merge(into, part.data());
        }
    } catch (...) {
        noteFailure();
    }
    if (stretch.finished.fetch_add(1, std::memory_order_acq_rel) + 1 ==
        stretch.pieces.end - stretch.pieces.first) {
        // The calling thread may wait for it (under the lock, so that the
        // wake-up cannot slip between its test and its wait).
        const std::lock_guard<std::mutex> hold(state->stretchLock);
        state->stretchPosted.notify_all();
    }
    return true;
}

// The first posted stretch with pieces left, counted as used; none when all
// are taken.  Under the stretch lock.
LocalStretch* TableRun::openStretch() {
    for (const auto& stretch : state->stretches) {
        if (stretch->next.load(std::memory_order_relaxed) <
            stretch->pieces.end - stretch->pieces.first) {
            ++stretch->users;
            return stretch.get();
        }
    }
    return nullptr;
}

// A thread of a process that does not report: computes the stretches the
// calling thread posts, until the table stops.
void TableRun::serveStretches() {
    for (;;) {
        LocalStretch* stretch = nullptr;
        {
            std::unique_lock<std::mutex> hold(state->stretchLock);
            state->stretchPosted.wait(hold, [&] {
                return state->stopping.load(std::memory_order_relaxed) ||
                       (stretch = openStretch()) != nullptr;
            });
            if (stretch == nullptr) return;
        }
        while (computeFromStretch(*stretch)) {
        }
        const std::lock_guard<std::mutex> hold(state->stretchLock);
        --stretch->users;
        state->stretchPosted.notify_all();
    }
}

void TableRun::rethrowFailure() {
    stop();
    std::rethrow_exception(state->failure);
}

const std::byte* TableRun::await(std::size_t representative) {
    std::atomic<std::uint32_t>& folded = state->folded[representative];
    const auto all = static_cast<std::uint32_t>(table.firstPiece(representative + 1) -
                                                table.firstPiece(representative));
    const bool shared = share.shared();
    // Now and then the share hands out work, even while every pair is done.
    if (shared && (++state->awaits & 63) == 0) share.serve(*this);
    for (std::uint32_t now; (now = folded.load(std::memory_order_acquire)) != all;) {
        if (state->failed.load(std::memory_order_relaxed)) break;
        if (shared) {
            share.serve(*this);
            // Nothing left to claim: the threads that compute go first, but
            // this one stays awake (a sleeping process wakes late on a busy
            // machine, and the figures it waits for are a round trip away).
            if (!computeNext()) std::this_thread::yield();
        } else if (!computeNext()) {
            // A stop or a failure claimed nothing: no piece wakes this thread.
            if (state->failed.load(std::memory_order_acquire)) break;
            // Nothing left to claim: the piece is being computed elsewhere.
            folded.wait(now, std::memory_order_acquire);
        }
    }
    if (state->failed.load(std::memory_order_acquire)) rethrowFailure();
    return state->figures.data() + representative * kind.bytes;
}

void TableRun::deliver(const PieceStretch& stretch, const std::byte* figures) {
    std::size_t r = table.representativeOfPiece(stretch.first);
    for (std::size_t k = stretch.first; k < stretch.end; ++r, figures += kind.bytes) {
        const std::size_t end = std::min<std::size_t>(table.firstPiece(r + 1), stretch.end);
        fold(r, figures, static_cast<std::uint32_t>(end - k));
        k = end;
    }
}

void TableRun::post(const PieceStretch& stretch) {
    auto local = std::make_unique<LocalStretch>();
    local->pieces = stretch;
    local->firstRepresentative = table.representativeOfPiece(stretch.first);
    const std::size_t last = table.representativeOfPiece(stretch.end - 1);
    const std::size_t touched = last - local->firstRepresentative + 1;
    local->figures.assign(touched * kind.bytes, std::byte{0});
    local->folded.assign(touched, 0);
    {
        const std::lock_guard<std::mutex> hold(state->stretchLock);
        state->stretches.push_back(std::move(local));
    }
    state->stretchPosted.notify_all();
}

bool TableRun::computeOne() {
    LocalStretch* stretch = nullptr;
    {
        const std::lock_guard<std::mutex> hold(state->stretchLock);
        stretch = openStretch();
    }
    if (stretch == nullptr) return false;
    const bool computed = computeFromStretch(*stretch);
    const std::lock_guard<std::mutex> hold(state->stretchLock);
    --stretch->users;
    return computed;
}

bool TableRun::takeFinished(PieceStretch& stretch, std::vector<std::byte>& figures, bool wait) {
    std::unique_lock<std::mutex> hold(state->stretchLock);
    auto finished = [&] {
        if (state->failed.load(std::memory_order_relaxed)) return true;
        if (state->stretches.empty()) return false;
        const LocalStretch& first = *state->stretches.front();
        return first.users == 0 && first.finished.load(std::memory_order_acquire) ==
                                       first.pieces.end - first.pieces.first;
    };
    if (wait) {
        state->stretchPosted.wait(hold, [&] { return state->stretches.empty() || finished(); });
    }
    if (state->failed.load(std::memory_order_acquire)) {
        hold.unlock();
        rethrowFailure();
    }
    if (!finished()) return false;
    stretch = state->stretches.front()->pieces;
    figures = std::move(state->stretches.front()->figures);
    state->stretches.pop_front();
    return true;
}

std::size_t TableRun::posted() const {
    const std::lock_guard<std::mutex> hold(state->stretchLock);
    return state->stretches.size();
}

void TableRun::computeStretch(const PieceStretch& stretch, std::vector<std::byte>& figures) {
    post(stretch);
    while (computeOne()) {
    }
    PieceStretch done;
    takeFinished(done, figures, true);
}

void TableRun::workElsewhere() {
    share.work(*this);
    share.finish(*this);
}

void TableRun::finish() { share.finish(*this); }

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

}  // namespace hopsim
