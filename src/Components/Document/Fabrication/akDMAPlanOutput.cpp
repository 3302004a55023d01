#include "Document/Fabrication/akDMAPlanOutput.h"

#include <hpdf.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "Base/vnString.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAOutputFile.h"
#include "Document/Fabrication/akDMDFabLayout.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "ExternalLibraries/Corvel/base/src/colors.h"
#include "ExternalLibraries/Corvel/base/src/prop_manager.h"
#include "ExternalLibraries/Corvel/geom/src/layout-box2d.h"
#include "ExternalLibraries/Corvel/geom/src/part.h"
#include "ExternalLibraries/Corvel/geom/src/plotter.h"
#include "Support/akDebug.h"

namespace akDMA {

using Vec2 = corvel::vec_t<2, double>;
using Vec3 = corvel::vec_t<3, double>;

// --- colour rule and plot driver ------------------------------------------------

Vec3 plotColour(const Vec3& colour) {
    const Vec3 green(0, 1, 0), blue(0, 0, 1);
    return colour == green || colour == blue ? blue : Vec3(1, 0, 0);
}

// Drawn, a part without a finite box would put "inf" into the plan.
bool isDrawable(const corvel::part_t& part) {
    if (part.polygons.empty()) return false;
    const Vec2 lo = part.box.min, hi = part.box.max;
    return std::isfinite(lo[0]) && std::isfinite(lo[1]) && std::isfinite(hi[0]) && std::isfinite(hi[1]);
}

int plotLayout(FabPipeline& controller, corvel::plotter_t& plotter) {
    const boost::shared_ptr<corvel::prop_manager> props = controller.getSliceParams()->buildProps();
    const akDMD::FabLayout::Sheets* sheets = controller.getLayout()->getSheets();
    plotSheets(*props, sheets ? *sheets : akDMD::FabLayout::Sheets(), plotter);
    return 1;
}

void plotSheets(const corvel::prop_manager& props, const std::vector<std::vector<corvel::LayoutInfo>>& sheets,
                corvel::plotter_t& plotter) {
    const Vec2 stock(props.get<double>("stock_width"), props.get<double>("stock_height"));
    // -1 on an axis means the page area is the stock's extent on that axis.
    Vec2 page(props.get<double>("page_width"), props.get<double>("page_height"));
    for (int axis = 0; axis < 2; ++axis)
        if (page[axis] == -1) page[axis] = stock[axis];
    const bool labels = props.get<bool>("is_label_parts");
    const double scale = props.get<double>("unit_conversion");
    const Vec2 centring = (stock - page) * 0.5;
    const std::vector<Vec3> colours =
        labels ? corvel::standard_colors : corvel::colors_without(corvel::standard_colors, Vec3(1, 0, 0));

    const int count = int(sheets.size());
    for (int i = 0; i < count; ++i) {
        plotter.begin_page(i, count, stock, Vec2(0, 0), scale, 0.0);
        for (const corvel::LayoutInfo& placement : sheets[std::size_t(i)]) {
            if (!placement.part || !isDrawable(*placement.part)) continue;
            placement.part->print_at(plotter, centring + placement.position, placement.angle, scale, colours);
        }
        plotter.set_color(Vec3(0, 0, 1));
        corvel::plot_polyline(plotter, {Vec2(0, 0), Vec2(stock[0], 0), stock, Vec2(0, stock[1]), Vec2(0, 0)},
                              scale, Vec2(0, 0));
        plotter.end_page(stock, scale);
    }
}

// --- PDF ----------------------------------------------------------------------------

namespace {

// What the library's error callback records. It returns to the library,
// which then fails the call; the plotter stops calling it after the first
// error and the export frees the document once.
struct PdfErrorContext {
    vnString::IString path;
    HPDF_Doc document = nullptr;
    bool failed = false;
    HPDF_STATUS error = HPDF_OK;
    float pageWidth = 0, pageHeight = 0;  // of the page refused for its size
};

void errorHandler(HPDF_STATUS error, HPDF_STATUS detail, void* userData) {
    PdfErrorContext& context = *static_cast<PdfErrorContext*>(userData);
    if (context.failed) return;
    context.failed = true;
    context.error = error;
    akSupport::DebugScope scope("errorHandler", 0);
    scope.print("HPDF error(%d) detail(%d)", int(error), int(detail));
}

class PDFPlotter : public corvel::plotter_t {
public:
    explicit PDFPlotter(PdfErrorContext& context) : mContext(context) {}

    void begin_page(int, int, const Vec2& size, const Vec2& margin, double scale, double lineWidth) override {
        if (mContext.failed) return;
        const float height = float(size[1] * scale + 2 * margin[1] * scale);
        const float width = float(size[0] * scale + 2 * margin[0] * scale);
        // The library leaks the page box it refuses, so a size outside its
        // range is refused here, as the library would refuse it.
        if (!inPageRange(height) || !inPageRange(width)) {
            mContext.pageWidth = width;
            mContext.pageHeight = height;
            errorHandler(HPDF_PAGE_INVALID_SIZE, 0, &mContext);
            return;
        }
        mPage = HPDF_AddPage(mContext.document);
        if (!mPage) return;
        check(HPDF_Page_SetHeight(mPage, height));
        check(HPDF_Page_SetWidth(mPage, width));
        check(HPDF_Page_SetLineWidth(mPage, float(lineWidth)));
        check(HPDF_Page_GSave(mPage));
        check(HPDF_Page_Concat(mPage, 1, 0, 0, 1, float(margin[0] * scale), float(margin[1] * scale)));
    }
    void end_page(const Vec2&, double) override {
        if (live()) check(HPDF_Page_GRestore(mPage));
        mPage = nullptr;
    }
    void gsave() override {
        if (live()) check(HPDF_Page_GSave(mPage));
    }
    void grestore() override {
        if (live()) check(HPDF_Page_GRestore(mPage));
    }
    void set_line_width(int width) override {
        if (live()) check(HPDF_Page_SetLineWidth(mPage, float(width)));
    }
    void set_color(const Vec3& rgb) override {
        const Vec3 c = plotColour(rgb);
        if (live()) check(HPDF_Page_SetRGBStroke(mPage, float(c[0]), float(c[1]), float(c[2])));
    }
    // Rotated placements must come out as the layout placed them, as the
    // PostScript plotter draws them.
    void rotate(double degrees) override {
        const double a = degrees * M_PI / 180;
        const float c = float(std::cos(a)), s = float(std::sin(a));
        if (live()) check(HPDF_Page_Concat(mPage, c, s, -s, c, 0, 0));
    }
    void translate(const Vec2& p) override {
        if (live()) check(HPDF_Page_Concat(mPage, 1, 0, 0, 1, float(p[0]), float(p[1])));
    }
    void new_path() override { mPenUp = true; }
    void add_point(const Vec2& p) override {
        if (live())
            check(mPenUp ? HPDF_Page_MoveTo(mPage, float(p[0]), float(p[1]))
                         : HPDF_Page_LineTo(mPage, float(p[0]), float(p[1])));
        mPenUp = false;
    }
    void stroke() override {
        if (live()) check(HPDF_Page_Stroke(mPage));
    }

private:
    static bool inPageRange(float v) { return v >= HPDF_MIN_PAGE_SIZE && v <= float(kMaxPdfPagePoints); }
    bool live() const { return mPage && !mContext.failed; }
    // A status the callback did not see (a call refused before it reached
    // the error machinery) still ends the drawing.
    void check(HPDF_STATUS status) {
        if (status != HPDF_OK && !mContext.failed) errorHandler(status, 0, &mContext);
    }

    PdfErrorContext& mContext;
    HPDF_Page mPage = nullptr;
    bool mPenUp = true;
};

bool hasPlans(FabPipeline& controller) {
    const akDMD::FabSliceParams* params = controller.getSliceParams();
    const akDMD::FabLayout* layout = controller.getLayout();
    return params && params->getMode() != 0 && layout && layout->numSheets() >= 1;
}

}  // namespace

int fabPrintLayoutPDF(FabPipeline& controller, const vnString::IString& path) {
    if (!hasPlans(controller)) return 0;
    const boost::shared_ptr<corvel::prop_manager> props = controller.getSliceParams()->buildProps();
    return writeSheetsPDF(*props, *controller.getLayout()->getSheets(), path);
}

namespace {

// Why the PDF library failed, in words.
std::string pdfReason(const PdfErrorContext& context) {
    char text[200];
    if (context.error == HPDF_PAGE_INVALID_SIZE)
        std::snprintf(text, sizeof text,
                      "a sheet of %.6g x %.6g points is beyond the PDF page limit of %g to %g points (%g "
                      "inches) a side",
                      double(context.pageWidth), double(context.pageHeight), double(HPDF_MIN_PAGE_SIZE),
                      kMaxPdfPagePoints, kMaxPdfPagePoints / 72);
    else if (context.error == HPDF_FILE_IO_ERROR || context.error == HPDF_FILE_OPEN_ERROR)
        std::snprintf(text, sizeof text, "the PDF library could not write the file (error 0x%04X)",
                      unsigned(context.error));
    else
        std::snprintf(text, sizeof text, "the PDF library failed (error 0x%04X)", unsigned(context.error));
    return text;
}

}  // namespace

int writeSheetsPDF(const corvel::prop_manager& props,
                   const std::vector<std::vector<corvel::LayoutInfo>>& sheets, const vnString::IString& path,
                   std::string* reason) {
    if (sheets.empty()) {
        if (reason) *reason = "there are no sheets to write";
        return 0;
    }
    PdfErrorContext context;
    context.path = path;
    OutputFile file(path.asCString());
    if (!file.ok() || !file.close()) {
        if (reason) *reason = file.error();
        return 0;
    }
    context.document = HPDF_New(&errorHandler, &context);
    if (!context.document) {
        if (reason) *reason = "the PDF library could not start a document";
        return 0;
    }
    {
        PDFPlotter plotter(context);
        try {
            plotSheets(props, sheets, plotter);
        } catch (...) {
            HPDF_Free(context.document);
            throw;
        }
    }
    if (!context.failed) {
        const std::string temporary = file.temporary();
        if (const HPDF_STATUS status = HPDF_SaveToFile(context.document, temporary.c_str());
            status != HPDF_OK) {
            context.failed = true;
            if (context.error == HPDF_OK) context.error = status;
        }
    }
    HPDF_Free(context.document);
    context.document = nullptr;
    if (context.failed) {
        if (reason) *reason = pdfReason(context);
        return 0;
    }
    if (!file.commit()) {
        if (reason) *reason = file.error();
        return 0;
    }
    return 1;
}

}  // namespace akDMA
