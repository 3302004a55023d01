/*
 * Paints a window into a GL surface and presents it only after the paint succeeded; otherwise the
 * reason is kept in mError.
 */
#include "Host/akUIPresenter.h"

#include "Host/akGLSurface.h"
#include "Platform/UI/vnUIWindow.h"

namespace akHost {

akUIPresenter::~akUIPresenter() {
    // GL objects can be deleted only while their context is current.
    if (mSurface.makeCurrent()) mPainter.release();
}

bool akUIPresenter::present(vnPlatform::Window& window, vnPlatform::Color clearColor) {
    if (!mSurface.makeCurrent()) {
        mError = "the screen's GL context cannot be made current";
        return false;
    }
    mSurface.bindFramebuffer();
    if (!mPainter.paint(window, mSurface.width(), mSurface.height(), clearColor)) {
        mError = mPainter.error();
        return false;
    }
    mSurface.present();
    return true;
}

}  // namespace akHost
