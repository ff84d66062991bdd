// Fixtures of the hit tests: codes with any hop values, captured output and
// runs of code that ends the program.
#ifndef HOPSIM_HIT_TEST_SUPPORT_H
#define HOPSIM_HIT_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "hopcode.h"

// A code whose hop values, family and family index are set directly, so that
// a test can hold values no family constructor writes (below -1, nh or more).
class TestCode : public HopCode {
public:
    TestCode(int np, int nh, const std::vector<int>& hops, int family = 0, int index = 0)
        : HopCode(np, nh) {
        for (int c = 0; c < np && c < static_cast<int>(hops.size()); ++c) hopValues[c] = hops[c];
        this->family = family;
        familyIndex = index;
    }
};

// Everything f writes on standard output.
inline std::string stdoutOf(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

struct ChildRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, got);
    return text;
}

// Runs f in a child process (only for code that starts no thread) and
// returns its exit status and both streams; a child that returns exits 0.
inline ChildRun runInChild(const std::function<void()>& f) {
    std::fflush(nullptr);
    std::cout.flush();
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        f();
        std::cout.flush();
        std::_Exit(0);
    }
    close(out[1]);
    close(err[1]);
    ChildRun run;
    run.out = readAll(out[0]);
    run.err = readAll(err[0]);
    close(out[0]);
    close(err[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return run;
}

inline std::string fileText(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The line of text that starts with prefix, or "" when there is none.
inline std::string lineStarting(const std::string& text, const std::string& prefix) {
    for (const std::string& l : linesOf(text)) {
        if (l.rfind(prefix, 0) == 0) return l;
    }
    return "";
}

// A double as the console writes it.
inline std::string written(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Runs the test body in a fresh directory of its own and returns there.
class InTemporaryDirectory : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/hopsim-hits-XXXXXX";
        directory = mkdtemp(pattern);
        previous = getcwd(nullptr, 0);
        ASSERT_EQ(chdir(directory.c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(previous), 0);
        std::free(previous);
        std::system(("rm -rf " + directory).c_str());
    }
    std::string directory;
    char* previous = nullptr;
};

#endif
