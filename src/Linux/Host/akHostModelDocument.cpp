#include "Host/akHostModelDocument.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <functional>

#include "Application/UI/akUIApplication.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDCoreClasses.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDModification.h"
#include "Geom/vnGeomNormals.h"
#include "Host/akHostModel.h"
#include "Host/akHostSession.h"
#include "Host/akTimers.h"
#include "Support/akCallInfo.h"
#include "Support/akTask.h"

namespace akHost {

namespace {

// One change as the host hands work to the core: a task of the document's
// queue in an undo transaction (mode 0). The queue is idle, so it runs
// before addTask returns.
class StepTask : public akSupport::Task {
public:
    explicit StepTask(std::function<void()> body) : akSupport::Task(0), mBody(std::move(body)) {}

protected:
    void run() override { mBody(); }

private:
    std::function<void()> mBody;
};

void step(akUI::Application& application, std::function<void()> body) {
    postTask(&application, new StepTask(std::move(body)));
}

}  // namespace

bool isModelFile(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".stl" || extension == ".obj";
}

bool openModelDocument(Session& session, const std::string& path, int width, int height, std::string& problem,
                       bool& replaced, std::vector<std::string>& warnings) {
    replaced = false;
    vn::Reference<vnGeom::CompactMesh> mesh;
    if (!readModel(path, mesh, problem, &warnings)) return false;
    if (!mesh->getNormals()) vnGeom::meshComputeNormals(*mesh);
    // At the field of view the document's view keeps when it is resized,
    // so every picture size frames the model alike.
    const vnGeom::Camera camera = frameModel(mesh->getBoundingBox(), width, height, "iso",
                                             vnGeom::Camera::PerspectiveParams().fieldOfView);

    // The model was read: only now does the current document go.
    replaced = true;
    if (!session.newDocument()) {
        problem = path + ": no new document could be made for it";
        return false;
    }
    try {
        step(session.application(), [&] {
            akDMD::Document* document = akSupport::CallInfo::current().get<akDMD::Document>();
            akDMD::Mesh* attribute = akDMD::MeshClass::createMesh();
            {
                akDMD::TypedMod<akDMD::Mesh> m(attribute);
                attribute->addMesh(mesh);
                m.commit();
            }
            document->addObject(attribute->object());
            akDMD::Camera* view = document->getCamera();
            akDMD::TypedMod<akDMD::Camera> m(view);
            view->setCamera(camera);
            m.commit();
        });
    } catch (const std::exception& e) {
        problem = path + ": the model could not be put in a document: " + e.what();
        return false;
    }
    return true;
}

}  // namespace akHost
