/*
 * Exercises the file layer against a real temporary tree on disk, from raw transports up to File
 * objects and the factory that builds them. Tests using the fixture work under its root: they lay
 * out input with plain system calls and streams, run one operation through the code under test,
 * then look at the disk again with those same independent helpers. Results are checked as error
 * codes, so an operation that should fail is pinned to its exact code. Transports are stateful,
 * which makes the order of open, write, close and read back matter.
 */
#include "Base/vnFilename.h"
#include "Base/vnOSFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace file_test {
namespace {

using vnOS::File;
using vnOS::FileInfo;
using vnOS::LocalFileTransport;
using vnString::IString;
using vnUtil::Error;

// A fresh temporary tree per case, removed afterwards with the shell's own tool.
struct FileFixture : ::testing::Test {
    // mkdtemp overwrites the X characters in place, so the pattern has to be a writable local
    // array and not a literal. root takes its own copy before that array goes out of scope.
    FileFixture() {
        char pattern[] = "/tmp/vnfiletestXXXXXX";
        root = mkdtemp(pattern);
    }
    ~FileFixture() override { (void)std::system(("rm -rf '" + root + "'").c_str()); }

    std::string at(const std::string& relative) const { return root + "/" + relative; }
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the next call looks at them. Binary mode keeps them unchanged.
    void writeFile(const std::string& relative, const std::string& bytes) const {
        std::ofstream(at(relative), std::ios::binary) << bytes;
    }
    // A file that cannot be opened reads as an empty string, the same as an empty file. Where the
    // difference matters, pair this with present().
    std::string readFile(const std::string& relative) const {
        std::ifstream in(at(relative), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // lstat looks at the link itself, so a symbolic link counts as present whatever it points to.
    // The link removal test relies on this.
    bool present(const std::string& path) const {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
    // The parent folder must exist already, so nested trees are made from the top down. A failing
    // ASSERT returns from this helper only, and the calling test carries on.
    void makeDir(const std::string& relative) const { ASSERT_EQ(mkdir(at(relative).c_str(), 0777), 0); }

    std::string root;
};

IString wide(const std::string& s) { return IString(s.c_str()); }
std::string narrow(const IString& s) { return s.asCString(); }
std::string messageOf(const Error& e) { return e.message ? e.message->asCString() : ""; }

// In these cases 4 contributes "r", 8 contributes "w", and 16 gives "a+" and overrides 8. The "b"
// is added unless bit 1 is set: 40 is 32 + 8 and gives "wb", 9 is 8 + 1 and gives "w", while 12 is
// 8 + 4 and gives "rwb".
TEST(FileTransport, ModeBitsGiveCModes) {
    struct Case {
        int mode;
        const char* expected;
    } cases[] = {{6, "rb"}, {40, "wb"}, {9, "w"}, {17, "a+"}, {24, "a+b"}, {5, "r"}, {12, "rwb"}};
    for (const Case& c : cases) {
        char buffer[8];
        EXPECT_STREQ(LocalFileTransport::openMode(c.mode, buffer), c.expected) << c.mode;
    }
}

TEST(FileTransport, NamePartsAndFactoryPaths) {
    // The directory part keeps its trailing slash here, unlike Filename::getDirectory, which gives
    // "/a" for "/a/b". A name without a slash yields two empty parts.
    struct Case {
        const char* name;
        const char* directory;
        const char* fileName;
    } parts[] = {{"/a/b", "/a/", "b"}, {"plain", "", ""}, {"/a/", "/a/", ""}};
    for (const Case& c : parts) {
        LocalFileTransport t(wide(c.name));
        EXPECT_EQ(narrow(t.getDirectory()), c.directory) << c.name;
        EXPECT_EQ(narrow(t.getFileName()), c.fileName) << c.name;
    }
    struct Url {
        const char* name;
        const char* path;
    } urls[] = {
        {"file:///a/b", "/a/b"}, {"file:a/b", "/a/b"}, {"/tmp/x", "/tmp/x"}, {"http://h/x", "http://h/x"}};
    vnOS::LocalFileTransportFactory factory;
    for (const Url& u : urls) {
        // createTransport hands back a raw pointer that the caller owns.
        std::unique_ptr<vnOS::FileTransport> t(factory.createTransport(wide(u.name)));
        EXPECT_EQ(narrow(t->getName()), u.path) << u.name;
        EXPECT_EQ(narrow(t->getKind()), "LocalFileTransport");
        EXPECT_EQ(t->getSeparator(), L'/');
    }
}

TEST_F(FileFixture, OpenReadWriteAndErrorCodes) {
    LocalFileTransport missing(wide(at("missing")));
    EXPECT_EQ(missing.open(4).code, vnOS::ErrFileDoesNotExist);
    char byte;
    EXPECT_EQ(missing.read(&byte, 1, nullptr).code, vnOS::ErrIO);  // nothing open

    LocalFileTransport t(wide(at("f")));
    ASSERT_EQ(t.open(40).code, 0);
    std::uint32_t count = 0;
    EXPECT_EQ(t.write("hello", 5, &count).code, 0);
    EXPECT_EQ(count, 5u);
    EXPECT_TRUE(t.isOpen());
    EXPECT_EQ(t.close().code, 0);
    EXPECT_FALSE(t.isOpen());
    ASSERT_EQ(t.open(17).code, 0);  // append
    EXPECT_EQ(t.write("!", 1, nullptr).code, 0);
    t.close();
    ASSERT_EQ(t.open(6).code, 0);
    char buffer[16] = {};
    // The request is for 16 bytes and the file holds 6, "hello" plus the appended "!". A short
    // read reports end of file and still delivers its data, so count has to be used even though
    // the code is not zero.
    Error r = t.read(buffer, sizeof buffer, &count);
    EXPECT_EQ(r.code, vnOS::ErrEndOfFile);
    EXPECT_EQ(std::string(buffer, count), "hello!");
    EXPECT_EQ(t.write("x", 1, nullptr).code, vnOS::ErrIO);  // opened for reading

    makeDir("d");
    LocalFileTransport dir(wide(at("d")));
    // The single-level call treats an existing folder as an error, whereas createDirectories
    // accepts one.
    EXPECT_EQ(dir.createDirectory().code, vnOS::ErrFileExists);
    // A folder opened as a file fails to read; the failure is reported, not taken for a short read.
    ASSERT_EQ(dir.open(6).code, 0);
    EXPECT_EQ(dir.read(buffer, sizeof buffer, &count).code, vnOS::ErrIO);
}

TEST_F(FileFixture, CreateListAndRemoveFolders) {
    makeDir("a");
    // Two levels are missing below "a", so the call has to create "b" before "c".
    LocalFileTransport deep(wide(at("a/b/c")));
    EXPECT_EQ(deep.createDirectories().code, 0);
    EXPECT_TRUE(deep.isDirectory());
    EXPECT_EQ(deep.createDirectories().code, 0);  // already there

    writeFile("a/f", "x");
    LocalFileTransport a(wide(at("a")));
    vn::vector<IString> names;
    EXPECT_EQ(a.list(names, false).code, 0);
    std::set<std::string> got;
    for (const IString& n : names) got.insert(narrow(n));
    EXPECT_EQ(got, (std::set<std::string>{".", "..", "b", "f"}));
    // With true the entries come back as full paths instead of bare names. The vector still holds
    // the previous listing at this point.
    EXPECT_EQ(a.list(names, true).code, 0);
    got.clear();
    for (const IString& n : names) got.insert(narrow(n));
    EXPECT_TRUE(got.count(at("a/f")));

    LocalFileTransport none(wide(at("none")));
    // The stale entry shows that list empties the vector even when the folder does not exist, a
    // case it reports as success with no names.
    names.push_back(IString(L"stale"));
    EXPECT_EQ(none.list(names, false).code, 0);
    EXPECT_EQ(names.size(), 0);

    // Plain transport removal does not descend: "a" still holds "b" and "f" and is refused, while
    // the empty "a/b/c" goes. Removing "a/f" a second time gives the general I/O error, not the
    // code for a missing file.
    EXPECT_EQ(a.remove().code, vnOS::ErrDirectoryNotEmpty);
    EXPECT_EQ(LocalFileTransport(wide(at("a/b/c"))).remove().code, 0);
    EXPECT_FALSE(present(at("a/b/c")));
    EXPECT_EQ(LocalFileTransport(wide(at("a/f"))).remove().code, 0);
    EXPECT_EQ(LocalFileTransport(wide(at("a/f"))).remove().code, vnOS::ErrIO);
}

TEST_F(FileFixture, TemporaryFilesAndFolders) {
    LocalFileTransport t(wide(at("note.txt")));
    ASSERT_EQ(t.openTemporary(40).code, 0);
    // openTemporary replaces the transport's name with the generated one, so the name must be read
    // after opening. The new file lands in the folder of the old name.
    const std::string made = narrow(t.getName());
    EXPECT_EQ(made.rfind(root + "/", 0), 0u);
    EXPECT_NE(made, at("note.txt"));
    EXPECT_EQ(t.write("abc", 3, nullptr).code, 0);
    t.close();
    // readFile puts the root back in front, so the root and its slash are cut off here. The close
    // above comes first because written bytes may still sit in a buffer.
    EXPECT_EQ(readFile(made.substr(root.size() + 1)), "abc");

    LocalFileTransport d(wide(at("x")));
    ASSERT_EQ(d.createTemporaryDirectory().code, 0);
    EXPECT_TRUE(d.isDirectory());
    EXPECT_EQ(narrow(d.getDirectory()), root + "/");
    EXPECT_EQ(narrow(d.getFileName()).size(), 10u);
}

TEST_F(FileFixture, CopyFilesAndFolders) {
    writeFile("empty", "");
    std::string big(10000, 'q');
    // A cycle of 26 letters does not divide block sizes that are powers of two, so a repeated or
    // swapped block changes the text. Moving by 4096 bytes, for example, shifts the letters by 14.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
    writeFile("big", big);
    struct Case {
        const char* from;
        const char* to;
        int code;
    } cases[] = {{"empty", "empty2", 0}, {"big", "big2", 0}, {"big", "big", vnOS::ErrNoOverwritePermission}};
    for (const Case& c : cases) {
        File from(wide(at(c.from))), to(wide(at(c.to)));
        EXPECT_EQ(from.copyTo(to).code, c.code) << c.from;
        if (c.code == 0) {
            EXPECT_EQ(readFile(c.to), readFile(c.from));
        }
    }
    // Comparing with the string in memory catches a copy that damaged both files alike, which
    // comparing the two files would miss.
    EXPECT_EQ(readFile("big2"), big);

    // Either side open.
    for (int openSide = 0; openSide < 2; ++openSide) {
        // Round 0 opens the source with mode 6, "rb", and round 1 opens the target with 6 + 34 =
        // 40, "wb". Either one alone is enough to refuse the copy.
        File from(wide(at("big"))), to(wide(at("other")));
        (openSide ? to : from).transport->open(6 + 34 * openSide);
        EXPECT_EQ(from.transport->copyTo(*to.transport).code, vnOS::ErrFileOpen);
    }

    // A folder merges into an existing one.
    makeDir("src");
    makeDir("src/inner");
    writeFile("src/one", "1");
    writeFile("src/inner/two", "22");
    makeDir("dst");
    writeFile("dst/keep", "k");
    // "dst" starts with "keep" and no "inner", so the copy has to create the missing subfolder and
    // leave unrelated files in place. The last check confirms that the source survives.
    File src(wide(at("src"))), dst(wide(at("dst")));
    EXPECT_EQ(src.copyTo(dst).code, 0);
    EXPECT_EQ(readFile("dst/one"), "1");
    EXPECT_EQ(readFile("dst/inner/two"), "22");
    EXPECT_EQ(readFile("dst/keep"), "k");
    EXPECT_EQ(readFile("src/inner/two"), "22");
}

TEST_F(FileFixture, FailedCopiesLeaveTheDestinationAlone) {
    // The target has content beforehand because opening it for writing before checking the source
    // would empty it.
    writeFile("dest", "precious");
    File missing(wide(at("missing"))), dest(wide(at("dest")));
    EXPECT_EQ(missing.copyTo(dest).code, vnOS::ErrFileDoesNotExist);
    EXPECT_EQ(readFile("dest"), "precious");

    // A source that opens but cannot be read stops the copy with an I/O error.
    File unreadable(IString(L"/proc/self/mem")), out(wide(at("out")));
    // Linux lets a process open its own memory file, but nothing is mapped at offset 0, so the
    // first read fails.
    EXPECT_EQ(unreadable.copyTo(out).code, vnOS::ErrIO);
}

TEST_F(FileFixture, MoveRenamesOrReportsMissing) {
    File missing(wide(at("missing"))), target(wide(at("target")));
    EXPECT_EQ(missing.transport->moveTo(*target.transport).code, vnOS::ErrFileDoesNotExist);

    writeFile("f", "data");
    // The inode is recorded up front because the old name is gone after the move. Both names lie
    // under root, so a plain rename can serve and the number must stay the same.
    struct stat before;
    ASSERT_EQ(stat(at("f").c_str(), &before), 0);
    File f(wide(at("f")));
    EXPECT_EQ(f.transport->moveTo(*target.transport).code, 0);
    struct stat after;
    ASSERT_EQ(stat(at("target").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // renamed, not copied
    EXPECT_FALSE(present(at("f")));
}

TEST_F(FileFixture, InformationExistenceAndRemoval) {
    writeFile("f", "12345");
    makeDir("d");
    FileInfo info;
    File f(wide(at("f")));
    // Asking for owner and group gives code -1 with a message, yet the remaining fields are filled
    // in and both names read "Unknown". Without that request the same file gives 0.
    Error withOwner = f.getInfo(info, true);
    EXPECT_EQ(withOwner.code, -1);
    EXPECT_EQ(messageOf(withOwner), "Failed to query Owner/Group of " + at("f"));
    EXPECT_TRUE(info.exists && info.isFile && info.readable && info.writable);
    EXPECT_FALSE(info.isDirectory);
    EXPECT_EQ(info.size, 5);
    EXPECT_GT(info.modificationTime, 0);
    EXPECT_GT(info.changeTime, 0);
    EXPECT_EQ(std::string(info.owner.c_str()), "Unknown");
    EXPECT_EQ(std::string(info.group.c_str()), "Unknown");
    EXPECT_EQ(f.getInfo(info, false).code, 0);

    // info still holds the values of "f", so this also checks that exists and size are reset. A
    // missing path is an answer here, not an error.
    EXPECT_EQ(File::getInfo(wide(at("missing")), info).code, 0);
    EXPECT_FALSE(info.exists);
    EXPECT_EQ(info.size, 0);
    EXPECT_FALSE(File::exists(vnOS::Filename(wide(at("missing")))));
    EXPECT_TRUE(File::exists(vnOS::Filename(wide(at("d")))));
    EXPECT_TRUE(File::exists(vnOS::Filename(wide(at("f")))));

    // The free function has its own convention: code 1 with the system's text for errno, in place
    // of the transport error codes.
    Error gone = vnOS::removeFile(vnOS::Filename(wide(at("missing"))));
    EXPECT_EQ(gone.code, 1);
    EXPECT_EQ(messageOf(gone), std::strerror(ENOENT));
    EXPECT_EQ(vnOS::removeFile(vnOS::Filename(wide(at("f")))).code, 0);
    EXPECT_FALSE(present(at("f")));
}

TEST_F(FileFixture, RecursiveRemovalStopsAtLinks) {
    // The tree holds a link to a folder one level down and a link to a file at its top, and
    // "toplink" lies beside it. Their targets are outside the tree, so following a link during
    // removal would destroy "outside/keep" or "outfile".
    makeDir("tree");
    makeDir("tree/x");
    makeDir("tree/x/y");
    writeFile("tree/x/y/z", "z");
    writeFile("tree/top", "t");
    makeDir("outside");
    writeFile("outside/keep", "k");
    writeFile("outfile", "o");
    ASSERT_EQ(symlink(at("outside").c_str(), at("tree/x/dirlink").c_str()), 0);
    ASSERT_EQ(symlink(at("outfile").c_str(), at("tree/filelink").c_str()), 0);
    ASSERT_EQ(symlink(at("outside").c_str(), at("toplink").c_str()), 0);

    File tree(wide(at("tree")));
    // With 64 a folder that has contents is refused; with 0, further down, the same folder is
    // removed together with everything below it.
    EXPECT_EQ(tree.remove(64).code, vnOS::ErrDirectoryNotEmpty);
    File open(wide(at("tree/top")));
    open.transport->open(6);
    EXPECT_EQ(open.remove(0).code, vnOS::ErrFileOpen);
    open.transport->close();

    EXPECT_EQ(tree.remove(0).code, 0);
    EXPECT_FALSE(present(at("tree")));
    File top(wide(at("toplink")));
    EXPECT_EQ(top.remove(0).code, 0);
    EXPECT_FALSE(present(at("toplink")));
    EXPECT_EQ(readFile("outside/keep"), "k");
    EXPECT_EQ(readFile("outfile"), "o");
}

// Serves names that start with "mem:" and returns null for others, which tells the caller to try
// elsewhere. The fixed name "/served" lets the test see who built the transport.
struct SchemeFactory : vnOS::FileTransportFactory {
    vnOS::FileTransport* createTransport(const IString& name) override {
        ++asked;
        if (narrow(name).rfind("mem:", 0) != 0) return nullptr;
        return new LocalFileTransport(IString(L"/served"));
    }
    int asked = 0;
};

TEST(FileFactory, RegisteredFactoriesComeFirst) {
    vnOS::FileFactoryImpl factory;
    SchemeFactory scheme;
    // The scheme lives on the stack, so registering it must not pass ownership to the factory.
    factory.registerFactory(&scheme);
    std::unique_ptr<File> served(factory.createFile(IString(L"mem:thing")));
    ASSERT_TRUE(served && served->transport);
    EXPECT_EQ(narrow(served->transport->getName()), "/served");
    std::unique_ptr<File> local(factory.createFile(IString(L"/tmp/other")));
    EXPECT_EQ(narrow(local->transport->getName()), "/tmp/other");
    // The registered factory was asked both times: it served the first name and declined the
    // second, which then fell through to a local transport.
    EXPECT_EQ(scheme.asked, 2);
    EXPECT_EQ(&vnOS::FileFactory::instance(), &vnOS::FileFactory::instance());
}

}  // namespace
}  // namespace file_test
