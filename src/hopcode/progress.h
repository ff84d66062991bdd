// How long work in the modules tells its caller how far it is: done of total
// steps.  The modules never decide whether or where this is shown.
#ifndef HOPSIM_PROGRESS_H
#define HOPSIM_PROGRESS_H

#include <functional>

namespace hopsim {

// Called often; each module says from which thread and what becomes of an
// exception it throws (the link and the search call it from one thread at a
// time and hand its exception to their caller); an empty report is never
// called.
using ProgressReport = std::function<void(long long done, long long total)>;

}  // namespace hopsim

#endif
