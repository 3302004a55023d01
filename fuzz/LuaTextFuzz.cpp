// Property lists as Lua text: any file reads without a crash, a leak or a
// hang (the reader's limits stop it), and the tree it yields writes back as
// text that reads back to a tree of the same shape. The same text also runs
// as a resource script, whose functions (createImageSet, createToolBar, ...)
// the dictionary names.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Base/vnFilename.h"
#include "FuzzSupport.h"
#include "Resources/akPLSTLua.h"
#include "Resources/akRESLibrary.h"
#include "Resources/akRESLoader.h"

namespace {

// The input and the written tree, in a folder of this process.
struct Files {
    std::string in, out;
    Files() {
        char pattern[] = "/tmp/lua-text-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        in = std::string(pattern) + "/in.lua";
        out = std::string(pattern) + "/out.lua";
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reader prints each failure; the fuzzer's own report is on stderr.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Files files;
    std::FILE* file = std::fopen(files.in.c_str(), "wb");
    VN_FUZZ_CHECK(file);
    VN_FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    VN_FUZZ_CHECK(std::fclose(file) == 0);

    akRES::readResourceLibrary(vnOS::Filename(vnString::IString(files.in.c_str())));

    vn::Reference<akPLST::Item> tree;
    akPLST::readLuaFile(tree, vnString::IString(files.in.c_str()));
    if (!tree) return 0;
    vn::Reference<akPLST::Item> copy;
    tree->clone(copy);
    VN_FUZZ_CHECK(copy && copy->sameShape(tree.get()));
    // A tree the reader would not read back is refused (a container of more
    // values than one Lua call takes, too many constants, too much memory);
    // what is written reads back, however large.
    if (!akPLST::writeLuaFile(vnString::IString(files.out.c_str()), tree)) return 0;
    vn::Reference<akPLST::Item> back;
    akPLST::readLuaFile(back, vnString::IString(files.out.c_str()));
    VN_FUZZ_CHECK(back && back->sameShape(tree.get()));
    return 0;
}
