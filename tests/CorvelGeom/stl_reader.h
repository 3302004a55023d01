// A small STL reader for the repair tests: ASCII or binary, each triangle on
// three vertices of its own (the way imported forms reach the repair).
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "mesh_fixtures.h"

namespace mesh_fixtures {

// Reads STL and OFF files into soups whose triangles each hold their own three corners. read_stl
// tells binary from ASCII by size alone: a binary file has exactly 84 + 50 * count bytes, with the
// count at byte 80, so 12 triangles make 684 bytes. Anything else is scanned as text, where each
// three "vertex" entries make one triangle. An unreadable STL path, a wrong OFF header or a bad
// OFF face throws std::runtime_error.
inline Soup read_stl(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Soup soup;
    if (bytes.size() >= 84) {
        std::uint32_t count = 0;
        std::memcpy(&count, bytes.data() + 80, 4);
        if (bytes.size() == 84 + 50 * static_cast<std::size_t>(count)) {
            for (std::size_t i = 0; i < count; ++i) {
                // Skips the 12-byte normal. The 36 bytes after it are the corners, and the last
                // two of the 50 are not read.
                const char* record = bytes.data() + 84 + 50 * i + 12;
                Triangle t;
                for (int k = 0; k < 3; ++k) {
                    float xyz[3];
                    std::memcpy(xyz, record + 12 * k, 12);
                    t[static_cast<std::size_t>(k)] = P(xyz[0], xyz[1], xyz[2]);
                }
                soup.push_back(t);
            }
            return soup;
        }
    }
    std::istringstream text(bytes);
    std::string word;
    Triangle t;
    int corner = 0;
    while (text >> word) {
        if (word != "vertex") continue;
        double x, y, z;
        text >> x >> y >> z;
        t[static_cast<std::size_t>(corner)] = P(x, y, z);
        if (++corner == 3) {
            soup.push_back(t);
            corner = 0;
        }
    }
    return soup;
}

// An OFF file of triangles as a soup.
inline Soup read_off_soup(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    in >> word;
    if (word != "OFF") throw std::runtime_error("not an OFF file: " + path);
    std::size_t nv = 0, nf = 0, ne = 0;
    in >> nv >> nf >> ne;
    std::vector<P> points(nv);
    for (auto& p : points) in >> p[0] >> p[1] >> p[2];
    Soup soup;
    for (std::size_t i = 0; i < nf; ++i) {
        std::size_t k = 0, a = 0, b = 0, c = 0;
        in >> k >> a >> b >> c;
        // The stream is tested first, so a truncated file is refused before its indices are used.
        if (!in || k != 3 || a >= nv || b >= nv || c >= nv) throw std::runtime_error("bad face in " + path);
        soup.push_back({points[a], points[b], points[c]});
    }
    return soup;
}

}  // namespace mesh_fixtures
