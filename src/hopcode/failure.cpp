/*
 * Builds the Failure exceptions and throws them. Each throwing function fixes one kind and hands
 * its text to the constructor, which composes the message that what() returns; the refusals that
 * name no module or function pass empty strings for both.
 */
#include "failure.h"

#include <utility>

namespace hopsim {

namespace {

std::string messageOf(Failure::Kind kind, const std::string& module, const std::string& function,
                      const std::string& condition) {
    // An explained refusal carries a module and a function too, yet its message stays the bare
    // reason.
    if (kind != Failure::Kind::violatedCondition) return condition;
    return module + ": " + function + ": Assertion `" + condition + "' failed.";
}

}  // namespace

// message_ is composed from the members, because the parameters have been moved from by then; it
// therefore has to be declared after the other fields.
Failure::Failure(Kind kind, std::string module, std::string function, std::string condition)
    : kind_(kind), module_(std::move(module)), function_(std::move(function)),
      condition_(std::move(condition)), message_(messageOf(kind_, module_, function_, condition_)) {
}

void violatedCondition(const char* condition, const char* module, const char* function) {
    throw Failure(Failure::Kind::violatedCondition, module, function, condition);
}

void refuse(const std::string& reason) { throw Failure(Failure::Kind::refusal, "", "", reason); }

void refuseUnaffordable(const std::string& reason) {
    throw Failure(Failure::Kind::unaffordable, "", "", reason);
}

void refuseBeyondRange(const std::string& reason) {
    throw Failure(Failure::Kind::beyondRange, "", "", reason);
}

void stopWork(const std::string& reason) { throw Failure(Failure::Kind::stopped, "", "", reason); }

void refuseUnreadable(const std::string& reason) {
    throw Failure(Failure::Kind::unreadableFile, "", "", reason);
}

void refuseExplained(const std::string& reason, const char* module, const char* function) {
    throw Failure(Failure::Kind::explainedRefusal, module, function, reason);
}

}  // namespace hopsim
