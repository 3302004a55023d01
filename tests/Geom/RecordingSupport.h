#pragma once

// Small helpers for the mesh operation tests: a listener that records the
// modifications a mesh announces, a threaded pool installed for a scope, and
// scale matrices.

#include "Geom/vnGeomMesh.h"

#include "Base/vnRTB.h"
#include "Base/vnThreadPool.h"
#include "Base/vnThreadedAlg.h"

#include <cstdint>
#include <memory>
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

// Installs a pool of n threads (none for 0) while it lives.
class PoolScope {
public:
    explicit PoolScope(int n) {
        if (n > 0) {
            mPool = std::make_unique<vnThread::Pool>(n);
            vnUtil::setThreadPool(mPool.get());
        }
    }
    ~PoolScope() { vnUtil::setThreadPool(nullptr); }

private:
    std::unique_ptr<vnThread::Pool> mPool;
};

// The matrix scaling by sx, sy and sz along the axes.
inline vnLinear::AffineMatrixf scaleMatrix(float sx, float sy, float sz) {
    vnLinear::AffineMatrixf m;
    m.m[0][0] = sx;
    m.m[1][1] = sy;
    m.m[2][2] = sz;
    return m;
}

}  // namespace geomtest
