#pragma once

// The asynchronous form import's operation: the mesh test and repair on
// the operation's own thread, the placement (or the opening of a project)
// on the main thread when the host finishes it. Its result is a Bool item:
// whether the model arrived.

#include <thread>

#include "Application/UI/akUIAsyncOperation.h"
#include "Base/vnString.h"

namespace vnGeom {
class CompactMesh;
}

namespace akUI {

class Application;

class ImportFormAsync : public AsyncOperation {
public:
    // mesh is null for a project file.
    ImportFormAsync(Application* app, const vnString::CString& path,
                    const vn::Reference<vnGeom::CompactMesh>& mesh, bool newDocument);
    ~ImportFormAsync() override;

    bool isNewDocument() const { return mNewDocument; }
    // The thread the work ran on; no thread before it ran.
    std::thread::id getWorkThread() const { return mWorkThread; }

protected:
    void run() override;
    vn::Reference<akPLST::Item> finish() override;

private:
    Application* mApplication;
    vnString::CString mPath;
    vn::Reference<vnGeom::CompactMesh> mMesh;
    bool mNewDocument;
    bool mSuccess = false;
    std::thread::id mWorkThread;
};

// Used by both imports, inside a document operation.
bool placeImportedMesh(vn::Reference<vnGeom::CompactMesh>& mesh, bool fullRepair);
void queueImportTasks(Application* app, bool framing);

}  // namespace akUI
