#pragma once

// A small depth buffer in main memory into which the hit test rasterises
// meshes on the processor: first writing the depths of candidate items, then
// testing which items leave visible fragments. Touches no GL state.

#include <memory>
#include <vector>

namespace vnLinear {
struct Matrix4f;
}

namespace vnGeom {
class CompactMesh;
class LineRaster;
class TriRaster;
namespace Clip {
class LineClipper;
class TriangleClipper;
}  // namespace Clip
}  // namespace vnGeom

namespace vnRen {

class DepthMap {
public:
    struct Counters {
        int frontVisible = 0;
        int backVisible = 0;
        int fragments = 0;
    };
    // A fragment that landed on the map: its pixel (column + row × width),
    // depth and facing.
    struct Fragment {
        int pixel;
        float depth;
        bool front;
    };
    // Whether a triangle fragment at texture coordinates (u, v) takes part.
    using FragmentFilter = bool (*)(void* userData, float u, float v);

    DepthMap(int width, int height);
    virtual ~DepthMap();
    DepthMap(const DepthMap&) = delete;
    DepthMap& operator=(const DepthMap&) = delete;

    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }
    // The depth of pixel (column, row) is at column + row * width; unset
    // until clear.
    const float* getDepths() const { return mDepths.data(); }
    void clear(float value);

    void setWriteMode(bool on) { mWriteMode = on; }
    bool isWriteMode() const { return mWriteMode; }
    void setBackFaceNudge(bool on) { mBackFaceNudge = on; }
    // Turns the slope offset on with the factor; nothing turns it off.
    void setDepthOffset(float factor) {
        mDepthOffset = true;
        mOffsetFactor = factor;
    }
    void setDepthTolerance(float tolerance) { mTolerance = tolerance; }
    void setFragmentFilter(FragmentFilter filter, void* userData) {
        mFilter = filter;
        mFilterData = userData;
    }

    // Draws the mesh through the clip matrix (row vectors, GL element order):
    // its lines (line pairs and line strips, segment by segment) when it has
    // any, else its triangles. In write mode nearer fragments are written; in
    // test mode fragments are tested and, with counters, counted. Returns
    // whether a fragment was written or passed.
    bool drawMesh(const vnLinear::Matrix4f& matrix, const vnGeom::CompactMesh& mesh, Counters* counters);

    // What drawMesh in write mode would draw, where that is certain without
    // clipping or rasterising it: Nothing (no fragment at all); Covers, only
    // on a map of one pixel without a fragment filter: one triangle holds
    // the pixel half a pixel's width clear of its edges and no other reaches it,
    // so one or two fragments land there, at finite depths; else Unknown.
    enum class Outlook { Unknown, Nothing, Covers };
    Outlook foresee(const vnLinear::Matrix4f& matrix, const vnGeom::CompactMesh& mesh);

    // While set, every fragment drawn in write mode that lands on the map is
    // also appended to out, up to limit fragments in all; past it the
    // fragments are dropped and overflowed() says so until the next call.
    // Null stops recording.
    void setRecording(std::vector<Fragment>* out, std::size_t limit);
    bool overflowed() const { return mOverflowed; }
    // In test mode, tests fragments recorded from one drawing of a mesh
    // exactly as drawMesh would test that drawing's fragments again: the
    // same answer and counters, without clipping or rasterising it.
    bool testFragments(const Fragment* begin, const Fragment* end, Counters* counters);

private:
    static bool triangleCallback(void* self, const double* a, const double* b, const double* c);
    static bool lineCallback(void* self, const double* a, const double* b);
    static void trianglePixel(void* self, int x, int y, float a, float b);
    static void linePixel(void* self, int x, int y, double t, int reversed);

    bool goOn() const { return mWriteMode || mCounters || !mPassed; }
    void drawTriangle(const double* a, const double* b, const double* c);
    void drawLine(const double* a, const double* b);
    void fragment(int x, int y, float depth);
    void drawLines(const float* matrix, const vnGeom::CompactMesh& mesh);

    int mWidth;
    int mHeight;
    std::vector<float> mDepths;
    bool mWriteMode = false;
    bool mBackFaceNudge = true;
    bool mDepthOffset = false;
    float mOffsetFactor = 0;
    float mTolerance = 0;
    FragmentFilter mFilter = nullptr;
    void* mFilterData = nullptr;
    bool mPassed = false;
    Counters* mCounters = nullptr;
    std::vector<Fragment>* mRecording = nullptr;
    std::size_t mRecordLimit = 0;
    bool mOverflowed = false;

    std::unique_ptr<vnGeom::Clip::TriangleClipper> mTriangleClipper;
    std::unique_ptr<vnGeom::Clip::LineClipper> mLineClipper;
    std::unique_ptr<vnGeom::TriRaster> mTriangleRaster;
    std::unique_ptr<vnGeom::LineRaster> mLineRaster;

    // The primitive being rasterised.
    float mZ[3] = {0, 0, 0};
    float mOffset = 0;
    bool mFrontFacing = true;
};

}  // namespace vnRen
