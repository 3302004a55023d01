#pragma once

// The application's shaded draw: the render engine's, drawing every cached
// algorithm as it is and asking nothing of the context between passes.

#include "Render/Engine/vnRenShadedDraw.h"

namespace akGR {

class ShadedDraw : public vnRen::ShadedDraw {
public:
    vnRen::ShadingAlg* getShadingAlg(vnRen::ShadingAlg* alg) override { return alg; }
    void resetDrawContext(vnRen::ShadedDrawContext*, vnRen::DrawObject*) override {}
    void preAlg(vnRen::ShadingAlg&) override {}
    void postAlg(vnRen::ShadingAlg&) override {}
};

}  // namespace akGR
