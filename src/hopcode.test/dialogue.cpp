#include "dialogue.h"

#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "consoleoutput.h"
#include "exitstatus.h"
#include "runcare.h"

namespace hopsim {

namespace {

// The blanks that separate replies: those the stream's own number extraction
// skips (so CR of a CRLF line end is one).
bool isBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

ReplyReading readReplyToken(std::istream& in, int& value) {
    // The prompt is on the screen before the program waits for its reply.
    if (std::ostream* const tied = in.tie()) tied->flush();
    std::streambuf* const source = in.rdbuf();
    using Traits = std::char_traits<char>;
    int c = source->sgetc();
    while (c != Traits::eof() && isBlank(c)) c = source->snextc();
    if (c == Traits::eof()) {
        in.setstate(std::ios::eofbit | std::ios::failbit);
        return ReplyReading::endOfInput;
    }
    // The whole token is taken, so that nothing glued to the digits is left
    // for the next question; the magnitude saturates just past the int
    // range, however many digits follow.
    constexpr long long beyond = static_cast<long long>(std::numeric_limits<int>::max()) + 2;
    bool negative = false;
    bool digits = false;
    bool other = false;
    long long magnitude = 0;
    bool first = true;
    for (; c != Traits::eof() && !isBlank(c); c = source->snextc(), first = false) {
        if (first && (c == '+' || c == '-')) {
            negative = c == '-';
        } else if (c >= '0' && c <= '9') {
            digits = true;
            magnitude = magnitude * 10 + (c - '0');
            if (magnitude > beyond) magnitude = beyond;
        } else {
            other = true;
        }
    }
    if (c == Traits::eof()) in.setstate(std::ios::eofbit);
    if (other || !digits) return ReplyReading::notANumber;
    const long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<int>::max() ||
        signedValue < std::numeric_limits<int>::min()) {
        return ReplyReading::outOfRange;
    }
    value = static_cast<int>(signedValue);
    return ReplyReading::number;
}

namespace {

// A plain run reads its replies from standard input, and its console output
// reaches the reader as soon as it is flushed.
class StandardInput final : public ReplySource {
public:
    ReplyReading read(int& value) override { return readReplyToken(std::cin, value); }
};

class PlainConsole final : public ConsoleSink {};

StandardInput standardInput;
PlainConsole plainConsole;
ReplySource* replies = &standardInput;
ConsoleSink* console = &plainConsole;
void (*replyObserver)(int reply) = nullptr;

}  // namespace

void observeReplies(void (*observer)(int reply)) { replyObserver = observer; }

void setReplySource(ReplySource& source) { replies = &source; }

void setConsoleSink(ConsoleSink& sink) { console = &sink; }

int readReply() {
    int value = 0;
    const ReplyReading reading = replies->read(value);
    if (reading == ReplyReading::number) {
        if (replyObserver != nullptr) replyObserver(value);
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
    const char* found = "something that is not a number";
    if (reading == ReplyReading::outOfRange) {
        found = "a value outside the int range";
    } else if (reading == ReplyReading::endOfInput) {
        found = "the end of input";
    }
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
    console->show();
    const std::string message = messageOf(failure);
    if (!message.empty()) std::cerr << "hopsim: " << message << std::endl;
    return exitStatusOf(failure);
}

int outOfMemory() {
    console->memoryRanOut();
    return reported(Failure(Failure::Kind::refusal, "", "", "out of memory"));
}

}  // namespace

int runOperation(const std::function<void()>& operation) {
    int status = completedStatus;
    try {
        operation();
        status = runStatus();
    } catch (const Failure& failure) {
        status = reported(failure);
    } catch (const RunEnd& end) {
        status = end.status;
    } catch (const std::bad_alloc&) {
        status = outOfMemory();
    } catch (const std::length_error&) {
        status = outOfMemory();
    } catch (const std::system_error& failure) {
        // A thread that cannot start: the process has no room left for it.
        if (failure.code() != std::errc::resource_unavailable_try_again) throw;
        status = outOfMemory();
    }
    return withConsoleOutputChecked(status);
}

int withConsoleOutputChecked(int status) {
    // Console output that could not be written is lost like a script file:
    // said on the error stream, and a completed run ends with that status.
    console->show();
    if (const int error = consoleOutputError()) {
        std::cerr << "hopsim: could not write the console output: " << std::strerror(error)
                  << std::endl;
        if (status == completedStatus) status = lostFileStatus;
    }
    return status;
}

}  // namespace hopsim
