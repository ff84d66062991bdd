#include "consoleoutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <new>
#include <streambuf>

namespace hopsim {

namespace {

// Writes what it holds to descriptor 1 at every sync and when full.  After a
// failed write it keeps the reason and drops the rest, so the stream turns
// bad and stays so.
class CheckedOutput : public std::streambuf {
public:
    explicit CheckedOutput(int error) : error(error) { setp(space, space + sizeof space); }

    int firstError() const { return error; }

    // The output is lost from now on, for error, unless it was already.
    void lose(int reason) {
        if (error == 0) error = reason;
    }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return drain() ? 0 : -1; }

private:
    bool drain() {
        const char* next = pbase();
        const char* const end = pptr();
        while (error == 0 && next < end) {
            const ssize_t written =
                write(STDOUT_FILENO, next, static_cast<std::size_t>(end - next));
            if (written > 0) {
                next += written;
            } else if (written < 0 && errno == EINTR) {
                continue;
            } else {
                error = written < 0 ? errno : EIO;
            }
        }
        setp(space, space + sizeof space);
        return error == 0;
    }

    int error;
    char space[1 << 16];
};

CheckedOutput* console = nullptr;

// A closed standard descriptor gets /dev/null; true when it was closed.
bool reopenIfClosed(int descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) return false;
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != descriptor) {
        dup2(opened, descriptor);
        close(opened);
    }
    return true;
}

}  // namespace

void takeConsoleOutput() {
    reopenIfClosed(STDIN_FILENO);
    const bool outputClosed = reopenIfClosed(STDOUT_FILENO);
    reopenIfClosed(STDERR_FILENO);
    // Never destroyed: the stream library flushes std::cout at the very end
    // of the run, after every other static object is gone.
    console = new CheckedOutput(outputClosed ? EBADF : 0);
    std::cout.rdbuf(console);
}

void loseConsoleOutput(int error) {
    if (console != nullptr) console->lose(error);
}

int consoleOutputError() {
    std::cout.flush();
    return console != nullptr ? console->firstError() : 0;
}

}  // namespace hopsim
