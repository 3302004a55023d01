#pragma once

// The Linux image service: PNG through libpng for the document header's
// thumbnails and for image files (files named *.exr, in lower case, through
// OpenEXR), and the user's folders as the XDG base directories and the
// environment name them. What cannot be read or decoded gives an image of
// no pixels, never an empty reference.

#include <string>

#include "Support/akRESImageIO.h"

namespace akHost {

class akImageIO : public akRES::ImageIO {
public:
    // applicationName names the program's own folders below the data folder.
    explicit akImageIO(std::string applicationName = "plans");

    vn::Reference<vnImage::Image> readImage(const vnString::IString& path) override;
    // $HOME/Documents when it exists, else $HOME; empty without a home.
    vnString::IString getDocumentsFolder() override;
    // The application-support folder itself: projects are kept there.
    vnString::IString getLibraryFolder() override;
    // $TMPDIR when it names a folder, else /tmp.
    vnString::IString getTemporaryFolder() override;
    // $XDG_DATA_HOME (else $HOME/.local/share) / application name, made by
    // the first call that finds a place for it and named by later ones;
    // empty when there is no such place.
    vnString::IString getApplicationSupportFolder() override;

    void writeImageToMemory(const vn::Reference<vnImage::Image>& image, unsigned char*& bytes,
                            int& size) override;
    vn::Reference<vnImage::Image> readImageFromMemory(const unsigned char* bytes, int size) override;

private:
    std::string mApplicationName;
    std::string mSupportFolder;  // once made
};

}  // namespace akHost
