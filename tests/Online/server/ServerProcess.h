// online-test-server running as a user runs it, for the tests that start it as its own process;
// stopped with SIGTERM at the end. ONLINE_TEST_SERVER names the built program.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace onlinetest {

struct ServerProcess {
    pid_t pid = -1;
    int port = 0;
    int status = -1;

    explicit ServerProcess(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::vector<char*> argv{const_cast<char*>(ONLINE_TEST_SERVER)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            execv(ONLINE_TEST_SERVER, argv.data());
            _exit(127);
        }
        close(fds[1]);
        // The first line, and only it: the server keeps running.
        std::string line;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
        close(fds[0]);
        if (line.rfind("port ", 0) == 0) port = std::stoi(line.substr(5));
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess() { stop(); }

    // Its exit status (-1 when a signal ended it).
    int stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int wstatus = 0;
            waitpid(pid, &wstatus, 0);
            status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
            pid = -1;
        }
        return status;
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port); }
};

}  // namespace onlinetest
