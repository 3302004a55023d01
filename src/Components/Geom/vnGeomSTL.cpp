#include "Geom/vnGeomSTL.h"

#include "Geom/vnGeomEntity.h"
#include "Geom/vnGeomMeshWeld.h"

#include "Base/vnOSFile.h"
#include "Base/vnOSSystem.h"
#include "Base/vnProgress.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vnGeom {

namespace {

constexpr std::size_t kRecordBytes = 50;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Welds the corners as they are read: the unwelded mesh, three vertices a
// facet, is never built.
bool readBinary(std::FILE* file, std::uint32_t count, CompactMesh& mesh) {
    mesh.setNumTriangles(int(count));
    int* corners = mesh.getTriangleIndices();
    vnOS::adviseLargePages(corners, 3 * std::size_t(count) * sizeof(int));
    // A closed mesh has about half as many vertices as facets.
    PositionWelder welder(count / 2);
    // Records come in blocks: one fread per record costs more than the parsing.
    constexpr std::uint32_t kBlock = 4096;
    std::vector<unsigned char> buffer(kBlock * kRecordBytes);
    for (std::uint32_t first = 0; first < count; first += kBlock) {
        const std::uint32_t n = std::min(kBlock, count - first);
        if (std::fread(buffer.data(), kRecordBytes, n, file) != n) return false;
        for (std::uint32_t k = 0; k < n; ++k) {
            float c[9];
            std::memcpy(c, buffer.data() + k * kRecordBytes + 12, sizeof c);
            int* v = corners + 3 * std::size_t(first + k);
            for (int j = 0; j < 3; ++j) v[j] = welder.add(c + 3 * j);
        }
    }
    // Vertices in the order of their positions, as welding a read mesh numbers them.
    const std::vector<int> rank = welder.ranks();
    const int vertices = welder.getNumGroups();
    mesh.setNumVertices(vertices);
    float* positions = mesh.getVertices();
    vnOS::adviseLargePages(positions, 3 * std::size_t(vertices) * sizeof(float));
    const float* grouped = welder.getPositions();
    for (int g = 0; g < vertices; ++g)
        std::memcpy(positions + 3 * std::size_t(rank[std::size_t(g)]), grouped + 3 * std::size_t(g),
                    3 * sizeof(float));
    for (std::size_t i = 0; i < 3 * std::size_t(count); ++i) corners[i] = rank[std::size_t(corners[i])];
    return true;
}

// The ASCII text with a cursor; words are runs of non-space characters.
class Tokens {
public:
    explicit Tokens(std::string text) : mText(std::move(text)) {}

    bool atEnd() {
        skipSpace();
        return mPos >= mText.size();
    }
    std::size_t position() const { return mPos; }
    void seek(std::size_t pos) { mPos = pos; }
    void skipLine() {
        const std::size_t nl = mText.find('\n', mPos);
        mPos = nl == std::string::npos ? mText.size() : nl + 1;
    }
    // The first line's first word is "solid".
    bool readHeader() {
        const std::size_t nl = mText.find('\n');
        const std::string first = mText.substr(0, nl);
        std::size_t b = 0;
        while (b < first.size() && isSpace(first[b])) ++b;
        std::size_t e = b;
        while (e < first.size() && !isSpace(first[e])) ++e;
        if (first.compare(b, e - b, "solid") != 0) return false;
        mPos = nl == std::string::npos ? mText.size() : nl + 1;
        return true;
    }
    bool word(const char* expected) {
        const char* start;
        std::size_t length;
        if (!next(start, length)) return false;
        return std::strlen(expected) == length && std::memcmp(start, expected, length) == 0;
    }
    // A decimal number at the start of the next word, as a stream reads one:
    // what follows the number in the same word is left for the next read.
    bool number(float& out) {
        skipSpace();
        const char* p = mText.data() + mPos;
        const char* end = p;
        while (end < mText.data() + mText.size() && !isSpace(*end)) ++end;
        if (p < end && *p == '+') ++p;
        const char* digits = p < end && *p == '-' ? p + 1 : p;
        // from_chars would also take "inf" and "nan", which a stream refuses.
        if (digits >= end || !(std::isdigit(static_cast<unsigned char>(*digits)) || *digits == '.'))
            return false;
        const auto result = std::from_chars(p, end, out, std::chars_format::general);
        if (result.ec != std::errc()) return false;
        mPos = std::size_t(result.ptr - mText.data());
        return true;
    }

private:
    static bool isSpace(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
    void skipSpace() {
        while (mPos < mText.size() && isSpace(mText[mPos])) ++mPos;
    }
    bool next(const char*& start, std::size_t& length) {
        skipSpace();
        if (mPos >= mText.size()) return false;
        const std::size_t b = mPos;
        while (mPos < mText.size() && !isSpace(mText[mPos])) ++mPos;
        start = mText.data() + b;
        length = mPos - b;
        return true;
    }

    std::string mText;
    std::size_t mPos = 0;
};

bool readFacet(Tokens& in, float* corners) {
    float normal[3];
    if (!in.word("facet") || !in.word("normal")) return false;
    for (float& value : normal)
        if (!in.number(value)) return false;
    if (!in.word("outer") || !in.word("loop")) return false;
    for (int k = 0; k < 3; ++k) {
        if (!in.word("vertex")) return false;
        for (int c = 0; c < 3; ++c)
            if (!in.number(corners[3 * k + c])) return false;
    }
    return in.word("endloop") && in.word("endfacet");
}

bool readASCII(const std::string& path, CompactMesh& mesh) {
    FilePtr file(std::fopen(path.c_str(), "r"));
    if (!file) return false;
    std::string text;
    char chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;)
        text.append(chunk, got);
    if (std::ferror(file.get())) return false;
    file.reset();

    Tokens in(std::move(text));
    if (!in.readHeader()) return false;
    // Chunks that never move once filled.
    std::deque<float> corners;
    while (!in.atEnd()) {
        const std::size_t mark = in.position();
        float facet[9];
        if (readFacet(in, facet)) {
            corners.insert(corners.end(), facet, facet + 9);
            if (corners.size() > std::size_t(INT_MAX) - 9) return false;
        } else {
            in.seek(mark);
            in.skipLine();
        }
    }
    const int numVertices = int(corners.size() / 3);
    if (numVertices == 0) return false;
    mesh.setNumVertices(numVertices);
    std::copy(corners.begin(), corners.end(), mesh.getVertices());
    const int numTriangles = numVertices / 3;
    mesh.setNumTriangles(numTriangles);
    MeshTriangle* triangles = mesh.getTriangles();
    for (int i = 0; i < numTriangles; ++i) triangles[i] = MeshTriangle(3 * i, 3 * i + 1, 3 * i + 2);
    return true;
}

}  // namespace

bool readSTL(CompactMesh& mesh, const vnOS::Filename& filename) {
    vnOS::StopWatch watch;
    watch.start();
    vnOS::FileInfo info;
    // Only regular files: a device or a pipe has no size to test and may never end.
    if (vnOS::File::getInfo(filename.path, info).code != 0 || !info.exists || !info.isFile) return false;
    const std::string path = filename.path.asCString();

    vn::Reference<CompactMesh> read(new CompactMesh);
    bool binary = false;
    {
        FilePtr file(std::fopen(path.c_str(), "rb"));
        if (!file) return false;
        unsigned char header[84];
        if (std::fread(header, 1, sizeof header, file.get()) == sizeof header) {
            std::uint32_t count;
            std::memcpy(&count, header + 80, 4);
            const std::int64_t expected = 84 + std::int64_t(kRecordBytes) * count;
            if (info.size == expected) {
                binary = true;
                // Nine floats a facet: the vertex array's float count is an int.
                if (count == 0 || count > std::uint32_t(INT_MAX / 9)) return false;
                if (!readBinary(file.get(), count, *read)) return false;
            }
        }
    }
    if (!binary && !readASCII(path, *read)) return false;

    meshDebugChannel().print("read %s STL file (%d triangles): %g s\n", binary ? "binary" : "ASCII",
                             read->getNumTriangles(), watch.elapsed());
    vnUtil::Progress progress;
    if (!binary) meshCompact(*read, progress);
    // Swapping leaves a mesh with an allocator as it was; such a mesh gets a copy.
    if (mesh.getArrayAllocator())
        mesh = *read;
    else
        mesh.swap(*read);
    progress.finish();
    return true;
}

}  // namespace vnGeom
