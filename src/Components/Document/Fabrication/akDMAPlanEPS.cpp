/*
 * Writes the sheets of a layout as EPS, either one file per sheet or all of them packed into one
 * zip archive. Both entry points end in writeSheetsEPS, which hands a plotter to plotSheets; that
 * brackets the drawing of each sheet with begin_page and end_page, and the plotter points the
 * inherited PostScript output at the current page's stream. The first failure is kept and turns
 * later page calls into no-ops. Nothing gets its final name before finish(), which has to follow
 * the last page.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Base/vnString.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAOutputFile.h"
#include "Document/Fabrication/akDMAPlanOutput.h"
#include "Document/Fabrication/akDMAZipWriter.h"
#include "Document/Fabrication/akDMDFabLayout.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "ExternalLibraries/Corvel/base/src/prop_manager.h"
#include "ExternalLibraries/Corvel/geom/src/plotter.h"
#include "Support/akDebug.h"

namespace akDMA {

namespace {

using Vec2 = corvel::vec_t<2, double>;

// "<folder>/" (or "") and the last component without its extension.
void splitPath(const std::string& path, std::string& folder, std::string& base) {
    // For "out/plan.v2.eps" the folder is "out/" and the base "plan.v2". A dot at position 0 is
    // kept, so a name like ".eps" does not shrink to an empty base.
    const std::size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    base = path.substr(folder.size());
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.erase(dot);
}

// The number is the zero-based sheet index without padding: "plan" and 0 give "plan-0.eps".
std::string sheetName(const std::string& base, int index) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-%d.eps", index);
    return base + suffix;
}

// Writes each page under a temporary name beside its target. Pages become
// visible (renamed, or packed into the archive, itself renamed) only when
// finish() finds that every page and the archive were written.
class EPSPlotter : public corvel::ps_plotter_t {
public:
    EPSPlotter(const std::string& path, bool zip) : corvel::ps_plotter_t(nullptr), mPath(path), mZip(zip) {
        splitPath(path, mFolder, mBase);
    }
    // The archive of an export that threw is closed (and then dropped).
    ~EPSPlotter() override {
        if (mArchive && !mZipClosed) mZipWriter.close();
    }

    void begin_page(int index, int count, const Vec2& size, const Vec2& margin, double scale,
                    double lineWidth) override {
        if (mFailed) return;
        if (mZip && !mArchive) openArchive();
        // Index 1 of 3 sheets for "out/plan.eps" goes to "out/plan-1.eps", while a lone sheet
        // takes the path itself. With an archive the page is only a temporary beside it, and the
        // number names its entry instead.
        mSheet = mZip || count >= 2 ? index : -1;
        const std::string target = mZip || mSheet < 0 ? mPath : mFolder + sheetName(mBase, mSheet);
        mPage.reset(new OutputFile(target));
        if (!mPage->ok()) {
            fail(target + ": " + mPage->error());
            return;
        }
        file = mPage->stream();
        corvel::write_eps_header(file, size, margin, scale, lineWidth, false);
    }

    void end_page(const Vec2&, double) override {
        if (mFailed || !mPage) return;
        corvel::write_eps_trailer(file);
        file = nullptr;
        // The trailer has to be written and the stream closed before the archive reads the page by
        // its temporary name, or buffered output could be missing from the entry.
        if (!mPage->close()) {
            fail(mPage->target() + ": " + mPage->error());
            return;
        }
        if (mZip) {
            const std::string entry = sheetName(mBase, mSheet);
            mZipWriter.addFile(vnString::IString(entry.c_str()),
                               vnString::IString(mPage->temporary().c_str()), true);
            if (!mZipWriter.succeeded()) fail(mPath + ": the zip archive could not take the sheet " + entry);
            mPage.reset();
        } else {
            // Held uncommitted until finish(), so a failure on a later sheet leaves the earlier
            // ones without their final names.
            mDone.push_back(std::move(mPage));
        }
        mSheet = -1;
    }

    void set_color(const corvel::vec_t<3, double>& rgb) override { ps_plotter_t::set_color(plotColour(rgb)); }

    // Makes the pages or the archive visible; false when anything failed,
    // and then nothing is left behind.
    bool finish() {
        if (mPage) fail(mPage->target() + ": the sheet was begun and never finished");
        if (mZip && mArchive) {
            // Set before the close so that the destructor does not close the writer a second time.
            // The close runs even after a failure, but the earlier reason then stands.
            mZipClosed = true;
            if (!mZipWriter.close() && !mFailed) fail(mPath + ": the zip archive could not be finished");
            if (mFailed) return false;
            if (!mArchive->commit()) {
                fail(mPath + ": " + mArchive->error());
                return false;
            }
            return true;
        }
        if (mFailed) return false;
        bool all = true;
        for (std::unique_ptr<OutputFile>& page : mDone)
            if (!page->commit() && all) {
                all = false;
                mReason = page->target() + ": " + page->error();
            }
        return all;
    }

    // The first failure's file and reason.
    const std::string& reason() const { return mReason; }

private:
    void openArchive() {
        // OutputFile supplies the temporary name and the later commit. Its own stream is closed at
        // once because the zip writer opens that name itself.
        mArchive.reset(new OutputFile(mPath));
        if (!mArchive->ok() || !mArchive->close())
            fail(mPath + ": " + mArchive->error());
        else if (!mZipWriter.open(vnString::IString(mArchive->temporary().c_str())))
            fail(mPath + ": the zip archive could not be created");
    }
    void fail(const std::string& reason) {
        // Only the first reason is kept. The stream pointer is cleared before the page it came
        // from is released, so it does not dangle.
        if (!mFailed) mReason = reason;
        mFailed = true;
        file = nullptr;
        mPage.reset();
    }

    std::string mPath, mFolder, mBase;
    bool mZip;
    // -1 stands for a page without a number in its name, and for the time between pages.
    int mSheet = -1;
    bool mFailed = false;
    std::unique_ptr<OutputFile> mPage;
    std::vector<std::unique_ptr<OutputFile>> mDone;
    std::unique_ptr<OutputFile> mArchive;
    ZipWriter mZipWriter;
    bool mZipClosed = false;
    std::string mReason;
};

}  // namespace

int fabPrintLayoutEPS(FabPipeline& controller, const vnString::IString& path, bool zip) {
    akSupport::DebugScope scope("fabPrintLayoutEPS", 0);
    scope.print("fabPrintLayout eps");
    const akDMD::FabSliceParams* params = controller.getSliceParams();
    const akDMD::FabLayout* layout = controller.getLayout();
    // The return below dereferences both the properties and the sheet list, so mode 0 or a layout
    // without sheets ends here with 0 and no file.
    if (!params || params->getMode() == 0 || !layout || layout->numSheets() < 1) return 0;
    return writeSheetsEPS(*params->buildProps(), *layout->getSheets(), path, zip);
}

int writeSheetsEPS(const corvel::prop_manager& props,
                   const std::vector<std::vector<corvel::LayoutInfo>>& sheets, const vnString::IString& path,
                   bool zip, std::string* reason) {
    if (sheets.empty()) {
        if (reason) *reason = "there are no sheets to write";
        return 0;
    }
    // If plotSheets throws, finish() is not reached: the destructor closes an open archive and no
    // page or archive is committed.
    EPSPlotter plotter(path.asCString(), zip);
    plotSheets(props, sheets, plotter);
    if (plotter.finish()) return 1;
    if (reason) *reason = plotter.reason();
    return 0;
}

}  // namespace akDMA
