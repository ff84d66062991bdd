/*
 * Lends callers one process-wide default share.
 */
#include "pieceshare.h"

namespace hopsim {

PieceShare& everythingHere() {
    // Holds no data, so several tables can use it.
    static PieceShare share;
    return share;
}

}  // namespace hopsim
