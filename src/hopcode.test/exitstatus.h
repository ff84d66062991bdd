// The exit statuses of the console programs, and the status and message a
// failure of the library ends a run with.
#ifndef HOPSIM_EXITSTATUS_H
#define HOPSIM_EXITSTATUS_H

#include <string>

#include "failure.h"

namespace hopsim {

inline constexpr int completedStatus = 0;
// A refusal whose explanation is already on the console adds nothing on the
// error stream.
inline constexpr int explainedRefusalStatus = 1;
inline constexpr int violatedConditionStatus = 2;
inline constexpr int refusedValueStatus = 2;
// A command line the program does not take.
inline constexpr int usageStatus = 2;
// A run that completed but lost a script file or its console output.
inline constexpr int lostFileStatus = 3;

// The status a run stopped by failure ends with.
int exitStatusOf(const Failure& failure);

// The line the console writes on the error stream for failure, without the
// "hopsim: " before it and the line break after it; "" for a refusal that
// explained itself.
std::string messageOf(const Failure& failure);

// A run ended by what another process of the job met (the end of the
// console's input), with the status that process's run ends with.
struct RunEnd {
    int status;
};

}  // namespace hopsim

#endif
