/*
 * Tests writing and reading whole document files: a header with a preview image, then packets that
 * may be compressed and framed with checksums. Example builds a small document and saves it to
 * memory. The tests compare those bytes, read them back through a CollectingReader, or damage them
 * first and expect failure without prepared objects. The later tests save to real paths and check
 * that a failed save leaves the old file, and that permissions, links and pipes survive a good
 * one. Readers get their objects through the bus of an Example's services, so the Example has to
 * exist, with its module hooked, before a read.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <thread>
#include <utility>

#include "DocumentTestSupport.h"
#include "PacketFileSupport.h"

using namespace document_test;
using packet_test::hex;
using packet_test::slice;
using packet_test::smallPacketFile;
using packet_test::TempFolder;
using packet_test::text;
using packet_test::toHex;
using packet_test::wide;

namespace {

// 28 bytes up to the image, 1500 of image, 4 for the text length, 12 of text and 14 more make
// 1558. The offsets in the tests depend on this, so another test image or text would move them.
constexpr std::size_t kHeaderSize = 1558;

// The document of the example: node A (7) and link B (42, referring to A);
// smallPacketFile() is its packet file, method 3.
struct Example {
    // The order of the members matters: the manager is made before the node and link under it and
    // destroyed after them, and a exists before b takes its address.
    Services services;
    akTXN::Manager manager;
    Node a{manager, 7};
    Link b{manager, 42, &a};
    ListWriter writer;

    Example() {
        hookModule(services.bus);
        // The node comes before the link, so the target of the reference precedes the packet that
        // refers to it.
        writer.objects = {&a, &b};
    }

    Bytes save(const akPF::Header& header, bool typed = true) {
        return writeToMemory([&](ioBufferedStreamOutput& out) {
            EXPECT_TRUE(akPF::writeDocumentFile(out, header, writer, typed));
        });
    }
    // Uses a fresh header with the flags that init leaves, which is the form of the worked
    // example: compressed and checksummed.
    Bytes save() {
        akPF::Header header;
        EXPECT_TRUE(header.init(image(64, 64)));
        return save(header);
    }
};

// The target is compared by address: the link must point at the very node read from the file, not
// at one with an equal value. A failed ASSERT leaves this function but not the test that called
// it.
void expectExampleObjects(const CollectingReader& reader) {
    std::vector<Node*> nodes = reader.all<Node>();
    std::vector<Link*> links = reader.all<Link>();
    ASSERT_EQ(nodes.size(), 1u);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(nodes[0]->value, 7);
    EXPECT_EQ(links[0]->value, 42);
    EXPECT_EQ(links[0]->target, nodes[0]);
    EXPECT_EQ(links[0]->weight, 1.5f);
    EXPECT_EQ(links[0]->pair[0], 1);
    EXPECT_EQ(links[0]->pair[1], 2);
}

// Lets a test see a temporary file left behind by a save. A folder that cannot be opened gives an
// empty set, which does not match the expected names.
std::set<std::string> folderEntries(const std::string& path) {
    std::set<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

}  // namespace

// After the header at 0 to 1557 come two checksum frames: ten bytes at 1558 announce 8A = 138
// bytes of data, and ten at 1706 announce 9. So 1568 + 138 = 1706 and 1716 + 9 = 1725, the size of
// the file. The data opens with 1F 9D, so compression is applied first and the frames go around
// its output.
TEST(DocumentFile, WorkedExampleIsByteExact) {
    Example example;
    const Bytes file = example.save();
    ASSERT_EQ(file.size(), 1725u);
    EXPECT_EQ(toHex(slice(file, 0, 28)),
              "CC 7D 4E 1F F8 0D 42 1F BE 9B 21 A3 7E 5A 00 02 00 00 00 00 65 53 F1 00 00 00 05 DC");
    EXPECT_EQ(slice(file, 28, 1500), FakeImageIO::encoding());
    EXPECT_EQ(toHex(slice(file, 1528, 4)), "00 00 00 0C");
    EXPECT_EQ(slice(file, 1532, 12), text("Project Pyxo"));
    EXPECT_EQ(toHex(slice(file, 1544, 14)), "00 00 00 00 00 00 00 05 00 00 00 00 01 01");
    EXPECT_EQ(toHex(slice(file, 1558, 10)), "00 00 00 8A FF FF FF 75 48 57");
    EXPECT_EQ(toHex(slice(file, 1568, 12)), "1F 9D 90 5E 80 28 88 41 10 C4 0C 10");
    EXPECT_EQ(toHex(slice(file, 1706, 10)), "00 00 00 09 FF FF FF F6 9E 54");
    EXPECT_EQ(example.writer.calls, 1);

    // The same bytes reach a real file through the atomic save.
    TempFolder folder;
    akPF::Header header;
    ASSERT_TRUE(header.init(image(64, 64)));
    ASSERT_TRUE(akPF::saveDocumentFile(wide(folder.file("a.plyx")), header, example.writer));
    EXPECT_EQ(packet_test::readFile(folder.file("a.plyx")), file);
}

// The packet file must come out the same with or without the frame around it. The method line sits
// at offset 5, behind "^@\n" and "1\n", and its middle number is 3 for typed output and 1 for
// untyped.
TEST(DocumentFile, LayersFollowTheHeaderFlags) {
    struct Case {
        const char* name;
        bool compressed, checksummed, typed;
        std::string frame;  // what precedes the packet file
        const char* methodLine;
    };
    const Case cases[] = {
        {"checksum only", false, true, true, "00 00 00 C2 FF FF FF 3D DE F4", "1 3 1\n"},
        {"no layer", false, false, true, "", "1 3 1\n"},
        {"no layer, untyped", false, false, false, "", "1 1 1\n"},
    };
    for (const Case& c : cases) {
        Example example;
        const Bytes file = example.save(headerWithFlags(c.compressed, c.checksummed), c.typed);
        const std::size_t frame = hex(c.frame).size();
        EXPECT_EQ(toHex(slice(file, kHeaderSize, frame)), toHex(hex(c.frame))) << c.name;
        // The count goes past what is left; the slice is meant to take everything after the frame
        // header.
        const Bytes packets = slice(file, kHeaderSize + frame, file.size());
        if (c.typed) {
            EXPECT_EQ(packets, smallPacketFile()) << c.name;
        }
        EXPECT_EQ(slice(packets, 5, 6), text(c.methodLine)) << c.name;
    }
}

TEST(DocumentFile, ReadsBackWhatWasWritten) {
    struct Case {
        bool compressed, checksummed, typed;
    };
    const Case cases[] = {{true, true, true},   {true, true, false},  {false, true, true},
                          {false, true, false}, {false, false, true}, {false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.compressed << c.checksummed << c.typed);
        Example example;
        const Bytes file = example.save(headerWithFlags(c.compressed, c.checksummed), c.typed);
        akTXN::Manager manager;  // outlives the objects read under it
        CollectingReader reader(example.services.bus);
        akPF::Header header;
        ASSERT_TRUE(readFromMemory(file, header, &manager));
        EXPECT_EQ(header.isCompressed(), c.compressed);
        expectExampleObjects(reader);
        // Once per packet, each after its reference was defined.
        EXPECT_EQ(reader.definedWhenHeard, std::vector<bool>({true, true}));
        // B's number is defined and never used: its type is told so; A's is used.
        Link* link = reader.all<Link>()[0];
        EXPECT_EQ(link->linkFlags, 2);
        EXPECT_EQ(link->nodeFlags, 0);
    }
}

// Damage is tried in three ways: garbage after a sound header, cuts along the whole file, and
// single flipped bits behind the header. With the layers on, no object may reach the reader;
// without them some may, but none may be prepared.
TEST(DocumentFile, DamagedFilesFailWithoutObjectsOrPreparation) {
    Example example;
    const Bytes file = example.save();
    const Bytes headerBytes = slice(file, 0, kHeaderSize);
    const Bytes plain = example.save(headerWithFlags(false, false));
    std::vector<std::pair<std::string, Bytes>> cases;

    Bytes garbage = headerBytes;
    for (int i = 0; i < 300; ++i) garbage.push_back(static_cast<unsigned char>(i * 131 + 17));
    cases.emplace_back("a valid header, then garbage", garbage);
    for (std::size_t i = 0; i < 50; ++i) {
        // Spreads 50 cuts evenly from 1 byte to one short of the whole: for 1725 bytes, i = 0
        // gives 1, i = 1 gives 36 and i = 49 gives 1724. The complete file, which would read well,
        // is not among them.
        const std::size_t cut = 1 + i * (file.size() - 2) / 49;
        cases.emplace_back("cut at " + std::to_string(cut), slice(file, 0, cut));
    }
    // Covers the 167 bytes behind the header, 1336 cases. Header bits are left out.
    for (std::size_t bit = kHeaderSize * 8; bit < file.size() * 8; ++bit) {
        Bytes flipped = file;
        flipped[bit / 8] ^= static_cast<unsigned char>(1 << (bit % 8));
        cases.emplace_back("bit " + std::to_string(bit) + " flipped", flipped);
    }
    // Without layers the packets before the cut are read, but nothing is
    // prepared: the end-of-file packet is missing.
    cases.emplace_back("no layers, no end-of-file packet", slice(plain, 0, plain.size() - 12));

    packet_test::MessageCapture quiet;
    for (const auto& [name, bytes] : cases) {
        akTXN::Manager manager;  // outlives the objects read under it
        CollectingReader reader(example.services.bus);
        akPF::Header header;
        EXPECT_FALSE(readFromMemory(bytes, header, &manager)) << name;
        // -1 is what a link holds when nothing has told it about its flags, so it shows that
        // preparation did not run.
        for (Link* link : reader.all<Link>()) EXPECT_EQ(link->linkFlags, -1) << name;
        // Picks the one case without layers by the start of its name, so renaming that case
        // changes what is checked here.
        if (name.rfind("no layers", 0) != 0) {
            EXPECT_TRUE(reader.objects.empty()) << name;
        }
    }
}

// The packets are altered before documentOf builds the file around them, unlike the damage test,
// which alters finished files. What fails here is therefore the reading of the packets.
TEST(DocumentFile, FormatErrorsInAHealthyStreamFail) {
    Example example;
    const Bytes headerBytes = slice(example.save(), 0, kHeaderSize);
    const Bytes good = smallPacketFile();
    // The offset just behind the type table of smallPacketFile(): 27 bytes of preamble and 65 of
    // table. withTable replaces everything before it and keeps the packets that follow.
    const std::size_t tableEnd = 92;
    auto withTable = [&](const std::string& table) {
        Bytes b = text("^@\n1\n1 3 1\n1 2 4 8 4 8 4\n@\n" + table);
        b.insert(b.end(), good.begin() + tableEnd, good.end());
        return b;
    };
    // Changes a copy, so the cases do not affect one another. The offsets passed in belong to the
    // layout of smallPacketFile() and must be adjusted when that changes.
    auto patched = [&](std::size_t at, unsigned char value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    struct Case {
        const char* name;
        Bytes packets;
        bool result;
    };
    const Case cases[] = {
        {"sound", good, true},
        {"a packet of a type no module registered is skipped",
         withTable("   0 packetFile_string\n   1 packetFile_EOF\n   2 node\n   3 link\n   4 future\n@\n"),
         true},
        {"gap in the type table",
         withTable("   0 packetFile_string\n   1 packetFile_EOF\n   3 node\n   4 link\n@\n"), false},
        {"type index outside the table", patched(121, 9), false},
        {"a Float where an Int is read", patched(116, 'f'), false},
        {"a reference tag where an Int is read", patched(145, 'r'), false},
    };
    packet_test::MessageCapture messages;
    for (const Case& c : cases) {
        akTXN::Manager manager;  // outlives the objects read under it
        CollectingReader reader(example.services.bus);
        akPF::Header header;
        EXPECT_EQ(readFromMemory(documentOf(headerBytes, c.packets, true, true), header, &manager), c.result)
            << c.name;
        // A successful read prepares its links, which sets the flags to 2, as in the round trip.
        // After a failed one no link found may carry that value.
        for (Link* link : reader.all<Link>()) EXPECT_EQ(link->linkFlags == 2, c.result) << c.name;
    }
    EXPECT_FALSE(messages.lines.empty());  // the mismatches were reported, and the process lives
}

// The failed reads run under the manager that already holds a changed document. Its memory use,
// current state and values must be the same afterwards: the node keeps 8, although the file says
// 7.
TEST(DocumentFile, FailedReadsLeaveTheDocumentInMemoryAlone) {
    Example example;
    const Bytes file = example.save();
    akTXN::Manager& manager = example.manager;
    manager.beginTransaction();
    // Announced inside the transaction and before the assignment, so the manager learns of the
    // change ahead of it.
    example.a.willModify();
    example.a.value = 8;
    auto* added = new Node(manager, 11);
    manager.commit();
    const int usage = manager.memoryUsage();
    vn::Reference<akTXN::State> state = manager.currentState();

    packet_test::MessageCapture quiet;
    // The cuts fall in the header's image, twice in the data of the first frame, and one byte
    // before the end.
    for (std::size_t cut : {40u, 1600u, 1700u, 1724u}) {
        CollectingReader reader(example.services.bus);
        akPF::Header header;
        EXPECT_FALSE(readFromMemory(slice(file, 0, cut), header, &manager)) << cut;
    }
    EXPECT_EQ(manager.memoryUsage(), usage);
    EXPECT_EQ(manager.currentState().get(), state.get());
    EXPECT_EQ(example.a.value, 8);
    EXPECT_EQ(example.b.target, &example.a);
    EXPECT_EQ(added->value, 11);
    // Deleted by hand while its manager still exists; the manager belongs to example, which goes
    // at the end of the test.
    delete added;
}

TEST(DocumentFile, AStreamAlreadyFailingFails) {
    Example example;
    ioBufferedStreamInput in;
    in.open(wide("/nonexistent/folder/a.plyx"));
    akPF::Header header;
    akTXN::Manager manager;
    EXPECT_FALSE(akPF::readDocumentFile(in, header, &manager));

    ioBufferedStreamOutput out;  // never opened: every write fails
    akPF::Header filled;
    ASSERT_TRUE(filled.init(image(64, 64)));
    EXPECT_FALSE(akPF::writeDocumentFile(out, filled, example.writer, true));
    // The failing stream must be noticed before the writer is asked for its objects.
    EXPECT_EQ(example.writer.calls, 0);
}

// The stream stays healthy, but the packet file is not sound: the save fails.
TEST(DocumentFile, APacketTheWriterCannotFinishFailsTheSave) {
    // Hands the packet context straight to a function, so a case can write packets that the
    // objects themselves would not produce.
    class RawWriter : public akPF::Writer {
    public:
        explicit RawWriter(std::function<void(ioWriteContext&)> write) : mWrite(std::move(write)) {}
        void writeObjects(akPF::WriteInterface& out) override { mWrite(*out.context); }

    private:
        std::function<void(ioWriteContext&)> mWrite;
    };
    struct Case {
        const char* name;
        std::function<void(ioWriteContext&)> write;
        bool result;
    };
    const Case cases[] = {
        {"a registered packet",
         [](ioWriteContext& c) {
             c.beginPacket("node", nullptr);
             c.writeInt(1);
             c.endPacket();
         },
         true},
        {"a packet of a name no module registered",
         [](ioWriteContext& c) {
             c.beginPacket("nobody", nullptr);
             c.writeInt(4);
             c.endPacket();
         },
         false},
        {"a packet left open",
         [](ioWriteContext& c) {
             c.beginPacket("node", nullptr);
             c.writeInt(1);
         },
         false},
    };
    packet_test::MessageCapture quiet;
    for (const Case& c : cases) {
        Example example;
        RawWriter writer(c.write);
        akPF::Header header;
        ASSERT_TRUE(header.init(image(64, 64)));
        int stream = -1;
        writeToMemory([&](ioBufferedStreamOutput& out) {
            EXPECT_EQ(akPF::writeDocumentFile(out, header, writer, true), c.result) << c.name;
            // Copied inside the callback, where the stream is at hand. Together with the result it
            // shows that the save failed on account of the packets, while the stream itself was
            // still good.
            stream = out.status();
        });
        EXPECT_EQ(stream, ioStreamGood) << c.name;
    }
}

TEST(DocumentFile, SaveReplacesTheFileWholeAndKeepsItsPermissions) {
    Example example;
    TempFolder folder;
    const std::string path = folder.file("doc.plyx");
    packet_test::writeFile(path, text("the previous version"));
    // Set explicitly, because the mode of a newly created file depends on the umask. The save must
    // carry 0640 over to the file that takes the old one's place.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    akPF::Header header;
    ASSERT_TRUE(header.init(image(64, 64)));
    ASSERT_TRUE(akPF::saveDocumentFile(wide(path), header, example.writer));
    EXPECT_EQ(packet_test::readFile(path), example.save());
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type from st_mode and leaves the permission bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(folderEntries(folder.path), std::set<std::string>({"doc.plyx"}));
}

// A save that breaks off half-way must leave the old bytes and a folder with no other entry. The
// same holds for saves that are refused at the start.
TEST(DocumentFile, AFailedSaveLeavesTheOldFileAndNoTemporary) {
    TempFolder folder;
    const std::string path = folder.file("doc.plyx");
    const Bytes old = text("the previous version");
    packet_test::writeFile(path, old);

    // The file system refuses bytes beyond 64 KiB part-way through the save.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default the signal for exceeding the limit would kill the child. Ignored, it lets the
        // write fail with an error that the save has to handle and report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {65536, 65536};
        setrlimit(RLIMIT_FSIZE, &limit);
        Services services;
        hookModule(services.bus);
        akTXN::Manager manager;
        ListWriter writer;
        std::vector<std::unique_ptr<Node>> nodes;
        for (int i = 0; i < 100000; ++i) {
            // The multiplication wraps in 32 bits and happens before the shift: 1 gives 20737779
            // and 2 gives 7921126. Such scattered values compress poorly, which helps the output
            // outgrow the limit.
            nodes.emplace_back(new Node(manager, i * 2654435761u >> 7));
            writer.objects.push_back(nodes.back().get());
        }
        akPF::Header header;
        header.init(image(64, 64));
        // Exit status 0 means that the save failed, as it should. _exit leaves at once, without
        // running the exit handlers or flushing the output buffers copied from the parent.
        _exit(akPF::saveDocumentFile(wide(path), header, writer) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status, so that is ruled out first.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save reported success";
    EXPECT_EQ(packet_test::readFile(path), old);
    EXPECT_EQ(folderEntries(folder.path), std::set<std::string>({"doc.plyx"}));

    // Refused before a byte is written: an invalid header, a missing folder.
    Example example;
    akPF::Header invalid;
    EXPECT_FALSE(akPF::saveDocumentFile(wide(path), invalid, example.writer));
    akPF::Header header;
    ASSERT_TRUE(header.init(image(64, 64)));
    EXPECT_FALSE(akPF::saveDocumentFile(wide(folder.file("missing/doc.plyx")), header, example.writer));
    EXPECT_EQ(packet_test::readFile(path), old);
    EXPECT_EQ(folderEntries(folder.path), std::set<std::string>({"doc.plyx"}));
}

// The document must land in the file the link names while the link stays a link. That holds for a
// target in another folder and for one that does not exist yet, where the save creates it.
TEST(DocumentFile, SaveThroughALinkReplacesTheFileItNames) {
    Example example;
    akPF::Header header;
    ASSERT_TRUE(header.init(image(64, 64)));
    const Bytes expected = example.save();
    struct Case {
        const char* name;
        const char* linkTarget;  // what the link names
        const char* holder;      // the file that ends up with the document
        mode_t mode;             // its mode beforehand; 0 for none
    } cases[] = {
        {"link to a file", "real.plyx", "real.plyx", 0600},
        {"link into a subfolder", "sub/real.plyx", "sub/real.plyx", 0640},
        {"link to a missing file", "later.plyx", "later.plyx", 0},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        ASSERT_EQ(mkdir(folder.file("sub").c_str(), 0755), 0);
        const std::string holder = folder.file(c.holder), link = folder.file("doc.plyx");
        // Mode 0 marks the case with no file beforehand: nothing is created here and no mode is
        // compared later.
        if (c.mode) {
            packet_test::writeFile(holder, text("the previous version"));
            ASSERT_EQ(chmod(holder.c_str(), c.mode), 0);
        }
        // The target is relative, so it is resolved from the folder that holds the link, not from
        // the working directory.
        ASSERT_EQ(symlink(c.linkTarget, link.c_str()), 0);
        ASSERT_TRUE(akPF::saveDocumentFile(wide(link), header, example.writer)) << c.name;
        struct stat info;
        // lstat looks at the link itself, where stat would follow it and describe the document.
        ASSERT_EQ(lstat(link.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << c.name << ": the link was replaced";
        EXPECT_EQ(packet_test::readFile(holder), expected) << c.name;
        ASSERT_EQ(stat(holder.c_str(), &info), 0);
        if (c.mode) {
            EXPECT_EQ(info.st_mode & 07777, c.mode) << c.name;
        }
        std::set<std::string> names{"doc.plyx", "sub"};
        // A holder in the subfolder does not appear in this listing, which covers the top folder
        // alone; "real.plyx" is added, "sub/real.plyx" is not.
        if (std::string(c.holder).find('/') == std::string::npos) names.insert(c.holder);
        EXPECT_EQ(folderEntries(folder.path), names) << c.name;
    }

    // A FIFO is written in place, never replaced by a file.
    TempFolder folder;
    const std::string fifo = folder.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Bytes received;
    // Opening a FIFO for writing waits until someone opens it for reading, so the reader needs a
    // thread of its own; one thread doing both in turn would hang.
    std::thread reader([&] { received = packet_test::readFile(fifo); });
    EXPECT_TRUE(akPF::saveDocumentFile(wide(fifo), header, example.writer));
    // received belongs to the other thread until it is joined, so the comparison has to wait for
    // this.
    reader.join();
    EXPECT_EQ(received, expected);
    struct stat info;
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}
