// The Facebook export screen with the images of PNG files, in order: the
// application identifier from the user default "FacebookKey", the service's
// address and secret from "FacebookBaseURL" and "FacebookSecret". The
// screen's own failure lines tell the user what went wrong.
#include <fstream>
#include <iterator>

#include "Online/vnSocialNetworkClient.h"
#include "Online/vnUIFacebookExportViewController.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "Render/vnImagePNG.h"
#include "lumetra/lmPresenters.h"

namespace {

// The screen that says, as the other share screens do, when its pictures
// are all up.
class lmFacebookScreen : public vnOnline::vnUIFacebookExportViewController,
                         private vnOnline::vnUIFacebookViewControllerDelegate {
public:
    explicit lmFacebookScreen(ClientFactory makeClient)
        : vnOnline::vnUIFacebookExportViewController(std::move(makeClient)) {
        delegate = this;
    }
    void setCount(size_t count) { mCount = count; }

private:
    void facebookControllerDidExport(vnOnline::vnUIFacebookExportViewController&) override {
        vnPlatform::Log::problem("Facebook: " + std::to_string(mCount) +
                                 (mCount == 1 ? " image was exported" : " images were exported"));
    }

    size_t mCount = 0;
};

}  // namespace

std::shared_ptr<vnPlatform::ViewController> lmPresentFacebook(lmPresentContext& context,
                                                              std::string& problem) {
    using Picture = vnOnline::vnUIFacebookExportViewController::Picture;
    if (context.files.empty()) {
        problem = "facebook takes one or more PNG pictures";
        return nullptr;
    }
    std::vector<vn::Reference<Picture>> images;
    for (const std::string& file : context.files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const vn::Reference<vnImage::Image> image =
            vnImage::readPNG(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        auto* picture = image && image->getTypeCode() == vnImage::kPixelByte4
                            ? static_cast<Picture*>(image.get())
                            : nullptr;
        if (!picture || !picture->pixels()) {
            problem = file + ": not a PNG picture lumetra can read";
            return nullptr;
        }
        images.emplace_back(picture);
    }
    vnOnline::vnUIFacebookExportViewController::setKey(context.defaults.getString("FacebookKey"));
    auto screen = std::make_shared<lmFacebookScreen>(
        [&loop = context.loop, &secrets = context.secrets, &defaults = context.defaults] {
            return std::unique_ptr<vnOnline::vnSocialNetworkClient>(
                std::make_unique<vnOnline::vnHttpSocialNetworkClient>(loop, secrets, defaults));
        });
    screen->setCount(images.size());
    screen->exportItems = std::move(images);
    screen->dismiss = context.dismiss;
    return screen;
}
