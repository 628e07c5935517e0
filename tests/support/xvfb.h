// An X server of the test's own, on a free display (Xvfb -displayfd).
#pragma once

#include <csignal>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// An X server on a free display of its own.
struct Xvfb {
    pid_t pid = -1;
    std::string display;

    // Forks. The child sends its output to /dev/null and runs Xvfb with -displayfd naming the
    // pipe's write end, so the server writes its display number there. The child exits with 127 if
    // Xvfb cannot be run.
    bool Start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   (char*)nullptr);
            _exit(127);
        }
        // The parent closes its write end, so a child that dies without writing gives end of file
        // instead of a wait for the timeout.
        close(fds[1]);
        char buffer[32] = {};
        size_t got = 0;
        pollfd p = {fds[0], POLLIN, 0};
        // Each poll waits up to 10 seconds, and reading stops at a newline or 31 bytes. For
        // example, "5\n" read back becomes display ":5".
        while (got < sizeof buffer - 1 && poll(&p, 1, 10000) > 0) {
            ssize_t n = read(fds[0], buffer + got, sizeof buffer - 1 - got);
            if (n <= 0) break;
            got += (size_t)n;
            if (buffer[got - 1] == '\n') break;
        }
        close(fds[0]);
        // When nothing arrives, pid stays set, so Stop still signals and reaps the child.
        if (got == 0) return false;
        display = ":" + std::string(buffer, buffer[got - 1] == '\n' ? got - 1 : got);
        return true;
    }
    // Resets pid so that a second call, such as the destructor's after an explicit Stop, does
    // nothing.
    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    ~Xvfb() { Stop(); }
};
