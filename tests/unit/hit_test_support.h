// Fixtures of the hit tests: codes with any hop values, captured output and
// runs of code as the console runs an operation.
#ifndef HOPSIM_HIT_TEST_SUPPORT_H
#define HOPSIM_HIT_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dialogue.h"
#include "exitstatus.h"
#include "hopcode.h"
#include "trace_capture.h"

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

struct ConsoleRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs f as the console runs an operation and returns the exit status the
// run would end with, the trace and the error stream.
inline ConsoleRun consoleRunOf(const std::function<void()>& f) {
    ConsoleRun run;
    std::ostringstream err;
    std::streambuf* const savedErr = std::cerr.rdbuf(err.rdbuf());
    run.out = traceOf([&] { run.status = hopsim::runOperation(f); });
    std::cerr.rdbuf(savedErr);
    run.err = err.str();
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
        std::filesystem::remove_all(directory);
    }
    std::string directory;
    char* previous = nullptr;
};

#endif
