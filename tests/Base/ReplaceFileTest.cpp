/*
 * Checks that replacing a file's contents either succeeds completely or leaves the old file as it
 * was, with no temporary file behind. Two tables of cases each prepare a fresh folder, run the
 * replacement through a writer callback, then compare contents, modes and the full list of
 * directory entries. Links must survive and their targets receive the data, while FIFOs and
 * devices are written in place. Cases that need fewer rights or a file size limit run in a forked
 * child, so the test process keeps its own.
 */
#include "Base/vnOSReplaceFile.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Owns a temporary folder for the length of one case and removes it with everything in it.
struct Folder {
    Folder() {
        char pattern[] = "/tmp/vnreplaceXXXXXX";
        root = ::mkdtemp(pattern);
        ::chmod(root.c_str(), 0755);  // reachable by the unprivileged child below
    }
    // The read-only case takes away write permission on "locked", which would stop an ordinary
    // user from deleting its contents, so the mode is restored first. Where there is no such
    // folder the chmod fails and the result is ignored.
    ~Folder() {
        ::chmod(root.c_str(), 0755);
        ::chmod((root + "/locked").c_str(), 0755);
        (void)std::system(("rm -rf '" + root + "'").c_str());
    }
    std::string at(const std::string& name) const { return root + "/" + name; }
    std::string root;
};

// The mode is set by a separate chmod because the umask would strip bits from it at creation. The
// temporary stream is closed by the end of its statement, before the chmod.
void put(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
}

// A missing or unreadable file gives an empty string, which differs from the contents these tests
// expect.
std::string get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lists hidden names too, so a leftover temporary file shows up whatever it is called. A folder
// that cannot be opened gives an empty set.
std::set<std::string> entries(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        ::closedir(d);
    }
    return names;
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    // write() may accept only part of the data, so the loop continues from what has been taken so
    // far.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal arrived before anything was written: nothing is lost, so the same part is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, since repeating a write that makes no progress could loop
        // forever.
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

bool replaceWith(const std::string& path, const std::string& bytes, std::string* error = nullptr) {
    return vnOS::replaceFileContents(
        path, [&](int fd, const char*) { return writeAll(fd, bytes); }, error);
}

// Runs body in a child process and returns its exit code (-1 when it did not exit normally).
int inChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    // _exit() ends the child at once, without running the destructors and exit handlers it
    // inherited. A normal return would let the child delete the folder that the parent is still
    // using.
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which cannot be mistaken for one of the body's exit
    // codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// stat() follows links, so this is the mode of the target. The mask keeps the permission, set-id
// and sticky bits and drops the file type; a failed stat gives 0.
mode_t modeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST(ReplaceFile, ReplacesThroughLinksAndKeepsModes) {
    struct Case {
        const char* what;
        std::function<void(const Folder&)> prepare;
        const char* written;  // the name handed to the helper
        const char* holder;   // the file that must hold the new contents
        mode_t mode;          // its mode afterwards; 0: whatever the umask gives a new file
        std::set<std::string> names;
    };
    const Case cases[] = {
        {"regular file",
         [](const Folder& f) { put(f.at("a.txt"), "old"); },
         "a.txt",
         "a.txt",
         0644,
         {"a.txt"}},
        {"mode 0600",
         [](const Folder& f) { put(f.at("a.txt"), "old", 0600); },
         "a.txt",
         "a.txt",
         0600,
         {"a.txt"}},
        {"mode 0751",
         [](const Folder& f) { put(f.at("a.txt"), "old", 0751); },
         "a.txt",
         "a.txt",
         0751,
         {"a.txt"}},
        {"new file", [](const Folder&) {}, "a.txt", "a.txt", 0, {"a.txt"}},
        {"link to a file",
         [](const Folder& f) {
             put(f.at("real.txt"), "old", 0600);
             ASSERT_EQ(::symlink("real.txt", f.at("link.txt").c_str()), 0);
         },
         "link.txt",
         "real.txt",
         0600,
         {"link.txt", "real.txt"}},
        {"link to a link to a file in a subfolder",
         [](const Folder& f) {
             ::mkdir(f.at("sub").c_str(), 0755);
             put(f.at("sub/real.txt"), "old", 0640);
             ASSERT_EQ(::symlink("sub/real.txt", f.at("one").c_str()), 0);
             // The second link holds an absolute path and the first a relative one, so the chain
             // needs both kinds of target resolved.
             ASSERT_EQ(::symlink((f.root + "/one").c_str(), f.at("two").c_str()), 0);
         },
         "two",
         "sub/real.txt",
         0640,
         {"one", "two", "sub"}},
        {"link to a missing file",
         [](const Folder& f) { ASSERT_EQ(::symlink("later.txt", f.at("link.txt").c_str()), 0); },
         "link.txt",
         "later.txt",
         0,
         {"link.txt", "later.txt"}},
    };
    for (const Case& c : cases) {
        Folder f;
        c.prepare(f);
        struct stat before;
        // For a new file lstat() fails and the && stops there, so before is not read and wasLink
        // is false.
        const bool wasLink = ::lstat(f.at(c.written).c_str(), &before) == 0 && S_ISLNK(before.st_mode);
        std::string error;
        ASSERT_TRUE(replaceWith(f.at(c.written), "new contents\n", &error)) << c.what << ": " << error;
        EXPECT_EQ(get(f.at(c.holder)), "new contents\n") << c.what;
        if (c.mode) {
            EXPECT_EQ(modeOf(f.at(c.holder)), c.mode) << c.what;
        }
        struct stat after;
        ASSERT_EQ(::lstat(f.at(c.written).c_str(), &after), 0) << c.what;
        EXPECT_EQ(S_ISLNK(after.st_mode), wasLink) << c.what << ": the link is gone";
        // An exact match of names also rules out a temporary file left next to the target.
        EXPECT_EQ(entries(f.root), c.names) << c.what;
        // True when the holder's path begins with "sub/". The real file then lives in the
        // subfolder, so that folder is searched for leftovers as well.
        if (std::string(c.holder).rfind("sub/", 0) == 0) {
            EXPECT_EQ(entries(f.at("sub")), std::set<std::string>{"real.txt"}) << c.what;
        }
    }
}

TEST(ReplaceFile, FifosAndDevicesAreWrittenInPlace) {
    Folder f;
    const std::string fifo = f.at("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing normally waits for a reader, so the reading end needs a thread of
    // its own.
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        received = s.str();
    });
    std::string error;
    const bool ok = replaceWith(fifo, "through the pipe", &error);
    // The join comes before received is read, since the thread may still be filling it until then.
    reader.join();
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(received, "through the pipe");
    struct stat st;
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    // Had the helper put a new file in place of the name, this would now be a regular file.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(entries(f.root), std::set<std::string>{"pipe"});

    // A private node of the null device, where the system lets us make one.
    const std::string device = f.at("null");
    // Creating a device node usually needs special rights; where it is refused, this part is
    // skipped.
    if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
        EXPECT_TRUE(replaceWith(device, "discarded", &error)) << error;
        ASSERT_EQ(::lstat(device.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_EQ(entries(f.root), (std::set<std::string>{"null", "pipe"}));
    }
}

TEST(ReplaceFile, FailuresLeaveTheOldFileAndNoTemporary) {
    struct Case {
        const char* what;
        std::function<std::string(const Folder&)> prepare;  // returns the path to write
        // Returns whether the replacement succeeded, so the loop below expects false from each
        // case.
        std::function<bool(const std::string&, std::string*)> run;
        std::set<std::string> names;
        const char* keeps;  // a file that must still hold "old"
    };
    const auto plain = [](const std::string& path, std::string* error) {
        return replaceWith(path, "new", error);
    };
    const Case cases[] = {
        {"the writer fails",
         [](const Folder& f) {
             put(f.at("a.txt"), "old");
             return f.at("a.txt");
         },
         [](const std::string& path, std::string* error) {
             // The writer really puts four bytes into the descriptor and then reports failure, so
             // partial data exists that must not reach a.txt.
             return vnOS::replaceFileContents(
                 path, [](int fd, const char*) { return writeAll(fd, "half") && false; }, error);
         },
         {"a.txt"},
         "a.txt"},
        {"a folder",
         [](const Folder& f) {
             ::mkdir(f.at("dir").c_str(), 0755);
             return f.at("dir");
         },
         plain,
         {"dir"},
         nullptr},
        {"a link to a folder",
         [](const Folder& f) {
             ::mkdir(f.at("dir").c_str(), 0755);
             (void)::symlink("dir", f.at("link").c_str());
             return f.at("link");
         },
         plain,
         {"dir", "link"},
         nullptr},
        {"a missing folder", [](const Folder& f) { return f.at("none/a.txt"); }, plain, {}, nullptr},
        {"a link loop",
         [](const Folder& f) {
             (void)::symlink("b", f.at("a").c_str());
             (void)::symlink("a", f.at("b").c_str());
             // a leads to b and b back to a, so following the links never arrives at a file.
             return f.at("a");
         },
         plain,
         {"a", "b"},
         nullptr},
        {"a read-only folder",
         [](const Folder& f) {
             ::mkdir(f.at("locked").c_str(), 0755);
             // The file itself is writable by everyone, so a refusal can be put down to the
             // folder's mode 0555.
             put(f.at("locked/a.txt"), "old", 0666);
             ::chmod(f.at("locked").c_str(), 0555);
             return f.at("locked/a.txt");
         },
         [](const std::string& path, std::string*) {
             // Root writes into any folder: the child gives up its rights first.
             const int code = inChild([&] {
                 if (::geteuid() == 0) {
                     const passwd* nobody = ::getpwnam("nobody");
                     // The group is changed before the user, because a process that has given up
                     // root may no longer change its group. Code 3 means that the setup failed,
                     // not the replacement.
                     if (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) return 3;
                 }
                 std::string why;
                 const bool ok = replaceWith(path, "new", &why);
                 // 0 means the write went through, 1 that it was refused with the expected reason,
                 // 2 that it was refused with another.
                 return ok ? 0 : why.find("Permission denied") != std::string::npos ? 1 : 2;
             });
             EXPECT_EQ(code, 1) << "1: refused with the reason";
             // Codes other than 0 all become false here; the check above is what tells the right
             // refusal from a failed setup.
             return code == 0;
         },
         {"locked"},
         "locked/a.txt"},
        {"a full disk",
         [](const Folder& f) {
             put(f.at("a.txt"), "old");
             return f.at("a.txt");
         },
         [](const std::string& path, std::string*) {
             // The limit is set in a child because an ordinary process cannot raise a lowered hard
             // limit again. SIGXFSZ is ignored so that an oversized write returns an error instead
             // of killing the child.
             const int code = inChild([&] {
                 ::signal(SIGXFSZ, SIG_IGN);
                 const rlimit limit{4096, 4096};
                 if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
                 std::string why;
                 // 65536 bytes against a limit of 4096: the first part can be written, and the
                 // write beyond the limit then fails. That leaves a partly written file to clean
                 // up.
                 const bool ok = replaceWith(path, std::string(1 << 16, 'x'), &why);
                 return ok ? 0 : why.empty() ? 2 : 1;
             });
             EXPECT_EQ(code, 1) << "1: refused with a reason";
             return code == 0;
         },
         {"a.txt"},
         "a.txt"},
    };
    for (const Case& c : cases) {
        Folder f;
        const std::string path = c.prepare(f);
        std::string error;
        EXPECT_FALSE(c.run(path, &error)) << c.what;
        // Child cases check their reason themselves.
        if (c.names.count("locked") == 0 && std::string(c.what) != "a full disk") {
            EXPECT_FALSE(error.empty()) << c.what;
        }
        // Cases without an old file, such as folders and link loops, have a null here and skip the
        // check.
        if (c.keeps) {
            EXPECT_EQ(get(f.at(c.keeps)), "old") << c.what;
        }
        EXPECT_EQ(entries(f.root), c.names) << c.what;
        if (c.names.count("locked")) {
            // The file in "locked" must be alone there, which shows that no temporary was left in
            // the target's own folder.
            EXPECT_EQ(entries(f.at("locked")), std::set<std::string>{"a.txt"});
        }
        if (c.names.count("dir")) {
            // When the target is a folder, or a link to one, nothing may have been created inside
            // it.
            EXPECT_TRUE(entries(f.at("dir")).empty()) << c.what;
        }
    }
}
