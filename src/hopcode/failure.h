// How the library reports what it cannot do: a violated condition or a refused
// value is thrown as a Failure that says what failed and of which kind, and
// the program that called the library decides, by the kind, what the user
// sees and how the process ends.  The library never ends the process.
#ifndef HOPSIM_FAILURE_H
#define HOPSIM_FAILURE_H

#include <exception>
#include <string>

namespace hopsim {

class Failure : public std::exception {
public:
    enum class Kind {
        // A condition on a value does not hold (a row outside the code, ...).
        violatedCondition,
        // A wrong value: one the program cannot work with (a reply that is
        // no int, a hop value outside the code, ...).
        refusal,
        // A refusal that wrote its own explanation on the trace sink (a period
        // without a full code, a table that is not copied).
        explainedRefusal,
        // A refusal of a size the run cannot hold, before it is allocated:
        // to the console a refusal like any other, to a caller that maps
        // failures (Python) exhausted memory.
        unaffordable,
        // A size or a count beyond the range of the type that holds it (more
        // columns or chips than an int holds).
        beyondRange,
        // Work its caller asked to stop, ended before its result.
        stopped,
        // A file that cannot be read as what it should be.
        unreadableFile,
    };

    Failure(Kind kind, std::string module, std::string function, std::string condition);

    Kind kind() const { return kind_; }
    // The module and the function that found the failure ("" for a refusal
    // that names neither).
    const std::string& module() const { return module_; }
    const std::string& function() const { return function_; }
    // The violated condition's text, or the refusal's reason.
    const std::string& condition() const { return condition_; }
    // What failed, in one line: the condition with its module and function,
    // or the refusal's reason.
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Kind kind_;
    std::string module_;
    std::string function_;
    std::string condition_;
    std::string message_;
};

// Throws the Failure of a violated condition, named by its text, its module
// and its function.
[[noreturn]] void violatedCondition(const char* condition, const char* module,
                                    const char* function);

// Never compiled out: the checks guard every index a caller hands in.
inline void check(bool holds, const char* condition, const char* module, const char* function) {
    if (!holds) violatedCondition(condition, module, function);
}

// Throws the Failure of a value the program cannot work with.
[[noreturn]] void refuse(const std::string& reason);

// Throws the Failure of a size the run cannot hold.
[[noreturn]] void refuseUnaffordable(const std::string& reason);

// Throws the Failure of a size or a count beyond its type's range.
[[noreturn]] void refuseBeyondRange(const std::string& reason);

// Throws the Failure of work stopped by its caller.
[[noreturn]] void stopWork(const std::string& reason);

// Throws the Failure of a file that cannot be read as what it should be.
[[noreturn]] void refuseUnreadable(const std::string& reason);

// Throws the Failure of a refusal whose explanation the caller has written on
// the trace sink already.
[[noreturn]] void refuseExplained(const std::string& reason, const char* module,
                                  const char* function);

}  // namespace hopsim

#endif
