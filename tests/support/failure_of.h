// The failure a piece of library code throws, for the tests of refusals and
// violated conditions.
#ifndef HOPSIM_FAILURE_OF_H
#define HOPSIM_FAILURE_OF_H

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "failure.h"

// The Failure that f throws; none (and a test failure) when f returns.
inline std::optional<hopsim::Failure> failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const hopsim::Failure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no failure was thrown";
    return std::nullopt;
}

// f throws a violated condition with this text, module and function, and the
// message the console writes after "hopsim: ".
inline void expectViolated(const std::function<void()>& f, const std::string& condition,
                           const std::string& module, const std::string& function) {
    const std::optional<hopsim::Failure> failure = failureOf(f);
    if (!failure) return;
    EXPECT_EQ(failure->kind(), hopsim::Failure::Kind::violatedCondition);
    EXPECT_EQ(failure->condition(), condition);
    EXPECT_EQ(failure->module(), module);
    EXPECT_EQ(failure->function(), function);
    EXPECT_EQ(std::string(failure->what()),
              module + ": " + function + ": Assertion `" + condition + "' failed.");
}

// f refuses a value (or a size the run cannot hold, or one beyond its type's
// range) with a reason that contains `reason`.
inline void expectRefused(const std::function<void()>& f, const std::string& reason) {
    const std::optional<hopsim::Failure> failure = failureOf(f);
    if (!failure) return;
    EXPECT_TRUE(failure->kind() == hopsim::Failure::Kind::refusal ||
                failure->kind() == hopsim::Failure::Kind::unaffordable ||
                failure->kind() == hopsim::Failure::Kind::beyondRange);
    EXPECT_NE(std::string(failure->what()).find(reason), std::string::npos) << failure->what();
}

// f ends with the Failure of work its caller stopped.
inline void expectStopped(const std::function<void()>& f) {
    const std::optional<hopsim::Failure> failure = failureOf(f);
    if (failure) EXPECT_EQ(failure->kind(), hopsim::Failure::Kind::stopped) << failure->what();
}

#endif
