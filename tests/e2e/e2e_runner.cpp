// End-to-end dialogues: each case directory under cases/ holds the replies a
// user types and what the program must answer.  The runner starts the built
// program in a fresh temporary directory, feeds `stdin`, and compares the
// standard output, the exit status, the error stream and every file written.
//
//   program      hopsim or hopsim-static (default hopsim)
//   args         optional: the program's arguments, one a line (default none)
//   stdin        the replies
//   stdout       the expected standard output; pointers are written ADDR, the
//                program's version @VERSION@
//   status       the expected exit status (default 0)
//   stderr       optional: a text the error stream must contain
//   dirs         optional: directories made in the run's directory first
//   files/NAME   the exact content of every file written in the run's directory
//   root/NAME    the exact content of /root/NAME, which the run must write
//   before/NAME  optional: a file an earlier run left in the run's directory
//   root-before/NAME  optional: the file an earlier run left as /root/NAME
//   private-root optional: the run gets a private /root even without root/
//                files, and must leave it empty
//   output       optional: "full" (standard output is /dev/full) or "closed";
//                such a case has no stdout file
//   memory       optional: the run's address-space limit in MB (such a case is
//                skipped in a sanitizer build, whose shadow memory needs more)
//
// A case with root/ files runs the program in a mount namespace of its own
// whose /root is an empty scratch directory, so that no run reads or writes
// the machine's real /root; where no such namespace can be made, the case is
// skipped (and ctest shows it skipped).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path casesDir = HOPSIM_E2E_CASES;
const fs::path programDir = HOPSIM_PROGRAM_DIR;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string firstLine(const fs::path& path, const std::string& fallback) {
    if (!fs::exists(path)) return fallback;
    std::string text = readFile(path);
    const auto end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    return text;
}

std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    if (!fs::is_directory(casesDir)) return names;
    for (const auto& entry : fs::directory_iterator(casesDir)) {
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every pointer the program writes (the hit computation's trace) differs from
// run to run.
std::string withoutAddresses(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i + 2;
        if (text.compare(i, 2, "0x") == 0) {
            while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
        }
        if (end > i + 2 && text.compare(i, 2, "0x") == 0) {
            result += "ADDR";
            i = end;
        } else {
            result += text[i++];
        }
    }
    return result;
}

// Where two texts first differ, as a line number and both lines.
std::string firstDifference(const std::string& expected, const std::string& actual) {
    std::istringstream e(expected), a(actual);
    std::string le, la;
    for (int number = 1;; ++number) {
        const bool moreE = static_cast<bool>(std::getline(e, le));
        const bool moreA = static_cast<bool>(std::getline(a, la));
        if (!moreE && !moreA) return "texts differ only in their final line break";
        if (!moreE || !moreA || le != la) {
            return "first difference at line " + std::to_string(number) + "\n  expected: [" +
                   (moreE ? le : std::string("<end>")) + "]\n  actual:   [" +
                   (moreA ? la : std::string("<end>")) + "]";
        }
    }
}

bool writeText(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

// Puts the calling process in a mount namespace of its own in which /root is
// the directory `root`.  Without the privilege for a mount namespace, a user
// namespace in which the caller is root gives one.
bool enterPrivateRoot(const fs::path& root) {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWNS) != 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        if (!writeText("/proc/self/setgroups", "deny") ||
            !writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return false;
        }
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return mount(root.c_str(), "/root", nullptr, MS_BIND, nullptr) == 0;
}

// Whether this machine lets a run have a private /root: tried once, in a
// child process.
bool privateRootAvailable() {
    static const bool available = [] {
        char probeTemplate[] = "/tmp/hopsim-e2e-root-XXXXXX";
        if (mkdtemp(probeTemplate) == nullptr) return false;
        const pid_t child = fork();
        if (child == 0) _exit(enterPrivateRoot(probeTemplate) ? 0 : 1);
        int raw = 0;
        waitpid(child, &raw, 0);
        rmdir(probeTemplate);
        return WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
    }();
    return available;
}

struct ProgramRun {
    int status = -1;
    int signal = 0;
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs the program on the input in workDir; with a privateRoot, that
// directory is its /root.
ProgramRun runProgram(const fs::path& program, const fs::path& input, const fs::path& workDir,
                      const fs::path& scratch, const fs::path& privateRoot,
                      const std::string& output, long long memoryMegabytes,
                      const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const fs::path outPath = scratch / "stdout";
    const fs::path errPath = scratch / "stderr";
    const pid_t child = fork();
    if (child == 0) {
        if (!privateRoot.empty() && !enterPrivateRoot(privateRoot)) _exit(127);
        const int in = open(input.c_str(), O_RDONLY);
        const int out = output == "full"
                            ? open("/dev/full", O_WRONLY)
                            : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || chdir(workDir.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (output == "closed") close(1);
        if (memoryMegabytes > 0) {
            const rlimit limit{static_cast<rlim_t>(memoryMegabytes) << 20,
                               static_cast<rlim_t>(memoryMegabytes) << 20};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ProgramRun run;
    int raw = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (waitpid(child, &raw, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &raw, 0);
            run.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) run.signal = WTERMSIG(raw);
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

std::set<std::string> relativeFiles(const fs::path& root) {
    std::set<std::string> names;
    if (!fs::is_directory(root)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), root).string());
    }
    return names;
}

class Dialogue : public ::testing::TestWithParam<std::string> {};

TEST_P(Dialogue, AnswersAsSpecified) {
    const fs::path dir = casesDir / GetParam();
    const fs::path program = programDir / firstLine(dir / "program", "hopsim");
    ASSERT_TRUE(fs::exists(program)) << program;
    ASSERT_TRUE(fs::exists(dir / "stdin")) << "case without stdin";
    const std::string output = firstLine(dir / "output", "");
    const long long memory = std::atoll(firstLine(dir / "memory", "0").c_str());
#ifdef HOPSIM_E2E_SANITIZED
    if (memory > 0) GTEST_SKIP() << "a memory limit leaves the sanitizers no room";
#endif
    ASSERT_NE(fs::exists(dir / "stdout"), !output.empty())
        << "a case has a stdout file exactly when its output is not redirected";

    const std::set<std::string> rootFiles = relativeFiles(dir / "root");
    const bool ownRoot = !rootFiles.empty() || fs::exists(dir / "private-root");
    if (ownRoot && !privateRootAvailable()) {
        GTEST_SKIP() << "writes under /root, and this machine gives a run no private /root";
    }

    char scratchTemplate[] = "/tmp/hopsim-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(scratchTemplate), nullptr);
    const fs::path scratch = scratchTemplate;
    const fs::path work = scratch / "cwd";
    fs::create_directory(work);
    if (fs::exists(dir / "dirs")) {
        std::istringstream names(readFile(dir / "dirs"));
        for (std::string name; std::getline(names, name);) {
            if (name.empty()) continue;
            fs::create_directories(work / name);
        }
    }

    fs::path privateRoot;
    if (ownRoot) {
        privateRoot = scratch / "root";
        fs::create_directory(privateRoot);
    }
    for (const auto& name : relativeFiles(dir / "before")) {
        fs::create_directories((work / name).parent_path());
        fs::copy_file(dir / "before" / name, work / name);
    }
    for (const auto& name : relativeFiles(dir / "root-before")) {
        ASSERT_FALSE(privateRoot.empty()) << "a case with root-before/ files has root/ files";
        fs::copy_file(dir / "root-before" / name, privateRoot / name);
    }
    std::vector<std::string> arguments;
    if (fs::exists(dir / "args")) {
        std::istringstream lines(readFile(dir / "args"));
        for (std::string argument; std::getline(lines, argument);) arguments.push_back(argument);
    }
    const ProgramRun run =
        runProgram(program, dir / "stdin", work, scratch, privateRoot, output, memory, arguments);
    if (ownRoot) {
        EXPECT_EQ(relativeFiles(privateRoot), rootFiles) << "the run wrote other files in /root";
    }
    for (const auto& name : rootFiles) {
        const fs::path written = privateRoot / name;
        EXPECT_TRUE(fs::exists(written)) << "/root/" << name << " was not written";
        const std::string expected = readFile(dir / "root" / name);
        const std::string actual = readFile(written);
        EXPECT_EQ(expected, actual)
            << "/root/" << name << ": " << firstDifference(expected, actual);
    }

    EXPECT_FALSE(run.timedOut) << "the run did not end within five minutes";
    EXPECT_EQ(run.signal, 0) << "the run ended with a signal";
    const int expectedStatus = std::atoi(firstLine(dir / "status", "0").c_str());
    EXPECT_EQ(run.status, expectedStatus) << "stderr: " << run.err;

    if (output.empty()) {
        std::string expectedOut = readFile(dir / "stdout");
        const std::string versionMark = "@VERSION@";
        for (std::size_t at; (at = expectedOut.find(versionMark)) != std::string::npos;) {
            expectedOut.replace(at, versionMark.size(), HOPSIM_VERSION);
        }
        const std::string actualOut = withoutAddresses(run.out);
        EXPECT_TRUE(expectedOut == actualOut) << firstDifference(expectedOut, actualOut);
    }

    if (fs::exists(dir / "stderr")) {
        const std::string wanted = firstLine(dir / "stderr", "");
        EXPECT_NE(run.err.find(wanted), std::string::npos)
            << "stderr lacks [" << wanted << "]; it was: " << run.err;
    }

    const std::set<std::string> expectedFiles = relativeFiles(dir / "files");
    const std::set<std::string> writtenFiles = relativeFiles(work);
    EXPECT_EQ(expectedFiles, writtenFiles) << "the run wrote other files than expected";
    for (const auto& name : expectedFiles) {
        if (!writtenFiles.count(name)) continue;
        const std::string expected = readFile(dir / "files" / name);
        const std::string actual = readFile(work / name);
        EXPECT_TRUE(expected == actual) << name << ": " << firstDifference(expected, actual);
    }

    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}

// gtest names allow only letters, digits and '_'; case directories use '-'.
std::string caseTestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, Dialogue, ::testing::ValuesIn(caseNames()), caseTestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Dialogue);

// ---------------------------------------------------------------- interrupted runs

// The temporary files beside access_point.m in a run's /root.
std::vector<fs::path> accessPointTemporaries(const fs::path& root) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(root)) {
        if (entry.path().filename().string().rfind("access_point.m.tmp-", 0) == 0) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// How a run that is writing its script file is stopped: by a signal, or by
// the end of its input, which refuses the reply the run waits for.
struct Interruption {
    const char* name;
    int signal;  // 0: the input ends
};

class InterruptedRun : public ::testing::TestWithParam<Interruption> {};

// The access point's channel opens its file before it asks for the number of
// interferers: a run stopped at that question leaves the earlier file as it
// was and no temporary file.
TEST_P(InterruptedRun, LeavesTheEarlierFileAndNoTemporary) {
    if (!privateRootAvailable()) {
        GTEST_SKIP() << "writes under /root, and this machine gives a run no private /root";
    }
    const Interruption& how = GetParam();
    char rootTemplate[] = "/tmp/hopsim-e2e-root-XXXXXX";
    ASSERT_NE(mkdtemp(rootTemplate), nullptr);
    const fs::path root = rootTemplate;
    const fs::path file = root / "access_point.m";
    const std::string earlier = "% the channel of an earlier run\n";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << earlier;
    }

    int input[2];
    int output[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(input[0], 0);
        dup2(output[1], 1);
        close(input[1]);
        close(output[0]);
        if (!enterPrivateRoot(root) || chdir("/tmp") != 0) _exit(127);
        // The signals that dump a core leave none behind either.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        const fs::path program = programDir / "hopsim";
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    const std::string replies = "8\n1\n1\n4\n1\n1\n1\n";
    ASSERT_EQ(write(input[1], replies.data(), replies.size()),
              static_cast<ssize_t>(replies.size()));

    // Reads until the run waits for the number of interferers.
    const std::string question = "How many interferers do you want to apply? ";
    std::string seen;
    char buffer[4096];
    while (seen.find(question) == std::string::npos) {
        const ssize_t got = read(output[0], buffer, sizeof buffer);
        if (got <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_NE(seen.find(question), std::string::npos) << seen;
    EXPECT_EQ(accessPointTemporaries(root).size(), 1u) << "the file is written beside its name";

    if (how.signal != 0) kill(child, how.signal);
    close(input[1]);
    while (read(output[0], buffer, sizeof buffer) > 0) {
    }
    close(output[0]);
    int raw = 0;
    waitpid(child, &raw, 0);
    if (how.signal != 0) {
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == how.signal)
            << "the run ends as the signal ends it";
    } else {
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 2) << "the reply is refused";
    }
    EXPECT_TRUE(accessPointTemporaries(root).empty()) << "the temporary file is removed";
    EXPECT_EQ(readFile(file), earlier) << "the earlier file is left as it was";
    fs::remove_all(root);
}

// Every signal that ends a run and may be caught, and the end of input.
INSTANTIATE_TEST_SUITE_P(
    Stops, InterruptedRun,
    ::testing::Values(Interruption{"Interrupt", SIGINT}, Interruption{"Terminate", SIGTERM},
                      Interruption{"BrokenPipe", SIGPIPE}, Interruption{"Quit", SIGQUIT},
                      Interruption{"User1", SIGUSR1}, Interruption{"User2", SIGUSR2},
                      Interruption{"Alarm", SIGALRM}, Interruption{"VirtualAlarm", SIGVTALRM},
                      Interruption{"Profiling", SIGPROF}, Interruption{"CpuLimit", SIGXCPU},
                      Interruption{"Poll", SIGIO}, Interruption{"Power", SIGPWR},
                      Interruption{"Abort", SIGABRT}, Interruption{"StackFault", SIGSTKFLT},
                      Interruption{"FirstRealTime", SIGRTMIN},
                      Interruption{"LastRealTime", SIGRTMAX}, Interruption{"EndOfInput", 0}),
    [](const ::testing::TestParamInfo<Interruption>& info) {
        return std::string(info.param.name);
    });

// ---------------------------------------------------------------- file-size limit

// Reads a descriptor to its end.
std::string readAll(int descriptor) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(descriptor, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// A script file that grows past the file-size limit is a write that fails:
// the run says which file it lost and ends with status 3, not with SIGXFSZ,
// and leaves neither the file nor its temporary.  The console goes to a pipe,
// which the limit does not touch, and stays that of the case without a limit.
TEST(FileSizeLimit, LosesTheFileWithAMessage) {
    const fs::path dir = casesDir / "auto-hit-hcc-period-4";
    char scratchTemplate[] = "/tmp/hopsim-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(scratchTemplate), nullptr);
    const fs::path work = scratchTemplate;
    int output[2];
    int errors[2];
    ASSERT_EQ(pipe(output), 0);
    ASSERT_EQ(pipe(errors), 0);
    const pid_t child = fork();
    if (child == 0) {
        const int in = open((dir / "stdin").c_str(), O_RDONLY);
        if (in < 0 || chdir(work.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(output[1], 1);
        dup2(errors[1], 2);
        close(output[0]);
        close(errors[0]);
        const rlimit small{300, 300};
        if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(127);
        const fs::path program = programDir / "hopsim";
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(output[1]);
    close(errors[1]);
    std::string out;
    std::thread reader([&] { out = readAll(output[0]); });
    const std::string err = readAll(errors[0]);
    reader.join();
    close(output[0]);
    close(errors[0]);
    int raw = 0;
    waitpid(child, &raw, 0);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 3)
        << "ended by signal " << (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0) << "; stderr: " << err;
    EXPECT_NE(err.find("hopsim: could not write ./test.m: "), std::string::npos) << err;
    const std::string expected = readFile(dir / "stdout");
    const std::string actual = withoutAddresses(out);
    EXPECT_TRUE(expected == actual) << firstDifference(expected, actual);
    EXPECT_TRUE(relativeFiles(work).empty()) << "the lost file left something behind";
    fs::remove_all(work);
}

}  // namespace
