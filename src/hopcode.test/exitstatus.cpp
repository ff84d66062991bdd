/*
 * Turns a library failure into the exit status of the run and the line for the error stream.
 * Neither switch has a default label, so a kind that is not listed drops to the last return:
 * status 2 and the bare condition text.
 */
#include "exitstatus.h"

namespace hopsim {

int exitStatusOf(const Failure& failure) {
    switch (failure.kind()) {
    case Failure::Kind::violatedCondition:
        return violatedConditionStatus;
    case Failure::Kind::explainedRefusal:
        return explainedRefusalStatus;
    case Failure::Kind::refusal:
    case Failure::Kind::unaffordable:
    case Failure::Kind::beyondRange:
    case Failure::Kind::stopped:
    case Failure::Kind::unreadableFile:
        break;
    }
    return refusedValueStatus;
}

std::string messageOf(const Failure& failure) {
    switch (failure.kind()) {
    case Failure::Kind::violatedCondition:
        // Gives, for example, module: function: Assertion `hops>0' failed.
        return failure.module() + ": " + failure.function() + ": Assertion `" +
               failure.condition() + "' failed.";
    case Failure::Kind::explainedRefusal:
        return "";
    case Failure::Kind::refusal:
    case Failure::Kind::unaffordable:
    case Failure::Kind::beyondRange:
    case Failure::Kind::stopped:
    case Failure::Kind::unreadableFile:
        break;
    }
    return failure.condition();
}

}  // namespace hopsim
