#pragma once

// Small helpers for the mesh operation tests: a listener that records the
// modifications a mesh announces, and a threaded pool installed for a scope.

#include "Geom/vnGeomMesh.h"

#include "Base/vnRTB.h"
#include "Base/vnThreadPool.h"
#include "Base/vnThreadedAlg.h"

#include <cstdint>
#include <vector>

namespace geomtest {

struct ModificationLog {
    struct Entry {
        int kind;
        std::uint32_t changed;
        std::uint32_t kept;
    };
    vnRTB::Client client;
    std::vector<Entry> entries;

    explicit ModificationLog(vnGeom::Entity& entity) {
        vnRTB::connectMember(entity.modifiedSignal,
                             new vnRTB::FunctionArgMember<vnGeom::EntityModification&, ModificationLog>(
                                 this, &ModificationLog::onModified),
                             client);
    }
    void onModified(vnGeom::EntityModification& record) {
        auto& m = static_cast<vnGeom::MeshModification&>(record);
        entries.push_back({m.getKind(), m.getChangedMask(), m.getKeptMask()});
    }
};

// Installs a pool of n threads (the caller included) while it lives.
struct InstalledPool {
    explicit InstalledPool(int n) : pool(n) { vnUtil::setThreadPool(&pool); }
    ~InstalledPool() { vnUtil::setThreadPool(nullptr); }
    vnThread::Pool pool;
};

}  // namespace geomtest
