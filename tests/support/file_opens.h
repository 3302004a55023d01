// Counts the opens of one file in a folder, by whichever process, from the
// counter's making on: the kernel tells each (inotify), so what is counted is
// what the program did, not what it says it did.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace testprog {

class FileOpens {
public:
    FileOpens(const std::filesystem::path& folder, std::string name)
        : mName(std::move(name)), mFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // The closes are watched too: the kernel folds an event into the
        // one before it when they are alike and unread, so opens in a row
        // would count one.
        if (mFd < 0 || inotify_add_watch(mFd, folder.c_str(), IN_OPEN | IN_CLOSE) < 0) {
            if (mFd >= 0) close(mFd);
            throw std::runtime_error("cannot watch the opens in " + folder.string());
        }
    }
    ~FileOpens() { close(mFd); }
    FileOpens(const FileOpens&) = delete;
    FileOpens& operator=(const FileOpens&) = delete;

    // The opens told since the last call; -1 when the kernel lost some.
    int count() {
        int opens = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t got; (got = ::read(mFd, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->mask & IN_Q_OVERFLOW) return -1;
                if ((event->mask & IN_OPEN) && event->len > 0 && mName == event->name) ++opens;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return opens;
    }

private:
    std::string mName;
    int mFd;
};

}  // namespace testprog
