// The Flickr export screen with PNG images: the application key and secret
// from the user defaults "FlickrKey" and "FlickrSecret", the service's
// address from "FlickrBaseURL". The presenter keeps the client and answers
// as the screen's data source and delegate for as long as the screen lives.
#include <fstream>
#include <iterator>

#include "Online/vnPhotoSharingClient.h"
#include "Online/vnUIFlickrExportViewController.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformNotificationCenter.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "Render/vnImagePNG.h"
#include "lumetra/lmPresenters.h"

namespace {

// The screen with what its presenter keeps for it.
class lmFlickrScreen : public vnOnline::vnUIFlickrExportViewController,
                       private vnOnline::vnUIFlickrViewControllerDataSource,
                       private vnOnline::vnUIFlickrViewControllerDelegate {
public:
    explicit lmFlickrScreen(lmPresentContext& context)
        : mClient(context.loop, context.secrets, context.defaults,
                  vnPlatform::NotificationCenter::defaultCenter()) {
        mClient.setKey(context.defaults.getString("FlickrKey"), context.defaults.getString("FlickrSecret"));
        dataSource = this;
        delegate = this;
        flickrControllerDidExport = [this] {
            vnPlatform::Log::problem("Flickr: " + std::to_string(mCount) +
                                     (mCount == 1 ? " image was exported" : " images were exported"));
        };
        // The screen has said what failed; it stays open for another try.
        flickrControllerExportFailedWithError = [](const vnOnline::vnPhotoSharingError&) {};
        flickrControllerDidExportWithGroupError = [](const vnOnline::vnPhotoSharingError&) {};
    }
    void setCount(size_t count) { mCount = count; }

private:
    vnOnline::vnPhotoSharingClient& flickrControllerContext() override { return mClient; }
    std::string flickrControllerUsername() override { return mClient.username(); }
    void flickrControllerDidSignOut() override { mClient.signOut(); }

    vnOnline::vnHttpPhotoSharingClient mClient;
    size_t mCount = 0;
};

}  // namespace

std::shared_ptr<vnPlatform::ViewController> lmPresentFlickr(lmPresentContext& context, std::string& problem) {
    if (context.files.empty()) {
        problem = "flickr takes one or more PNG images, not 0";
        return nullptr;
    }
    std::vector<vn::Reference<vnImage::Image>> images;
    for (const std::string& file : context.files) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        vn::Reference<vnImage::Image> image =
            vnImage::readPNG(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        if (!image) {
            problem = file + " is no PNG image flickr can export";
            return nullptr;
        }
        images.push_back(image);
    }
    auto screen = std::make_shared<lmFlickrScreen>(context);
    screen->exportItems = std::move(images);
    screen->setCount(screen->exportItems.size());
    screen->tags = "Lumetra";
    screen->dismiss = context.dismiss;
    return screen;
}
