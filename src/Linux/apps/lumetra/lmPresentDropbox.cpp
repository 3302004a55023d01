// The Dropbox screens: the application key and secret from the user
// defaults "DropboxKey" and "DropboxSecret" (a screen without them says so
// and stays disabled), the service's address from "DropboxBaseURL". The
// export screen uploads the files it is given, named after the first one
// and listing the files of its extension; the import screen downloads into
// the caches folder. Each outcome is told on standard error.
#include <cctype>
#include <filesystem>

#include "Online/vnCloudStorageClient.h"
#include "Online/vnUIDropboxExportViewController.h"
#include "Online/vnUIDropboxImportViewController.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformPaths.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "lumetra/lmPresenters.h"

namespace {

// What the presenter does with the screens' outcomes: says them.
class lmDropboxOutcome : public vnOnline::vnUIDropboxViewControllerDelegate {
public:
    void dropboxControllerDidExportFile(const std::string& path) override {
        vnPlatform::Log::problem("Dropbox: exported " + path);
    }
    void dropboxControllerExportFailedWithError(const vnOnline::vnCloudStorageError& error) override {
        vnPlatform::Log::problem("Dropbox: " + error.path + " was not exported: " + error.message);
    }
    void dropboxControllerDidImportFile(const std::string& localPath, const std::string& name) override {
        vnPlatform::Log::problem("Dropbox: imported " + name + " as " + localPath);
    }
    void dropboxControllerImportFailedWithError(const vnOnline::vnCloudStorageError& error) override {
        vnPlatform::Log::problem("Dropbox: " + error.path + " was not imported: " + error.message);
    }
};

lmDropboxOutcome& outcome() {
    static lmDropboxOutcome told;
    return told;
}

vnOnline::vnUIDropboxViewController::ClientFactory sessions(lmPresentContext& context) {
    vnOnline::vnUIDropboxViewController::setKey(context.defaults.getString("DropboxKey"),
                                                context.defaults.getString("DropboxSecret"));
    return [&loop = context.loop, &secrets = context.secrets, &defaults = context.defaults](
               const std::string& key, const std::string& secret) {
        return std::unique_ptr<vnOnline::vnCloudStorageClient>(
            std::make_unique<vnOnline::vnHttpCloudStorageClient>(key, secret, loop, secrets, defaults));
    };
}

}  // namespace

std::shared_ptr<vnPlatform::ViewController> lmPresentDropboxExport(lmPresentContext& context,
                                                                   std::string& problem) {
    if (context.files.empty()) {
        problem = "dropbox-export takes one or more files to export";
        return nullptr;
    }
    auto screen = std::make_shared<vnOnline::vnUIDropboxExportViewController>(sessions(context));
    for (const std::string& file : context.files) {
        std::error_code ec;
        const std::filesystem::path whole = std::filesystem::absolute(file, ec);
        screen->exportItems.push_back(ec ? file : whole.string());
    }
    const std::filesystem::path first(context.files.front());
    screen->defaultFilename = first.filename().string();
    std::string extension = first.extension().string();
    if (extension.size() > 1) {
        extension.erase(0, 1);
        for (char& c : extension) c = char(std::tolower((unsigned char)c));
        screen->validFileExtensions = {extension};
    }
    screen->delegate = &outcome();
    screen->dismiss = context.dismiss;
    return screen;
}

std::shared_ptr<vnPlatform::ViewController> lmPresentDropboxImport(lmPresentContext& context,
                                                                   std::string& problem) {
    if (!context.files.empty()) {
        problem = "dropbox-import takes no files";
        return nullptr;
    }
    auto screen = std::make_shared<vnOnline::vnUIDropboxImportViewController>(
        sessions(context), vnPlatform::Paths::caches("lumetra"));
    screen->delegate = &outcome();
    screen->dismiss = context.dismiss;
    return screen;
}
