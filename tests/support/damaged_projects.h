// Projects that read but are not whole: a plain project (neither compressed
// nor checksummed) with one letter of one type name of its type table
// changed, as another tool or a damaged disk may leave it. The reader skips
// the packets of a type it does not know, so what reads lacks every object
// or attribute of that type; each program refuses what it cannot use, in its
// own words, or uses what it can.
#pragma once

#include <cstddef>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace damaged {

// The plain project these are made from, a fuzz seed of the document reader.
inline std::string plainProject(const char* sourceRoot) {
    return std::string(sourceRoot) + "/fuzz/corpus/DocumentModelFuzz/plain.plyx";
}

struct TypeName {
    std::string name;
    std::size_t at = 0;  // offset of its first byte in the file
};

// The type table's names, in table order; the packet layer's own two
// (a string, the end of the file) are no types of the document.
inline std::vector<TypeName> typeNames(const std::string& bytes) {
    std::vector<TypeName> names;
    static const std::regex entry("\n *[0-9]+ ([A-Za-z_][A-Za-z0-9_.]*)");
    const std::string head = bytes.substr(0, 2048);
    for (std::sregex_iterator it(head.begin(), head.end(), entry), end; it != end; ++it)
        if ((*it)[1].str().rfind("packetFile_", 0) != 0)
            names.push_back({(*it)[1].str(), std::size_t(it->position(1))});
    return names;
}

// The project with the name's last letter in the other case.
inline std::string renamed(std::string bytes, const TypeName& type) {
    bytes[type.at + type.name.size() - 1] ^= 0x20;
    return bytes;
}

// What each program says of a project whose type is unknown to it: the end
// of its reason, or null when it reads and is used (plans cuts it; lumetra
// opens it and its fabrication tool starts).
struct Expected {
    const char* type;
    const char* plans;
    const char* lumetra;
};

constexpr const char* kPlansDamaged = "not a project plans can read (missing, damaged or of another kind)";
constexpr const char* kLumetraDamaged = "not a project lumetra can read (damaged or of another kind)";
constexpr const char* kFlat =
    "nothing to cut: no slice holds a part: the model is flat (0 x 0 x 0 in): it has no "
    "thickness to cut into slices";
constexpr const char* kNoPositionOnIt =
    "nothing to cut: no slice holds a part: the model is 2 x 2 x 1 in and none of its slice positions lies "
    "on it";

inline const std::vector<Expected>& table() {
    static const std::vector<Expected> rows = {
        {"vn.st.mesh", kPlansDamaged, kLumetraDamaged},
        {"vn.st.mesh.vertices", kFlat, kFlat},
        {"vn.st.mesh.normals", nullptr, nullptr},
        {"vn.st.mesh.uvs", nullptr, nullptr},
        {"vn.st.mesh.sts", nullptr, nullptr},
        {"vn.st.mesh.colours", nullptr, nullptr},
        {"vn.st.mesh.triangles", kNoPositionOnIt, kNoPositionOnIt},
        {"vn.st.mesh.trinormals", nullptr, nullptr},
        {"vn.st.mesh.seqarray", nullptr, nullptr},
        {"vn.geom.topomesh", nullptr, nullptr},
        {"vn.geom.topomesh.vertex", nullptr, nullptr},
        {"vn.geom.topomesh.edge", nullptr, nullptr},
        {"vn.geom.topomesh.face", nullptr, nullptr},
        {"vn.st.image", nullptr, nullptr},
        {"vn.st.image.parcel", nullptr, nullptr},
        {"vn.st.bitmap", nullptr, nullptr},
        {"vn.st.bitmap.parcel", nullptr, nullptr},
        {"tvnx.ak.hst.manager", nullptr, nullptr},
        {"tvnx.ak.hst.relation", nullptr, nullptr},
        {"tvnx.ak.dmd.fab.assembly", kPlansDamaged, kLumetraDamaged},
        {"tvnx.ak.dmd.fab.layout", kPlansDamaged, kLumetraDamaged},
        {"tvnx.ak.dmd.fab.mesh", kPlansDamaged, kLumetraDamaged},
        // No pipeline: nothing to slice, and nothing for the fabrication tool.
        {"tvnx.ak.dmd.fab.pipeline", "the project holds no model to slice",
         "Fab cannot work on this document"},
        {"tvnx.ak.dmd.fab.prepParams", kPlansDamaged, kLumetraDamaged},
        {"tvnx.ak.dmd.fab.sliceParams", kPlansDamaged, kLumetraDamaged},
        {"tvnx.ak.dmd.fab.slices", kPlansDamaged, kLumetraDamaged},
        {"tvnx.ak.dmd.fab.slicesBBox", nullptr, nullptr},
        {"tvnx.ak.dmd.document", kPlansDamaged, kLumetraDamaged},
        {"tvnx.ak.dmd.object", kPlansDamaged, kLumetraDamaged},
        {"tvnx.ak.dmd.blinnMaterial", nullptr, nullptr},
        {"tvnx.ak.dmd.layeredMaterial", nullptr, nullptr},
        {"tvnx.ak.dmd.planarProjMaterial", nullptr, nullptr},
        {"tvnx.ak.dmd.materialData", kPlansDamaged, kLumetraDamaged},
        {"tvnx.ak.dmd.image", nullptr, nullptr},
        {"tvnx.ak.dmd.camera", kPlansDamaged, kLumetraDamaged},
        {"tvnx.ak.dmd.history", nullptr, nullptr},
        {"tvnx.ak.dmd.mesh", kPlansDamaged, kLumetraDamaged},
        {"tvnx.ak.dmd.meshBBox", nullptr, nullptr},
        {"tvnx.ak.dmd.meshShadingData", nullptr, nullptr},
        {"tvnx.ak.dmd.meshTransform", nullptr, nullptr},
    };
    return rows;
}

// Each row of the table with its project; fewer (none) when the plain
// project's type table does not list the table's types in its order.
struct Case {
    Expected expected;
    std::string project;
};

inline std::vector<Case> cases(const char* sourceRoot) {
    std::ifstream in(plainProject(sourceRoot), std::ios::binary);
    const std::string plain{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::vector<TypeName> names = typeNames(plain);
    std::vector<Case> found;
    if (names.size() != table().size()) return found;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].name != table()[i].type) return {};
        found.push_back({table()[i], renamed(plain, names[i])});
    }
    return found;
}

}  // namespace damaged
