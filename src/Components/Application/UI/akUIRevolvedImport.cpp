/*
 * Turns a flat list of profile coordinates into a mesh of revolution and passes it to the
 * fabrication tool as an OBJ file. newMeshFromRevolvedPolyline checks the limits, builds the mesh,
 * writes it to a temporary file and calls the form import that it finds by name in the
 * application's function table. Exceeded limits throw std::invalid_argument, while a mesh without
 * area, a failed write or an absent import returns false. The same function is entered in that
 * table when InitializeFunctionsMsg arrives.
 */
#include "Application/UI/akUIRevolvedImport.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIFunctionTable.h"
#include "Application/UI/akUIMessages.h"
#include "Base/vnFilename.h"
#include "Base/vnOSFile.h"
#include "Base/vnOSSystem.h"
#include "Geom/vnGeomMeshHit.h"
#include "Geom/vnGeomMeshStrip.h"
#include "Geom/vnGeomOBJ.h"
#include "Geom/vnGeomRevolve.h"
#include "Support/akCallInfo.h"
#include "Support/akFunction.h"
#include "Support/akLimits.h"

namespace akUI {

namespace {

// Removes the temporary file when the import is done with it, whichever
// way it ends: a file left behind would pile up in the temporary folder.
class TemporaryFile {
public:
    TemporaryFile() { vnOS::getTempFilename(mName, vnString::IString(L"obj")); }
    ~TemporaryFile() {
        // An empty path means that no temporary name was obtained, so there is nothing to remove.
        // The result is dropped because a destructor has no way to report it.
        if (!mName.path.isEmpty()) (void)vnOS::removeFile(mName);
    }
    // A copy would remove the file while the other object still stands for it.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const vnOS::Filename& name() const { return mName; }

private:
    vnOS::Filename mName;
};

// Stops at the first triangle whose edge cross product is not zero; its length is twice the area.
// Corners (0,0,0), (1,0,0), (0,1,0) give length 1, three equal corners give 0. There is no
// tolerance, so even a tiny area counts.
bool hasArea(const vnGeom::CompactMesh& mesh) {
    const float* p = mesh.getVertices();
    for (int t = 0; t < mesh.getNumTriangles(); ++t) {
        const vnGeom::MeshTriangle& tri = mesh.getTriangles()[t];
        const vnLinear::Point a(p[3 * tri.v[0]], p[3 * tri.v[0] + 1], p[3 * tri.v[0] + 2]);
        const vnLinear::Point b(p[3 * tri.v[1]], p[3 * tri.v[1] + 1], p[3 * tri.v[1] + 2]);
        const vnLinear::Point c(p[3 * tri.v[2]], p[3 * tri.v[2] + 1], p[3 * tri.v[2] + 2]);
        if (vnLinear::cross(b - a, c - a).length() > 0) return true;
    }
    return false;
}

vn::Reference<vnGeom::CompactMesh> revolve(const vn::vector<float>& profile, int segments) {
    vn::vector<vnLinear::Point2> points;
    vn::vector<double> parameters;
    // Takes the floats in pairs and ignores an odd one at the end: five floats give two points,
    // with parameters 0 and 1.
    for (int i = 0; i + 1 < int(profile.size()); i += 2) {
        points.push_back(vnLinear::Point2(profile[i], profile[i + 1]));
        parameters.push_back(double(points.size() - 1));
    }
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh());
    vnGeom::revolvePolyline(mesh, vnGeom::Polyline2d(points, parameters), segments);
    // hasArea looks at triangles only, so a mesh that holds none yet is triangulated from its
    // sequences first; otherwise it would be dropped as having no area.
    if (mesh && mesh->getNumTriangles() == 0) vnGeom::meshTriangulateSequences(mesh.get());
    // A single point, or points on one spot, revolve into a ring of
    // triangles without area: nothing to import.
    if (mesh && !hasArea(*mesh)) mesh = nullptr;
    return mesh;
}

// The form import of the fabrication tool, as registered in the
// application's table; false when none is.
bool importForm(const vnString::CString& file) {
    Application* app = akSupport::CallInfo::current().get<Application>();
    if (!app) return false;
    // Looked up at call time, so this code needs no link to the fabrication tool and uses
    // whichever import is registered at that moment.
    const Function entry = app->getFunctionRegistry()->find(vnString::CString("fabImportFormByName"));
    if (!entry.isValid()) return false;
    const akDYD::ArgList arguments{new akDYD::Arg(file), new akDYD::Arg(true)};
    const vn::Reference<akDYD::Arg> result = entry.getFunction()->call(arguments);
    // A call that returns no result counts as a failed import.
    return result && result->as<bool>();
}

// Registration -------------------------------------------------------------------

void onInitializeFunctions(InitializeFunctionsMsg& message) {
    FunctionTable* table = message.getRegistry();
    if (!table) return;
    table->add(Function(
        akDYD::makeFunction(vnString::CString("newMeshFromRevolvedPolyline"), &newMeshFromRevolvedPolyline),
        Context::ApplicationLevel));
}

void connect(akSupport::Broadcaster& bus) {
    vnRTB::connectGlobal(bus.getSignal<InitializeFunctionsMsg>(0),
                         new vnRTB::FunctionArgGlobal<InitializeFunctionsMsg&>(&onInitializeFunctions));
}

}  // namespace

RegistrationUnit& revolvedImportUnit() {
    // One unit serves the whole process, so its pending flag carries over from one initModule run
    // to the next.
    static RegistrationUnit unit(&connect);
    return unit;
}

bool newMeshFromRevolvedPolyline(const vn::vector<float>& profile, double steps) {
    // Refused before anything is made: the mesh grows with points times
    // steps. Taken as given, so that 2.5 is told, not revolved in 2.
    if (const akSupport::Refusal refused =
            akSupport::checkLimit("the steps (argument 2)", akSupport::kRevolveSegments, steps);
        !refused.empty())
        throw std::invalid_argument(refused.text());
    const int segments = int(steps);
    // Half the floats are points, and fewer than three steps count as three: ten floats in 2 steps
    // give 5 * 3 = 15 vertices. The product is formed in double, where a huge profile cannot
    // overflow an int before the comparison.
    const double vertices = double(profile.size() / 2) * std::max(segments, 3);
    if (vertices > akSupport::kMaxRevolvedVertices) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "a profile of %zu points in %d steps would make %.0f vertices; at most %.0f are made",
                      std::size_t(profile.size() / 2), std::max(segments, 3), vertices,
                      akSupport::kMaxRevolvedVertices);
        throw std::invalid_argument(text);
    }
    const vn::Reference<vnGeom::CompactMesh> mesh = revolve(profile, segments);
    if (!mesh) return false;
    // Lives until this function returns, after importForm has finished; the import must have read
    // the file by then, because the destructor removes it.
    const TemporaryFile file;
    if (file.name().path.isEmpty() || !vnGeom::writeOBJ(*mesh, file.name())) return false;
    return importForm(vnString::CString(file.name().path.asCString()));
}

}  // namespace akUI
