// The exact search for a single code within the auto bound, for shapes where
// no construction gives one: backtracking column by column that either finds
// a code or proves that none exists.  Every prefix of a code within the bound
// is within it too, so the search that runs out of codes at some column
// proves the bound out of reach for every longer period as well.
#ifndef HOPSIM_SEARCH_ONECODE_H
#define HOPSIM_SEARCH_ONECODE_H

#include <vector>

#include "search.h"
#include "watch.h"

namespace hopsim::search::detail {

struct OneCode {
    enum class Outcome { found, none, timedOut };
    Outcome outcome = Outcome::timedOut;
    // The code found: the least, in lexicographic order, of the codes whose
    // first hop lies in the lower half of the slots.
    std::vector<int> code;
    // With none: the most columns any code within the bound holds.
    int longest = 0;
    long long nodes = 0;
};

// Searches the codes of bounds.period columns and bounds.slots slots whose
// off-peak auto hits stay within bounds.maxAuto, up to the reflection of the
// slots (which keeps every hit count), on `threads` threads until `until`
// or the watch's deadline.  The result is the same on any number of threads.
OneCode searchOneCode(const FamilyBounds& bounds, const Watch& watch, int threads,
                      Clock::time_point until);

}  // namespace hopsim::search::detail

#endif
