// A program of one's own over the library: it runs the Costas search, the
// family search, the link's simulation and exact rate, a hit table, both
// sweeps and the access point's undesired-hit table, and none of them may write a byte on standard
// output or the error stream.  Both are caught in files of their own while the library works; the
// program then reports on the restored streams and checks the results in a cheap way (known counts,
// bounds, one figure against another).
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "exactber.h"
#include "hittables.h"
#include "hopcode.h"
#include "link.h"
#include "search.h"
#include "undesiredhits.h"

namespace {

// Sends one of the process's streams into a file of its own until released.
class Caught {
public:
    explicit Caught(int fd) : fd(fd), file(std::tmpfile()), saved(dup(fd)) {
        if (file == nullptr || saved < 0 || dup2(fileno(file), fd) < 0) std::abort();
    }
    Caught(const Caught&) = delete;
    Caught& operator=(const Caught&) = delete;
    ~Caught() {
        release();
        std::fclose(file);
    }
    // Restores the stream and returns what was written meanwhile.
    std::string release() {
        if (saved >= 0) {
            dup2(saved, fd);
            close(saved);
            saved = -1;
        }
        std::string text;
        std::rewind(file);
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
            text.push_back(static_cast<char>(c));
        return text;
    }

private:
    int fd;
    std::FILE* file;
    int saved;
};

struct Results {
    std::size_t costas6 = 0;
    hopsim::search::FamilyResult family;
    hopsim::search::FamilyHits familyHits;
    hopsim::link::LinkCount simulated;
    double exact = 0.0;
    double exactError = 0.0;
    double gaussian = 0.0;
    std::vector<hopsim::PairFigures> table;
    hopsim::FigureSums tableSums;
    std::vector<HitStatParameter> hopsRecords;
    std::vector<HitStatParameter> multiplicityRecords;
    std::vector<float> undesired;
};

void runTheLibrary(Results& r) {
    r.costas6 = hopsim::search::costasArrays(6).count();

    hopsim::search::FamilyOptions options;
    options.seed = 7;
    options.control.threads = 2;
    r.family = hopsim::search::searchFamily(
        {.period = 6, .slots = 7, .count = 3, .maxCross = 2, .maxAuto = 1}, options);
    r.familyHits = hopsim::search::hitsOfFamily(r.family.codes, 7);

    // One user alone: no interference, the noise decides every error.
    const std::vector<hopsim::link::LinkCode> codes = {{{0, 3, 1, 4}, 5}};
    const hopsim::link::LinkSettings settings;
    r.simulated =
        hopsim::link::simulateLink(codes, 4.0, 20000, settings, 11, hopsim::Control{}.onThreads(2));
    const hopsim::link::ExactRate exact =
        hopsim::link::exactRates(codes, {4.0}, settings, 1e-6, hopsim::Control{}.onThreads(2))
            .at(0)
            .at(0);
    r.exact = exact.ber;
    r.exactError = exact.absError;
    r.gaussian = hopsim::link::gaussianBer(1, 4.0, settings.modulation, settings.pulsesPerBit,
                                           5 * settings.chipTime, settings.ppmShift);

    // The caller's own codes, built untraced: it asks for no trace lines.
    const HyperHopCode a(4, 1, hopsim::HyperbolicIndex::checked, hopsim::Trace::off);
    const HyperHopCode b(4, 2, hopsim::HyperbolicIndex::checked, hopsim::Trace::off);
    const std::vector<const HopCode*> list = {&a, &b};
    r.tableSums = hopsim::hitTable(list, list, [&r](int, int, const hopsim::PairFigures& figures) {
        r.table.push_back(figures);
    });

    r.hopsRecords = hopsim::hopsSweep(5, 17);
    r.multiplicityRecords = hopsim::multiplicitySweep(10, 3);
    r.undesired = hopsim::undesiredHitTable(10, 2);
}

int failures = 0;

void check(bool holds, const std::string& what) {
    if (!holds) {
        std::cerr << "wrong: " << what << '\n';
        ++failures;
    }
}

}  // namespace

int main() {
    Results r;
    std::string out;
    std::string err;
    {
        Caught caughtOut(STDOUT_FILENO);
        Caught caughtErr(STDERR_FILENO);
        try {
            runTheLibrary(r);
        } catch (const std::exception& failure) {
            std::cout.flush();
            out = caughtOut.release();
            err = caughtErr.release();
            std::cerr << "the library failed: " << failure.what() << '\n';
            return 1;
        }
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        out = caughtOut.release();
        err = caughtErr.release();
    }
    check(out.empty(), "standard output got:\n" + out);
    check(err.empty(), "the error stream got:\n" + err);

    check(r.costas6 == 116, "Costas arrays of order 6: " + std::to_string(r.costas6));
    check(r.family.outcome == hopsim::search::FamilyResult::Outcome::found &&
              r.family.codes.size() == 3 && r.familyHits.maxCross <= 2 && r.familyHits.maxAuto <= 1,
          "the family of 3 codes under the bounds");

    // The exact rate of one user is the Gaussian tail; the simulation's
    // interval holds it (one seed: the same count on any number of threads).
    check(std::fabs(r.exact - r.gaussian) <= r.exactError + 1e-9 * r.gaussian,
          "exact rate " + std::to_string(r.exact) + " against " + std::to_string(r.gaussian));
    const hopsim::link::RateInterval interval =
        hopsim::link::wilsonInterval(r.simulated.errors, r.simulated.bits);
    check(r.simulated.bits == 20000 && interval.low <= r.exact && r.exact <= interval.high,
          "simulated " + std::to_string(r.simulated.errors) + " errors in " +
              std::to_string(r.simulated.bits) + " bits");

    // Two hyperbolic congruence codes of period 4: each meets itself in its 4
    // pulses at the zero shift, the two meet at most twice.
    check(r.table.size() == 4 && r.tableSums.pairs == 4, "the table's 4 pairs");
    if (r.table.size() == 4) {
        check(r.table[0].maximum == 4 && r.table[3].maximum == 4, "the auto hits' maxima");
        check(r.table[1].maximum <= 2 && r.table[2].maximum <= 2, "the cross hits' maxima");
    }

    // Primes p = 3m + 2 from 5 to 17: 5, 11 and 17.
    std::vector<int> primes;
    for (const HitStatParameter& record : r.hopsRecords) primes.push_back(record.tellParameter());
    check(primes == std::vector<int>({5, 11, 17}), "the primes the hops sweep visits");
    check(r.multiplicityRecords.size() == 3 && r.multiplicityRecords[0].tellParameter() == 1,
          "the multiplicities 1 to 3");
    for (const HitStatParameter& record : r.multiplicityRecords) {
        check(record.tellMaxAverage() >= 1.0, "a multiplicity's maximum average");
    }
    // The access point's table of the 5 extended codes of period 10 and
    // multiplicity 2: their chip sequences' correlation peaks, positive.
    check(r.undesired.size() == 25, "the undesired-hit table's 5 x 5 entries");
    for (const float entry : r.undesired) check(entry > 0.0f, "an undesired-hit entry");
    if (failures == 0) std::cout << "the library ran silently and gave the known results\n";
    return failures == 0 ? 0 : 1;
}
