// Runs a built program as a user would (no shell), its standard output and
// error caught in files, for the tests and benchmarks that drive programs.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testprog {

// A fresh folder under /tmp for one test's files, removed with everything in
// it when the test ends.
struct ScratchFolder {
    explicit ScratchFolder(const std::string& prefix) {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder " + pattern);
        path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::filesystem::path path;
};

struct ProgramRun {
    int status = -1;
    std::string out, err;
    long peak_kb = 0;  // the program's peak resident memory
    // The processor time the program took (user and system), with that of
    // the children it waited for.
    double cpu_seconds = 0;
};

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Bounds a run puts on the program (0: none). A program past its processor
// seconds ends by SIGXCPU (status 152), so a test of work that must be
// refused at once ends on a build that does the work anyway.
struct ProgramLimits {
    long cpu_seconds = 0;
    // The most descriptors the program may have open at once.
    long open_files = 0;
};

// Standard output and error go to stdout.txt and stderr.txt under dir; a
// program ended by a signal answers 128 + the signal.
inline ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                              const std::filesystem::path& dir, const ProgramLimits& limits = {}) {
    const std::filesystem::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
        if (limits.cpu_seconds > 0) {
            // The hard limit a little later: SIGKILL should SIGXCPU be caught.
            const rlimit cpu{rlim_t(limits.cpu_seconds), rlim_t(limits.cpu_seconds + 10)};
            if (setrlimit(RLIMIT_CPU, &cpu) != 0) _exit(126);
        }
        if (limits.open_files > 0) {
            const rlimit files{rlim_t(limits.open_files), rlim_t(limits.open_files)};
            if (setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(126);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ProgramRun r;
    int wstatus = 0;
    rusage usage{};
    if (child > 0 && wait4(child, &wstatus, 0, &usage) == child) {
        r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        r.peak_kb = usage.ru_maxrss;
        r.cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

}  // namespace testprog
