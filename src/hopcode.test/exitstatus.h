// The exit statuses of the console programs.
#ifndef HOPSIM_EXITSTATUS_H
#define HOPSIM_EXITSTATUS_H

#include "failure.h"

namespace hopsim {

// A command line the program does not take.
inline constexpr int usageStatus = 2;

}  // namespace hopsim

#endif
