/*
 * Reads Wavefront OBJ text into a mesh and writes a mesh back as OBJ text. ObjFile gathers a file
 * into flat lists in which faces keep 1-based indices; once the last line is read, validate drops
 * faces with bad positions and makes the rest 0-based. readOBJ builds a separate mesh from these
 * lists and hands it to the caller's mesh as its last step, so a failed read changes nothing.
 * Writing streams the vertices and triangles to a path supplied by the file replacement helper,
 * which learns from the result whether the write succeeded.
 */
#include "Geom/vnGeomOBJ.h"

#include "Base/vnOSFile.h"
#include "Base/vnOSReplaceFile.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace vnGeom {

namespace {

// A fixed set, so the answer does not depend on the global locale and a negative char is a valid
// argument.
bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Whether word spells a number that is not finite ("nan", "-inf", "Infinity").
bool spellsNonFinite(const std::string& word) {
    float value = 0;
    // from_chars accepts no leading plus, so the sign is skipped first; it has no bearing on
    // whether the value is finite. A number too large for a float, such as 1e999, comes back as
    // out of range and does not count as non-finite.
    const char* first = word.data() + (!word.empty() && (word[0] == '+' || word[0] == '-'));
    const auto result = std::from_chars(first, word.data() + word.size(), value);
    return result.ec == std::errc() && !std::isfinite(value);
}

// Up to count floats from the text; an unreadable one and the rest stay 0.
// Answers whether the one that stopped the read spells a number that is not
// finite.
bool readFloats(const std::string& line, std::size_t from, float* out, int count) {
    std::istringstream in(line.substr(from));
    // The classic locale keeps the point as decimal separator whatever the global locale is.
    in.imbue(std::locale::classic());
    for (int k = 0; k < count; ++k) {
        float value = 0;
        // A failed extraction may already have consumed characters, so the position is kept for
        // rereading the same text as a word.
        const std::streampos at = in.tellg();
        if (!(in >> value)) {
            in.clear();
            in.seekg(at);
            std::string word;
            // When the line simply has too few numbers no word is left, and the answer is false.
            return bool(in >> word) && spellsNonFinite(word);
        }
        out[k] = value;
    }
    return false;
}

bool parseInt(const char*& p, const char* end, long long& out) {
    // Accepts no leading space or plus sign and fails on overflow. p moves only on success.
    const auto result = std::from_chars(p, end, out);
    if (result.ec != std::errc() || result.ptr == p) return false;
    p = result.ptr;
    return true;
}

// The reader state of one file: the lists in file order, faces flat.
class ObjFile {
public:
    bool parse(std::istream& in);

    std::vector<MeshVertex> positions;
    std::vector<MeshNormal> normals;
    std::vector<MeshUV> uvs;
    // Per face its corner count; per corner its position, uv and normal
    // indices, 1-based until toZeroBased, −1 for none.
    std::vector<int> cornerCounts;
    std::vector<int> cornerPositions, cornerUVs, cornerNormals;
    // Per face its line and its first position index as written.
    std::vector<int> faceLines;
    // 0 when the position indices were all in range as the face was read. A nonzero entry may
    // belong to a valid face whose positions come later; validate uses it only for a dropped one.
    std::vector<long long> faceFirstIndex;
    int lineNumber = 0;
    int nonFiniteNumbers = 0;
    int droppedFaces = 0, firstDroppedLine = 0;
    long long firstDroppedIndex = 0;

private:
    bool parseFace(const std::string& line);
    void validate();
};

// One face line; false when a corner is not of the forms p, p/t, p/t/n, p//n.
bool ObjFile::parseFace(const std::string& line) {
    std::vector<int> p, t, n;
    std::vector<long long> written;
    // Skips the "f " that the caller has matched.
    const char* c = line.data() + 2;
    const char* end = line.data() + line.size();
    const long long numPositions = static_cast<long long>(positions.size()),
                    numUVs = static_cast<long long>(uvs.size()),
                    numNormals = static_cast<long long>(normals.size());
    // Negative indices count back from the elements read so far, so they must be resolved at this
    // line: with 8 positions, −1 gives 8 and −8 gives 1. A value that does not fit an int becomes
    // 0, which no 1-based list contains.
    auto relative = [](long long index, long long count) {
        const long long v = index < 0 ? index + count + 1 : index;
        return v < INT32_MIN || v > INT32_MAX ? 0 : int(v);
    };
    while (true) {
        while (c < end && isCSpace(*c)) ++c;
        if (c == end) break;
        long long pi = 0, ti = 0, ni = 0;
        bool hasT = false, hasN = false;
        // Corners are collected in local lists, so returning here leaves the members without half
        // a face.
        if (!parseInt(c, end, pi)) return false;
        if (c < end && *c == '/') {
            ++c;
            if (c < end && *c == '/') {
                ++c;
                if (!parseInt(c, end, ni)) return false;
                hasN = true;
            } else {
                if (!parseInt(c, end, ti)) return false;
                hasT = true;
                if (c < end && *c == '/') {
                    ++c;
                    if (!parseInt(c, end, ni)) return false;
                    hasN = true;
                }
            }
        }
        // Rejects trailing text in a corner, as in "1/2/3/4" or "3x".
        if (c < end && !isCSpace(*c)) return false;
        p.push_back(relative(pi, numPositions));
        written.push_back(pi);
        t.push_back(hasT ? relative(ti, numUVs) : -1);
        n.push_back(hasN ? relative(ni, numNormals) : -1);
    }
    // A face with fewer than three corners is skipped without counting as malformed or dropped.
    if (p.size() < 3) return true;
    cornerCounts.push_back(int(p.size()));
    faceLines.push_back(lineNumber);
    // The first corner out of range, for the report.
    long long outside = 0;
    // Since 0 means that no corner is out of range, an index written as 0 is stored as −1.
    for (std::size_t k = 0; k < p.size() && outside == 0; ++k)
        if (p[k] < 1 || p[k] > numPositions) outside = written[k] == 0 ? -1 : written[k];
    faceFirstIndex.push_back(outside);
    cornerPositions.insert(cornerPositions.end(), p.begin(), p.end());
    cornerUVs.insert(cornerUVs.end(), t.begin(), t.end());
    cornerNormals.insert(cornerNormals.end(), n.begin(), n.end());
    return true;
}

bool ObjFile::parse(std::istream& in) {
    if (!in.good()) return false;
    std::string line;
    while (std::getline(in, line)) {
        // Counts blank and comment lines too, so reported numbers match the file.
        ++lineNumber;
        std::size_t b = 0, e = line.size();
        while (b < e && isCSpace(line[b])) ++b;
        while (e > b && isCSpace(line[e - 1])) --e;
        line = line.substr(b, e - b);
        if (line.empty() || line[0] == '#' || line[0] == '$') continue;
        if (line.compare(0, 2, "v ") == 0) {
            MeshVertex v;
            float xyz[3] = {0, 0, 0};
            // Adds one at most per line, because reading stops at the first number it cannot take.
            nonFiniteNumbers += readFloats(line, 2, xyz, 3);
            v.x = xyz[0];
            v.y = xyz[1];
            v.z = xyz[2];
            // Stored even when its numbers were unreadable; leaving it out would shift the index
            // of every later position.
            positions.push_back(v);
        } else if (line.compare(0, 3, "vn ") == 0) {
            float xyz[3] = {0, 0, 0};
            readFloats(line, 3, xyz, 3);
            normals.emplace_back(xyz[0], xyz[1], xyz[2]);
        } else if (line.compare(0, 3, "vt ") == 0) {
            float uv[2] = {0, 0};
            readFloats(line, 3, uv, 2);
            uvs.emplace_back(uv[0], uv[1]);
        } else if (line.compare(0, 2, "f ") == 0) {
            // A face with a corner that is no index is dropped whole.
            parseFace(line);
        }
    }
    // Runs after the last line, so a positive index may refer to a position further down the file.
    validate();
    return true;
}

void ObjFile::validate() {
    const int numPositions = int(positions.size()), numUVs = int(uvs.size()),
              numNormals = int(normals.size());
    std::vector<int> counts, ps, ts, ns;
    std::size_t at = 0;
    for (std::size_t face = 0; face < cornerCounts.size(); ++face) {
        const int count = cornerCounts[face];
        bool valid = true;
        for (int k = 0; k < count; ++k) {
            const int p = cornerPositions[at + std::size_t(k)];
            if (p < 1 || p > numPositions) valid = false;
        }
        // The increment runs for each invalid face, while the body runs for the first alone. With
        // 8 positions, "f 1 2 9" is dropped and 9 is the index reported.
        if (!valid && droppedFaces++ == 0) {
            firstDroppedLine = faceLines[face];
            firstDroppedIndex = faceFirstIndex[face];
        }
        if (valid) {
            counts.push_back(count);
            for (int k = 0; k < count; ++k) {
                const std::size_t i = at + std::size_t(k);
                const int t = cornerUVs[i], n = cornerNormals[i];
                ps.push_back(cornerPositions[i] - 1);
                // A bad uv or normal index costs the corner that attribute, not the face.
                ts.push_back(t < 1 || t > numUVs ? -1 : t - 1);
                ns.push_back(n < 1 || n > numNormals ? -1 : n - 1);
            }
        }
        // Advances past dropped faces as well, or the following faces would read the wrong
        // corners.
        at += std::size_t(count);
    }
    // faceLines and faceFirstIndex keep their entries for dropped faces, so afterwards they need
    // not line up with cornerCounts.
    cornerCounts.swap(counts);
    cornerPositions.swap(ps);
    cornerUVs.swap(ts);
    cornerNormals.swap(ns);
}

// Vertex arrays share one numbering, so one index serves all fields. Vertex 5 is written as 5,
// 5/5, 5//5 or 5/5/5.
void writeCorner(std::ostream& out, int k, bool normals, bool uvs) {
    out << k;
    if (normals && uvs)
        out << '/' << k << '/' << k;
    else if (normals)
        out << "//" << k;
    else if (uvs)
        out << '/' << k;
}

}  // namespace

bool readOBJ(CompactMesh& mesh, const vnOS::Filename& filename) { return readOBJ(mesh, filename, nullptr); }

bool readOBJ(CompactMesh& mesh, const vnOS::Filename& filename, OBJReadReport* report) {
    // Only regular files: a device or a pipe may never end.
    vnOS::FileInfo info;
    if (vnOS::File::getInfo(filename.path, info).code != 0 || !info.isFile) return false;
    std::ifstream in(filename.path.asCString());
    if (!in.is_open()) return false;
    ObjFile file;
    if (!file.parse(in)) return false;
    // Filled before the checks below can fail, so a caller also learns why a file gave no mesh.
    if (report) {
        report->nonFiniteNumbers = file.nonFiniteNumbers;
        report->droppedFaces = file.droppedFaces;
        report->firstDroppedLine = file.firstDroppedLine;
        report->firstDroppedIndex = file.firstDroppedIndex;
        report->numPositions = int(file.positions.size());
    }
    if (file.positions.empty() || file.cornerCounts.empty()) return false;
    // The mesh counts in int, and three floats per position must stay within that range too.
    if (file.positions.size() > std::size_t(INT_MAX / 3) ||
        file.cornerPositions.size() > std::size_t(INT_MAX))
        return false;
    // The calls below pass these lists as plain runs of floats and of index triples, which
    // requires records without padding.
    static_assert(sizeof(MeshVertex) == 3 * sizeof(float) && sizeof(MeshTriangle) == 3 * sizeof(int));

    vn::Reference<CompactMesh> read(new CompactMesh);
    read->setVertices(int(file.positions.size()), &file.positions[0].x);
    bool polygons = false;
    // One face with more than three corners puts all faces into polygon runs, triangles included
    // as runs of 3.
    for (int count : file.cornerCounts) polygons = polygons || count > 3;
    if (polygons) {
        read->setPolygonSizes(int(file.cornerPositions.size()), int(file.cornerCounts.size()));
        std::copy(file.cornerPositions.begin(), file.cornerPositions.end(), read->getPolygonIndices());
        std::copy(file.cornerCounts.begin(), file.cornerCounts.end(), read->getPolygonLengths());
        read->polygons().starts.resize(0);
    } else {
        // Each face has exactly three corners here, so the flat corner list already has the layout
        // of a triangle array.
        read->setTriangles(int(file.cornerCounts.size()),
                           reinterpret_cast<const MeshTriangle*>(file.cornerPositions.data()));
    }
    // Swapping leaves a mesh with an allocator as it was; such a mesh gets a copy.
    if (mesh.getArrayAllocator())
        mesh = *read;
    else
        mesh.swap(*read);
    return true;
}

bool writeOBJToStream(std::ofstream& out, const CompactMesh& mesh) {
    if (!out.is_open() || !out.good()) return false;
    // Keeps a global locale from writing decimal commas or grouping digits, which would make the
    // text unreadable as OBJ.
    out.imbue(std::locale::classic());
    const int n = mesh.getNumVertices();
    const float* positions = mesh.getVertices();
    const float* normals = n > 0 ? mesh.getNormals() : nullptr;
    const float* uvs = n > 0 ? mesh.getUVs() : nullptr;
    for (int i = 0; positions && i < n; ++i)
        out << "v " << positions[3 * i] << ' ' << positions[3 * i + 1] << ' ' << positions[3 * i + 2] << '\n';
    for (int i = 0; normals && i < n; ++i)
        out << "vn " << normals[3 * i] << ' ' << normals[3 * i + 1] << ' ' << normals[3 * i + 2] << '\n';
    for (int i = 0; uvs && i < n; ++i) out << "vt " << uvs[2 * i] << ' ' << uvs[2 * i + 1] << '\n';
    const MeshTriangle* triangles = mesh.getTriangles();
    // Faces without normals and uvs get wider spacing, as in "f 1  2  3 " with a trailing space;
    // with normals the line is "f 1//1 2//2 3//3". The reader accepts both, as it skips runs of
    // spaces.
    const bool plain = !normals && !uvs;
    for (int t = 0; triangles && t < mesh.getNumTriangles(); ++t) {
        out << "f ";
        for (int k = 0; k < 3; ++k) {
            writeCorner(out, triangles[t].v[k] + 1, normals != nullptr, uvs != nullptr);
            if (plain)
                out << (k < 2 ? "  " : " ");
            else if (k < 2)
                out << ' ';
        }
        out << '\n';
    }
    // Pushes buffered text out, so that a failed write shows in the stream state returned next.
    out.flush();
    return out.good();
}

bool writeOBJ(const CompactMesh& mesh, const vnOS::Filename& filename) {
    return vnOS::replaceFileContents(filename.path.asCString(), [&mesh](int, const char* writtenPath) {
        std::ofstream out(writtenPath, std::ios::out | std::ios::trunc);
        bool ok = writeOBJToStream(out, mesh);
        // Closing can still fail, so the state is checked afterwards and counts towards the
        // result.
        out.close();
        return ok && !out.fail();
    });
}

}  // namespace vnGeom
