/*
 * Checks how a path string is normalised, joined and split, and that one real folder can be made
 * from it. Most tests are tables of literal paths, since the rules lie in the corner cases:
 * repeated slashes, "." and ".." steps, roots and empty parts. Construction, assignment and
 * joining must agree on the cleaned path, because the part getters work on that result. The final
 * test touches the disk and removes what it made.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <string>

#include "Base/vnFilename.h"

using vnOS::Filename;
using vnString::IString;

namespace {

// Copies by length, so a comparison covers the whole string even if it held a null character.
std::wstring w(const IString& s) { return std::wstring(s.c_str(), static_cast<size_t>(s.length())); }

}  // namespace

TEST(Filename, CleanUp) {
    // A parent step is resolved when another step follows it. In "x/y/../../z" the first ".."
    // cancels "y", the second cancels "x", and "z" is left. In "a/../../b" the second one finds
    // nothing to cancel and stays, giving "../b", but directly below the root it is dropped. As
    // the last step it is kept, so "a/b/.." is unchanged.
    struct Case {
        const wchar_t* given;
        const wchar_t* expected;
    } const cases[] = {
        {L"/a//b/", L"/a/b"},
        {L"a///", L"a"},
        {L"/", L"/"},
        {L"//", L"/"},
        {L"", L""},
        {L"a/./b", L"a/./b"},  // "." steps stay
        // ... but are no folder for a parent step to cancel (issue 43)
        {L"a/./../b", L"b"},
        {L"a/b/./../c", L"a/c"},
        {L"/./../x", L"/x"},
        {L"a/././../../b", L"../b"},
        // parent steps
        {L"a/b/../c", L"a/c"},
        {L"/a/../b", L"/b"},
        {L"x/../y", L"y"},
        {L"a/../../b", L"../b"},
        {L"./../x", L"../x"},
        {L"../../x", L"../../x"},
        {L"a/b/..", L"a/b/.."},
        {L"a/b/../", L"a/b/.."},
        {L"x/y/../../z", L"z"},
        {L"a//b//..//c/", L"a/c"},
        {L"../a/../b", L"../b"},
        // an absolute path stays absolute
        {L"/../x", L"/x"},
        {L"/../../x", L"/x"},
        {L"/a/../../x", L"/x"},
        {L"/..", L"/.."},
        {L"/K\xFC"
         L"che/../\x3A9",
         L"/\x3A9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(w(Filename(IString(c.given)).path), c.expected) << c.given;
        // Assigning a string goes through its own operator, which must clean the path just as the
        // constructor does.
        Filename assigned;
        assigned = IString(c.given);
        EXPECT_EQ(w(assigned.path), c.expected) << c.given;
    }
}

TEST(Filename, Join) {
    // The joined text is cleaned as a whole, so a doubled slash collapses and a ".." in the name
    // can cancel a step of the directory: "a/b" with "../c" gives "a/c". An empty directory adds
    // no slash, which would make the result absolute.
    struct Case {
        const wchar_t* directory;
        const wchar_t* name;
        const wchar_t* expected;
    } const cases[] = {
        {L"dir", L"file.txt", L"dir/file.txt"},
        {L"", L"file.txt", L"file.txt"},
        {L"dir/", L"/file", L"dir/file"},
        {L"", L"", L""},
        {L"dir//", L"", L"dir"},
        {L"/", L"x", L"/x"},
        {L"a/b", L"../c", L"a/c"},
        {L"/", L"../x", L"/x"},
        {L"././..", L"..", L"../.."},  // issue 43
    };
    for (const auto& c : cases) {
        EXPECT_EQ(w(Filename::join(IString(c.directory), IString(c.name))), c.expected)
            << c.directory << " + " << c.name;
        EXPECT_EQ(w(Filename(IString(c.directory), IString(c.name)).path), c.expected);
    }
    EXPECT_EQ(w(Filename::join(IString(L"/usr"), IString(L"lib/"), IString(L"libz.so"))),
              L"/usr/lib/libz.so");
}

TEST(Filename, Parts) {
    // The name starts after the last slash and the extension after the last dot of the name. So
    // "libz.so.1" splits into "libz.so" and "1", ".profile" has an empty base name, and ".." gives
    // the base name "." with no extension. The directory has no trailing slash unless it is the
    // root.
    struct Case {
        const wchar_t* path;
        const wchar_t* directory;
        const wchar_t* name;
        const wchar_t* baseName;
        const wchar_t* extension;
    } const cases[] = {
        {L"/usr/lib/libz.so.1", L"/usr/lib", L"libz.so.1", L"libz.so", L"1"},
        {L"/a", L"/", L"a", L"a", L""},
        {L"readme", L"", L"readme", L"readme", L""},
        {L"dir/.profile", L"dir", L".profile", L"", L"profile"},
        {L"file.", L"", L"file.", L"file", L""},
        {L"dir/..", L"dir", L"..", L".", L""},
        {L"dir/.", L"dir", L".", L"", L""},
        {L"/", L"/", L"", L"", L""},
        {L"", L"", L"", L"", L""},
        {L"a/b/K\xFC"
         L"che-\x3A9.plyx",
         L"a/b",
         L"K\xFC"
         L"che-\x3A9.plyx",
         L"K\xFC"
         L"che-\x3A9",
         L"plyx"},
    };
    for (const auto& c : cases) {
        const Filename f{IString(c.path)};
        EXPECT_EQ(w(f.getDirectory()), c.directory) << c.path;
        EXPECT_EQ(w(f.getName()), c.name) << c.path;
        EXPECT_EQ(w(f.getBaseName()), c.baseName) << c.path;
        EXPECT_EQ(w(f.getExtension()), c.extension) << c.path;
    }
}

TEST(Filename, NewPathReplacesTheParts) {
    Filename f{IString(L"/a/b.txt")};
    // Asking for a part before the new assignment matters: a part remembered from the old path
    // would show up in the checks that follow.
    EXPECT_EQ(w(f.getExtension()), L"txt");
    f = IString(L"c/d.obj");
    EXPECT_EQ(w(f.getDirectory()), L"c");
    EXPECT_EQ(w(f.getExtension()), L"obj");

    Filename copy(f);
    EXPECT_EQ(w(copy.getName()), L"d.obj");
    copy = Filename(IString(L"e.stl"));
    EXPECT_EQ(w(copy.getBaseName()), L"e");
    // The copy was given another path in between, and the original must not follow it.
    EXPECT_EQ(w(f.getBaseName()), L"d");
    EXPECT_EQ(f.separator, L'/');
}

// Assignment keeps the source's separator, as copying does (issue 43).
TEST(Filename, AssignmentCopiesTheSeparator) {
    Filename source;
    // The separator is set before the path because it decides where the path splits. With '/' the
    // text "dir\file.txt" would be a single name with no directory.
    source.separator = L'\\';
    source = IString(L"dir\\file.txt");
    Filename copied(source);
    Filename assigned;
    assigned = source;
    Filename moved;
    moved = Filename(source);
    for (const Filename* f : {&copied, &assigned, &moved}) {
        EXPECT_EQ(f->separator, L'\\');
        EXPECT_EQ(w(f->getDirectory()), L"dir");
        EXPECT_EQ(w(f->getName()), L"file.txt");
    }
}

TEST(Filename, CreateDirectory) {
    char pattern[] = "/tmp/vnFilenameTest.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const IString root(pattern);

    // The literal is split because a hex escape takes as many hex digits as follow, and the "c" of
    // "che" would be read as part of it. The bytes are UTF-8, and the stat call below uses the
    // same bytes to prove that the name reaches the disk unchanged.
    const Filename folder(root, IString("K\xC3\xBC"
                                        "che-\xCE\xA9"));
    EXPECT_TRUE(folder.createDirectory());
    struct stat info {};
    ASSERT_EQ(stat((std::string(pattern) + "/K\xC3\xBC"
                                           "che-\xCE\xA9")
                       .c_str(),
                   &info),
              0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_FALSE(folder.createDirectory());  // exists already

    const Filename orphan(root, IString(L"missing/child"));
    EXPECT_FALSE(orphan.createDirectory());  // parents are not created
    EXPECT_FALSE(Filename().createDirectory());

    // rmdir removes empty folders only, so the child goes first. Success on the outer one also
    // shows that the failed attempts left nothing behind.
    EXPECT_EQ(rmdir(folder.path.asCString()), 0);
    EXPECT_EQ(rmdir(pattern), 0);
}
