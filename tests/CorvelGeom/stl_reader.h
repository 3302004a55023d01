// Small STL and OFF readers for the repair tests (an STL triangle gets
// three vertices of its own, the way imported forms reach the repair), and
// the meshes of libcgal-demo's data archive.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mesh_fixtures.h"

namespace mesh_fixtures {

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

// An OFF file of triangles: its points and its faces.
struct OffFile {
    std::vector<P> points;
    std::vector<std::array<int, 3>> faces;
};

inline OffFile read_off_file(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    in >> word;
    if (word != "OFF") throw std::runtime_error("not an OFF file: " + path);
    std::size_t nv = 0, nf = 0, ne = 0;
    in >> nv >> nf >> ne;
    OffFile off;
    off.points.resize(nv);
    for (auto& p : off.points) in >> p[0] >> p[1] >> p[2];
    for (std::size_t i = 0; i < nf; ++i) {
        std::size_t k = 0, a = 0, b = 0, c = 0;
        in >> k >> a >> b >> c;
        if (!in || k != 3 || a >= nv || b >= nv || c >= nv) throw std::runtime_error("bad face in " + path);
        off.faces.push_back({static_cast<int>(a), static_cast<int>(b), static_cast<int>(c)});
    }
    return off;
}

// An OFF file of triangles as a soup.
inline Soup read_off_soup(const std::string& path) {
    const OffFile off = read_off_file(path);
    Soup soup;
    for (const auto& f : off.faces)
        soup.push_back({off.points[static_cast<std::size_t>(f[0])],
                        off.points[static_cast<std::size_t>(f[1])],
                        off.points[static_cast<std::size_t>(f[2])]});
    return soup;
}

// Unpacks the named files of libcgal-demo's data archive into a folder of
// its own (named after `tag`); empty when the archive or tar is missing.
inline std::filesystem::path unpack_cgal_meshes(const std::string& tag,
                                                const std::vector<std::string>& files) {
    const std::string archive = "/usr/share/doc/libcgal-dev/data.tar.gz";
    if (!std::filesystem::exists(archive)) return {};
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("corvel-" + tag + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string command = "tar -xzf " + archive + " -C " + dir.string();
    for (const std::string& f : files) command += " " + f;
    if (std::system(command.c_str()) != 0) return {};
    return dir;
}

}  // namespace mesh_fixtures
