#pragma once

// Helpers of the resource tests: a temporary folder removed with its
// contents, small files written into it, and a call context that publishes
// one loader.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "Base/vnImage.h"
#include "Resources/akRESLoader.h"
#include "Support/akCallInfo.h"
#include "Support/akRESImageIO.h"
#include "Support/vnKRCache.h"

namespace restest {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "resources-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
        mPath = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return mPath; }
    std::string file(const std::string& name) const { return mPath + "/" + name; }

    // Writes text to the file name inside the folder (making its folders).
    std::string write(const std::string& name, const std::string& text) const {
        const std::string path = file(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

private:
    std::string mPath;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Publishes a loader and a cache in the call context for the scope's life
// (either may be null: it is then left out); the cache is also the cache's
// process-wide instance.
class LoaderContext {
public:
    explicit LoaderContext(akRES::Loader* loader, vnKRCache::Manager* cache = nullptr) {
        if (loader) mInfo.add(loader);
        if (cache) {
            mInfo.add(cache);
            vnKRCache::Manager::setInstanceFunction([cache]() -> vnKRCache::Manager& { return *cache; });
        }
        akSupport::CallInfo::setProvider([this]() -> const akSupport::CallInfo& { return mInfo; });
    }
    ~LoaderContext() {
        akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
        vnKRCache::Manager::setInstanceFunction(nullptr);
    }
    LoaderContext(const LoaderContext&) = delete;
    LoaderContext& operator=(const LoaderContext&) = delete;

private:
    akSupport::CallInfo mInfo;
};

// The header of a PNG file of that size: all the test image service reads.
inline void writePngHeader(const std::string& path, std::uint32_t width, std::uint32_t height) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    unsigned char bytes[33] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (int i = 0; i < 4; ++i) {
        bytes[16 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
        bytes[20 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
    }
    bytes[24] = 8;
    bytes[25] = 6;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// An image service that reads the size from a PNG header into an empty
// four-byte image of that size, and counts its reads.
class CountingImageService : public akRES::ImageIO {
public:
    vn::Reference<vnImage::Image> readImage(const vnString::IString& path) override {
        ++reads;
        lastPath = path.asCString();
        std::ifstream in(lastPath, std::ios::binary);
        unsigned char header[24] = {};
        if (!in.read(reinterpret_cast<char*>(header), sizeof header) || header[1] != 'P' || header[12] != 'I')
            return vn::Reference<vnImage::Image>();
        auto word = [&](int at) {
            return int(header[at]) << 24 | int(header[at + 1]) << 16 | int(header[at + 2]) << 8 |
                   int(header[at + 3]);
        };
        vn::Reference<vnImage::TypedImage<vnImage::Byte4>> image(new vnImage::TypedImage<vnImage::Byte4>);
        image->resize(word(16), word(20));
        return image;
    }
    vnString::IString getLibraryFolder() override { return vnString::IString(libraryFolder.c_str()); }
    void writeImageToMemory(const vn::Reference<vnImage::Image>&, unsigned char*& bytes, int& size) override {
        bytes = nullptr;
        size = 0;
    }
    vn::Reference<vnImage::Image> readImageFromMemory(const unsigned char*, int) override {
        return vn::Reference<vnImage::Image>();
    }

    int reads = 0;
    std::string lastPath;
    std::string libraryFolder = "/user/library";
};

// The number of times needle occurs in text.
inline int occurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// A number argument of a script function: the call with X for the number,
// the start of its refusal, and whether the number is taken as an int (else
// as a real quantity).
struct NumberArgument {
    const char* call;
    const char* refusal;
    bool integer;
};

// Issue 180: runs the call with each of NaN, the infinities, ±2^31 and
// ±2^53 for X through run(call, printed), which says whether the script
// read. A finite real or an int in range reads with nothing printed; any
// other number is refused, naming the function, the argument and why.
template <class Run>
void expectEdgeNumbers(const NumberArgument& argument, Run run) {
    const struct {
        const char* text;
        bool finite, isInt;
    } numbers[] = {{"0/0", false, false}, {"1/0", false, false}, {"-1/0", false, false},
                   {"2^31", true, false}, {"-2^31", true, true}, {"2^53", true, false},
                   {"-2^53", true, false}};
    for (const auto& number : numbers) {
        std::string call = argument.call;
        call.replace(call.find('X'), 1, number.text);
        SCOPED_TRACE(call);
        std::string printed;
        const bool read = run(call, printed);
        if (number.finite && (number.isInt || !argument.integer)) {
            EXPECT_TRUE(read) << printed;
            EXPECT_EQ(printed, "");
        } else {
            EXPECT_FALSE(read);
            EXPECT_NE(printed.find(argument.refusal), std::string::npos) << printed;
            EXPECT_NE(
                printed.find(argument.integer ? " outside -2147483648..2147483647)" : " is not finite)"),
                std::string::npos)
                << printed;
        }
    }
}

// Seconds of processor time the calling thread has used: the work a run
// did, which a busy machine does not stretch as it stretches the wall
// clock.
inline double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A Lua function far(v): a table of 86 values v whose border Lua 5.1 finds
// at 1,107,296,255 (slots 1..30 and 32, then keys the length's search
// doubles through and halves between).
inline constexpr char kFarBorder[] =
    "local function far(v) local t = {} for i = 1, 30 do t[i] = v end t[32] = v "
    "local i, j = 32, 33 while j * 2 < 2^31 do t[j] = v i = j j = j * 2 end "
    "while j - i > 1 do local m = math.floor((i + j) / 2) t[m] = v i = m end "
    "assert(#t == 1107296255) return t end ";

// Issue 180: a chunk that fills most of a script's 32 MB, about 31 MB in 29
// texts of 1 MB and a table made for the results, so that little is left
// for the calls that follow. The texts are copies of one built once, which
// takes a fraction of the time building each anew took: the script's clock
// is wall time, and a busy machine stretched that past it. It fits the cap
// by itself.
inline std::string padNearTheCap() {
    return "local s = ('x'):rep(2^10):rep(2^10) local pad = {} for i = 1, 28 do pad[i] = s .. i end "
           "local keep = {} for i = 1, 2^16 do keep[i] = false end ";
}

// Then calls call until the memory cap stops it, keeping each result in the
// table made beforehand: the allocation that fails is the result's block.
inline std::string callUntilTheCap(const std::string& call) {
    return padNearTheCap() + "for i = 1, 2^16 do keep[i] = " + call + " end ";
}

}  // namespace restest
