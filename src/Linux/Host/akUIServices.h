#pragma once

// The screen model's text and images from the host's services: text
// measured and drawn by the text rasteriser, images read by the image
// service from the resource folders, looked up by name.

#include <string>
#include <vector>

#include "Platform/UI/vnUIScreen.h"

namespace akRES {
class ImageIO;
}

namespace akHost {

class akStringRenderer;

class akUIServices : public vnPlatform::TextServices, public vnPlatform::ImageSource {
public:
    // Neither service is owned; both outlive this. A name without a folder
    // is looked for in each folder in turn, and a name without an extension
    // also as name.png.
    akUIServices(akStringRenderer& text, akRES::ImageIO& images, std::vector<std::string> imageFolders);

    vnPlatform::Size measure(const std::string& text, const vnPlatform::Font& font) override;
    vnPlatform::Bitmap render(const std::string& text, const vnPlatform::Font& font) override;
    vnPlatform::Bitmap load(const std::string& name) override;

    // The file a name stands for; empty when there is none.
    std::string imagePath(const std::string& name) const;

private:
    akStringRenderer& mText;
    akRES::ImageIO& mImages;
    std::vector<std::string> mFolders;
};

}  // namespace akHost
