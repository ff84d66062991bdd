// How long work in the modules tells its caller how far it is: done of total
// steps.  The modules never decide whether or where this is shown.
#ifndef HOPSIM_PROGRESS_H
#define HOPSIM_PROGRESS_H

#include <functional>

namespace hopsim {

// May be called from any thread, and often, and must not throw (it may run
// on a thread of a parallel loop); an empty report is never called.
using ProgressReport = std::function<void(long long done, long long total)>;

}  // namespace hopsim

#endif
