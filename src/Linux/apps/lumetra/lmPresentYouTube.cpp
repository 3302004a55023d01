// The YouTube export screen with one video: the developer key from the user
// default "YouTubeKey", the service's address from "YouTubeBaseURL".
#include <filesystem>

#include "Online/vnUIYouTubeExportViewController.h"
#include "Online/vnVideoSharingClient.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "lumetra/lmPresenters.h"

// Turns away a file count other than one with null and a reason in problem, before the key is set
// or a screen made. The screen gets a factory for its client rather than a client, and the factory
// borrows the context's loop, secrets and defaults, which must outlive it.
std::shared_ptr<vnPlatform::ViewController> lmPresentYouTube(lmPresentContext& context,
                                                             std::string& problem) {
    if (context.files.size() != 1) {
        problem = "youtube takes one video file, not " + std::to_string(context.files.size());
        return nullptr;
    }
    vnOnline::vnUIYouTubeExportViewController::setKey(context.defaults.getString("YouTubeKey"));
    auto screen = std::make_shared<vnOnline::vnUIYouTubeExportViewController>(
        [&loop = context.loop, &secrets = context.secrets, &defaults = context.defaults] {
            return std::unique_ptr<vnOnline::vnVideoSharingClient>(
                std::make_unique<vnOnline::vnHttpVideoSharingClient>(loop, secrets, defaults));
        },
        context.defaults);
    // If no absolute path can be had, ec is set and the path goes through as given, with no
    // exception thrown.
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(context.files[0], ec);
    screen->exportItem = ec ? context.files[0] : whole.string();
    screen->dismiss = context.dismiss;
    return screen;
}
