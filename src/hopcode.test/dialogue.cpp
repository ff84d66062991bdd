#include "dialogue.h"

#include <iostream>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#ifdef HOPSIM_MPI
#include "cluster.h"
#endif

namespace hopsim {

int readReply() {
#ifdef HOPSIM_MPI
    // Only the console's process reads; the others take what it read.
    if (!cluster::ownsConsole()) return cluster::awaitReply();
    cluster::showConsole();
#endif
    int value = 0;
    if (std::cin >> value) {
#ifdef HOPSIM_MPI
        cluster::relayReply(value);
#endif
#ifdef HOPSIM_FUZZ_CAP
        // The fuzzing build keeps every requested computation small, so that
        // one input runs quickly; a larger reply is refused like any value the
        // program cannot work with.
        if (value > HOPSIM_FUZZ_CAP || value < -HOPSIM_FUZZ_CAP) {
            refuse("this build takes replies from -" + std::to_string(HOPSIM_FUZZ_CAP) + " to " +
                   std::to_string(HOPSIM_FUZZ_CAP) + " only");
        }
#endif
        return value;
    }
    // A failed extraction stores the int range's bound for a value outside
    // it and 0 for no number at all.
    const char* found = "something that is not a number";
    if (value == std::numeric_limits<int>::max() || value == std::numeric_limits<int>::min()) {
        found = "a value outside the int range";
    } else if (std::cin.eof()) {
        found = "the end of input";
    }
#ifdef HOPSIM_MPI
    cluster::relayEnd(refusedValueStatus);
#endif
    refuse(std::string("expected a decimal integer in the int range, found ") + found);
}

int ask(const std::string& prompt, const QuestionForm& form) {
    put(prompt);
    lineBreaks(form.breaksBeforeReply);
    const int reply = readReply();
    if (form.check) form.check(reply);
    lineBreaks(form.breaksAfterReply);
    return reply;
}

ReplyCheck replyFromOneTo(long long last, const char* condition, const char* module,
                          const char* function) {
    return [=](int reply) { check(reply >= 1 && reply <= last, condition, module, function); };
}

namespace {

int reported(const Failure& failure) {
    traceOut().flush();
    std::cout.flush();
#ifdef HOPSIM_MPI
    cluster::showConsole();
#endif
    if (failure.kind() != Failure::Kind::explainedRefusal) {
        std::cerr << "hopsim: " << failure.what() << std::endl;
    }
    return failure.status();
}

int outOfMemory() {
#ifdef HOPSIM_MPI
    // Memory runs out in one process, not in all at once: the others cannot
    // be waited for.
    cluster::abandon("out of memory", refusedValueStatus);
#endif
    return reported(Failure(Failure::Kind::refusal, "", "", "out of memory", refusedValueStatus));
}

}  // namespace

int runOperation(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const Failure& failure) {
        return reported(failure);
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    } catch (const std::length_error&) {
        return outOfMemory();
    }
    return runStatus();
}

}  // namespace hopsim
