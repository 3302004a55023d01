/*
 * Draws laid-out sheets on a plotter and writes them as a PDF through libharu. plotSheets is the
 * driver that the EPS and PDF output share: it opens a page per sheet, prints the parts, frames
 * the stock and closes the page. For PDF, PDFPlotter turns those calls into library calls, and one
 * PdfErrorContext, shared by the callback, the plotter and writeSheetsPDF, holds the first error,
 * after which drawing stops. The document is saved under a temporary name, freed, and committed to
 * its path only when no step failed.
 */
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
#include "ExternalLibraries/Corvel/base/src/error.h"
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
    // The comparison is exact, so only pure green and pure blue become blue; black, white or a
    // slightly different green become red. Applying the rule twice changes nothing, since blue
    // stays blue and red stays red.
    const Vec3 green(0, 1, 0), blue(0, 0, 1);
    return colour == green || colour == blue ? blue : Vec3(1, 0, 0);
}

// Drawn, a part without a finite box would put "inf" into the plan.
bool isDrawable(const corvel::part_t& part) {
    // A part without polygons is refused before its box is looked at. isfinite rejects NaN as well
    // as both infinities, and one bad coordinate of the four is enough to leave the part out.
    if (part.polygons.empty()) return false;
    const Vec2 lo = part.box.min, hi = part.box.max;
    return std::isfinite(lo[0]) && std::isfinite(lo[1]) && std::isfinite(hi[0]) && std::isfinite(hi[1]);
}

// Dereferences the slice parameters and the layout unchecked, so the caller must make sure that
// both exist. A null sheet list is drawn as an empty one, which gives no pages, and the result is
// 1 either way.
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
    // Each axis is replaced on its own. With a stock of 24 x 18 and a page of -1 x 12 the page
    // area becomes 24 x 12.
    for (int axis = 0; axis < 2; ++axis)
        if (page[axis] == -1) page[axis] = stock[axis];
    const bool labels = props.get<bool>("is_label_parts");
    const double scale = props.get<double>("unit_conversion");
    // Placements are relative to the page area, which sits in the middle of the stock. Stock 24 x
    // 18 and page 24 x 12 give an offset of (0, 3), added to each part's position below.
    const Vec2 centring = (stock - page) * 0.5;
    // Pure red is taken out of the palette when parts are not labelled. The plotters here still
    // pass what is left through plotColour, so this choice does not decide the final colour alone.
    const std::vector<Vec3> colours =
        labels ? corvel::standard_colors : corvel::colors_without(corvel::standard_colors, Vec3(1, 0, 0));

    const int count = int(sheets.size());
    // Each sheet gets its page and its stock frame, even one whose placements are all skipped, so
    // page numbers keep matching sheet indices.
    for (int i = 0; i < count; ++i) {
        corvel::report_progress("writing", "sheet", i, count);
        plotter.begin_page(i, count, stock, Vec2(0, 0), scale, 0.0);
        for (const corvel::LayoutInfo& placement : sheets[std::size_t(i)]) {
            // Skips a placement that has no part or an undrawable one; the rest of the sheet is
            // still drawn.
            if (!placement.part || !isDrawable(*placement.part)) continue;
            placement.part->print_at(plotter, centring + placement.position, placement.angle, scale, colours);
        }
        // Set again after the parts because they may have left another colour behind. Blue passes
        // through plotColour unchanged.
        plotter.set_color(Vec3(0, 0, 1));
        // The first corner is repeated at the end to close the frame. It outlines the full stock
        // from the origin, not the page area, so the centring offset is not applied.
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
// Pages under one node of a large plan's page tree.
constexpr std::size_t kPagesPerNode = 8192;

// One context serves one export. It has to outlive both the document, whose callback receives its
// address, and the plotter, which holds a reference to it. Once failed is set, error, where known,
// and the refused page size feed the text that pdfReason makes.
struct PdfErrorContext {
    vnString::IString path;
    HPDF_Doc document = nullptr;
    bool failed = false;
    HPDF_STATUS error = HPDF_OK;
    float pageWidth = 0, pageHeight = 0;  // of the page refused for its size
};

// Called by the library and also directly by the plotter for errors it finds itself. Only the
// first error is recorded and logged; later ones return at once, so the reported reason is the one
// that stopped the drawing. The detail goes to the log only.
void errorHandler(HPDF_STATUS error, HPDF_STATUS detail, void* userData) {
    PdfErrorContext& context = *static_cast<PdfErrorContext*>(userData);
    if (context.failed) return;
    context.failed = true;
    context.error = error;
    akSupport::DebugScope scope("errorHandler", 0);
    scope.print("HPDF error(%d) detail(%d)", int(error), int(detail));
}

// Translates the plotter calls into operators on the current libharu page. The page belongs to the
// document, so nothing is released here, and the destructor must not touch it: when drawing
// throws, the document is freed before the plotter goes away.
class PDFPlotter : public corvel::plotter_t {
public:
    explicit PDFPlotter(PdfErrorContext& context) : mContext(context) {}

    void begin_page(int, int, const Vec2& size, const Vec2& margin, double scale, double lineWidth) override {
        if (mContext.failed) return;
        // Sizes are in points once scaled, with the margin counted on both sides. A stock of 24 x
        // 18 with a scale of 72 and no margin gives a page 1728 wide and 1296 high.
        const float height = float(size[1] * scale + 2 * margin[1] * scale);
        const float width = float(size[0] * scale + 2 * margin[0] * scale);
        // The library leaks the page box it refuses, so a size outside its
        // range is refused here, as the library would refuse it.
        if (!inPageRange(height) || !inPageRange(width)) {
            // Stored before the error is raised, so that the message can name the refused size.
            // mPage stays null here, which turns the rest of this sheet's drawing calls into
            // no-ops.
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
        // Saved before the margin shift and restored in end_page, so each page's shift lies inside
        // one balanced pair. A gsave without its grestore in between would make end_page restore
        // the wrong level.
        check(HPDF_Page_GSave(mPage));
        check(HPDF_Page_Concat(mPage, 1, 0, 0, 1, float(margin[0] * scale), float(margin[1] * scale)));
    }
    void end_page(const Vec2&, double) override {
        if (live()) check(HPDF_Page_GRestore(mPage));
        // Dropped even after a failure. The document keeps the finished page; only drawing between
        // pages is ruled out, because live() is then false.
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
        // The colour rule is applied here too, so PDF and EPS plans show the same two colours.
        // Only the stroke colour is set, as paths are stroked and not filled.
        const Vec3 c = plotColour(rgb);
        if (live()) check(HPDF_Page_SetRGBStroke(mPage, float(c[0]), float(c[1]), float(c[2])));
    }
    // Rotated placements must come out as the layout placed them, as the
    // PostScript plotter draws them.
    void rotate(double degrees) override {
        // The matrix turns counterclockwise for positive angles: at 90 degrees c is 0 and s is 1,
        // so (1, 0) lands on (0, 1). It is multiplied onto the current matrix, so after a
        // translate the turn is about the translated origin, and it lasts until the matching
        // grestore.
        const double a = degrees * M_PI / 180;
        const float c = float(std::cos(a)), s = float(std::sin(a));
        if (live()) check(HPDF_Page_Concat(mPage, c, s, -s, c, 0, 0));
    }
    void translate(const Vec2& p) override {
        if (live()) check(HPDF_Page_Concat(mPage, 1, 0, 0, 1, float(p[0]), float(p[1])));
    }
    // Makes no library call; it only lets the next point start a subpath with MoveTo instead of
    // LineTo. From that point until stroke, libharu accepts path operators only, so colour, line
    // width and matrix calls have to come before the points.
    void new_path() override { mPenUp = true; }
    void add_point(const Vec2& p) override {
        if (live())
            check(mPenUp ? HPDF_Page_MoveTo(mPage, float(p[0]), float(p[1]))
                         : HPDF_Page_LineTo(mPage, float(p[0]), float(p[1])));
        mPenUp = false;
    }
    // Ends the path but leaves the pen down. The next path therefore needs new_path first, or its
    // first point would be sent as a LineTo with no path open, which the library refuses.
    void stroke() override {
        if (live()) check(HPDF_Page_Stroke(mPage));
    }

private:
    // NaN fails both comparisons and infinity the upper one, so a size that is not finite is
    // refused along with those too small or too large.
    static bool inPageRange(float v) { return v >= HPDF_MIN_PAGE_SIZE && v <= float(kMaxPdfPagePoints); }
    // Guards the drawing calls: false between pages, after a page could not be added, and from the
    // first error on.
    bool live() const { return mPage && !mContext.failed; }
    // A status the callback did not see (a call refused before it reached
    // the error machinery) still ends the drawing.
    void check(HPDF_STATUS status) {
        // When the callback has already recorded the failure this does nothing, so the same error
        // is not logged twice.
        if (status != HPDF_OK && !mContext.failed) errorHandler(status, 0, &mContext);
    }

    PdfErrorContext& mContext;
    HPDF_Page mPage = nullptr;
    bool mPenUp = true;
};

// The test for at least one sheet lets fabPrintLayoutPDF dereference the sheet list. Mode 0 counts
// as having no plans.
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
    // A positive recorded width marks a size that begin_page refused itself. For a page of 20000 x
    // 500 points the text names both sides, although only one of them is too long. Other errors
    // get their words from pdfErrorText.
    if (context.error == HPDF_PAGE_INVALID_SIZE && context.pageWidth > 0) {
        std::snprintf(text, sizeof text,
                      "a sheet of %.6g x %.6g points is beyond the PDF page limit of %g to %g points (%g "
                      "inches) a side",
                      double(context.pageWidth), double(context.pageHeight), double(HPDF_MIN_PAGE_SIZE),
                      kMaxPdfPagePoints, kMaxPdfPagePoints / 72);
        return text;
    }
    return "the PDF library failed: " + pdfErrorText(context.error);
}

}  // namespace

// Gives a clause that can follow "the PDF library failed: ", so the entries start in lower case
// and have no full stop.
std::string pdfErrorText(unsigned long code) {
    static const struct {
        unsigned long code;
        const char* words;
    } kWords[] = {
        {HPDF_ARRAY_COUNT_ERR, "an array holds more entries than the library allows (32767)"},
        {HPDF_ARRAY_ITEM_NOT_FOUND, "an array entry is missing"},
        {HPDF_ARRAY_ITEM_UNEXPECTED_TYPE, "an array entry is of the wrong type"},
        {HPDF_BINARY_LENGTH_ERR, "a binary string is too long"},
        {HPDF_CANNOT_GET_PALLET, "an image's palette cannot be read"},
        {HPDF_DICT_COUNT_ERR, "a dictionary holds more entries than the library allows (4095)"},
        {HPDF_DICT_ITEM_NOT_FOUND, "a dictionary entry is missing"},
        {HPDF_DICT_ITEM_UNEXPECTED_TYPE, "a dictionary entry is of the wrong type"},
        {HPDF_DICT_STREAM_LENGTH_NOT_FOUND, "a stream has no length"},
        {HPDF_DOC_ENCRYPTDICT_NOT_FOUND, "encryption was asked for without its settings"},
        {HPDF_DOC_INVALID_OBJECT, "the document holds a damaged object"},
        {HPDF_DUPLICATE_REGISTRATION, "a font or encoding was registered twice"},
        {HPDF_EXCEED_JWW_CODE_NUM_LIMIT, "too many character codes for a font"},
        {HPDF_ENCRYPT_INVALID_PASSWORD, "the password is not usable"},
        {HPDF_ERR_UNKNOWN_CLASS, "an object of an unknown kind was met"},
        {HPDF_EXCEED_GSTATE_LIMIT, "graphics states are nested deeper than the library allows (28)"},
        {HPDF_FAILD_TO_ALLOC_MEM, "out of memory"},
        {HPDF_FILE_IO_ERROR, "the file could not be written"},
        {HPDF_FILE_OPEN_ERROR, "the file could not be opened"},
        {HPDF_FONT_EXISTS, "a font was loaded twice"},
        {HPDF_FONT_INVALID_WIDTHS_TABLE, "a font's width table is damaged"},
        {HPDF_INVALID_AFM_HEADER, "a font metrics file is damaged"},
        {HPDF_INVALID_ANNOTATION, "an annotation is not valid"},
        {HPDF_INVALID_BIT_PER_COMPONENT, "an image has an unusable number of bits per colour"},
        {HPDF_INVALID_CHAR_MATRICS_DATA, "a font's character metrics are damaged"},
        {HPDF_INVALID_COLOR_SPACE, "an unusable colour space was given"},
        {HPDF_INVALID_COMPRESSION_MODE, "an unusable compression mode was given"},
        {HPDF_INVALID_DATE_TIME, "a date is not valid"},
        {HPDF_INVALID_DESTINATION, "a link destination is not valid"},
        {HPDF_INVALID_DOCUMENT, "the document is not valid"},
        {HPDF_INVALID_DOCUMENT_STATE, "a call came at a time the document does not allow"},
        {HPDF_INVALID_ENCODER, "a text encoder is not valid"},
        {HPDF_INVALID_ENCODER_TYPE, "a text encoder is of the wrong kind"},
        {HPDF_INVALID_ENCODING_NAME, "a text encoding is unknown"},
        {HPDF_INVALID_ENCRYPT_KEY_LEN, "the encryption key length is not usable"},
        {HPDF_INVALID_FONTDEF_DATA, "a font definition is damaged"},
        {HPDF_INVALID_FONTDEF_TYPE, "a font definition is of the wrong kind"},
        {HPDF_INVALID_FONT_NAME, "a font is unknown"},
        {HPDF_INVALID_IMAGE, "an image is not valid"},
        {HPDF_INVALID_JPEG_DATA, "a JPEG image is damaged"},
        {HPDF_INVALID_N_DATA, "a data block cannot be read"},
        {HPDF_INVALID_OBJECT, "an object is not valid"},
        {HPDF_INVALID_OBJ_ID, "an object number is not valid"},
        {HPDF_INVALID_OPERATION, "an operation was called where it is not allowed"},
        {HPDF_INVALID_OUTLINE, "a bookmark is not valid"},
        {HPDF_INVALID_PAGE, "a page is not valid"},
        {HPDF_INVALID_PAGES, "the page tree is not valid"},
        {HPDF_INVALID_PARAMETER, "a value passed to the library is out of its range"},
        {HPDF_INVALID_PNG_IMAGE, "a PNG image is damaged"},
        {HPDF_INVALID_STREAM, "a stream is not valid"},
        {HPDF_MISSING_FILE_NAME_ENTRY, "a file name is missing"},
        {HPDF_INVALID_TTC_FILE, "a TrueType collection is damaged"},
        {HPDF_INVALID_TTC_INDEX, "a TrueType collection has no font at the index given"},
        {HPDF_INVALID_WX_DATA, "a font's width data is damaged"},
        {HPDF_ITEM_NOT_FOUND, "an item that was asked for does not exist"},
        {HPDF_LIBPNG_ERROR, "the PNG library failed"},
        {HPDF_NAME_INVALID_VALUE, "a name is not valid"},
        {HPDF_NAME_OUT_OF_RANGE, "a name is longer than the library allows (127 characters)"},
        {HPDF_PAGE_INVALID_PARAM_COUNT, "a page call got the wrong number of values"},
        {HPDF_PAGES_MISSING_KIDS_ENTRY, "the page tree is damaged (a node without its pages)"},
        {HPDF_PAGE_CANNOT_FIND_OBJECT, "a page refers to an object that does not exist"},
        {HPDF_PAGE_CANNOT_GET_ROOT_PAGES, "the page tree has no root"},
        {HPDF_PAGE_CANNOT_RESTORE_GSTATE, "a page restores more graphics states than it saved"},
        {HPDF_PAGE_CANNOT_SET_PARENT, "a page cannot be added to the page tree"},
        {HPDF_PAGE_FONT_NOT_FOUND, "a page uses a font it does not have"},
        {HPDF_PAGE_INVALID_FONT, "a page uses a font that is not valid"},
        {HPDF_PAGE_INVALID_FONT_SIZE, "a font size is out of range"},
        {HPDF_PAGE_INVALID_GMODE, "a drawing call came where the page does not allow it"},
        {HPDF_PAGE_INVALID_INDEX, "a page number is out of range"},
        {HPDF_PAGE_INVALID_ROTATE_VALUE, "a page rotation is not a multiple of 90 degrees"},
        {HPDF_PAGE_INVALID_SIZE, "a page size is outside the PDF limits (3 to 14400 points a side)"},
        {HPDF_PAGE_INVALID_XOBJECT, "a page uses an image that is not valid"},
        {HPDF_PAGE_OUT_OF_RANGE, "a page number is out of range"},
        {HPDF_REAL_OUT_OF_RANGE, "a number is outside the library's range (-32767 to 32767)"},
        {HPDF_STREAM_EOF, "a stream ended early"},
        {HPDF_STREAM_READLN_CONTINUE, "a line of a stream is longer than the library reads at once"},
        {HPDF_STRING_OUT_OF_RANGE, "a text is longer than the library allows (65535 bytes)"},
        {HPDF_THIS_FUNC_WAS_SKIPPED, "a call was skipped after an earlier error"},
        {HPDF_TTF_CANNOT_EMBEDDING_FONT, "a TrueType font does not allow embedding"},
        {HPDF_TTF_INVALID_CMAP, "a TrueType font's character map is damaged"},
        {HPDF_TTF_INVALID_FOMAT, "a TrueType font is of an unknown format"},
        {HPDF_TTF_MISSING_TABLE, "a TrueType font lacks a table"},
        {HPDF_UNSUPPORTED_FONT_TYPE, "a font of an unsupported kind was given"},
        {HPDF_UNSUPPORTED_FUNC, "a feature the library does not have was asked for"},
        {HPDF_UNSUPPORTED_JPEG_FORMAT, "a JPEG image of an unsupported kind was given"},
        {HPDF_UNSUPPORTED_TYPE1_FONT, "a Type 1 font of an unsupported kind was given"},
        {HPDF_XREF_COUNT_ERR, "the document holds more objects than the library allows (8388607)"},
        {HPDF_ZLIB_ERROR, "the compression library failed"},
        {HPDF_INVALID_PAGE_INDEX, "a page number is out of range"},
        {HPDF_INVALID_URI, "a link address is not valid"},
        {HPDF_PAGE_LAYOUT_OUT_OF_RANGE, "a page layout setting is out of range"},
        {HPDF_PAGE_MODE_OUT_OF_RANGE, "a page mode setting is out of range"},
        {HPDF_PAGE_NUM_STYLE_OUT_OF_RANGE, "a page numbering style is out of range"},
        {HPDF_ANNOT_INVALID_ICON, "an annotation icon is not valid"},
        {HPDF_ANNOT_INVALID_BORDER_STYLE, "an annotation border style is not valid"},
        {HPDF_PAGE_INVALID_DIRECTION, "a page direction is not valid"},
        {HPDF_INVALID_FONT, "a font is not valid"},
        {HPDF_PAGE_INSUFFICIENT_SPACE, "a text does not fit the space given on the page"},
        {HPDF_PAGE_INVALID_DISPLAY_TIME, "a page display time is not valid"},
        {HPDF_PAGE_INVALID_TRANSITION_TIME, "a page transition time is not valid"},
        {HPDF_INVALID_PAGE_SLIDESHOW_TYPE, "a slideshow setting is not valid"},
        {HPDF_EXT_GSTATE_OUT_OF_RANGE, "too many extended graphics states"},
        {HPDF_INVALID_EXT_GSTATE, "an extended graphics state is not valid"},
        {HPDF_EXT_GSTATE_READ_ONLY, "an extended graphics state was changed after use"},
        {HPDF_INVALID_U3D_DATA, "3D data is damaged"},
        {HPDF_NAME_CANNOT_GET_NAMES, "the document's name table cannot be made"},
        {HPDF_INVALID_ICC_COMPONENT_NUM, "a colour profile has an unusable number of components"},
    };
    // A linear search, so the order of the table does not matter and new codes can go anywhere;
    // should a code appear twice, the first entry wins.
    for (const auto& entry : kWords)
        if (entry.code == code) return entry.words;
    char text[80];
    // Codes are padded to at least four hex digits, so 0x12 would read 0x0012. The buffer holds
    // the words and even a 16-digit number.
    std::snprintf(text, sizeof text, "an error the library does not name (number 0x%04lX)", code);
    return text;
}

int writeSheetsPDF(const corvel::prop_manager& props,
                   const std::vector<std::vector<corvel::LayoutInfo>>& sheets, const vnString::IString& path,
                   std::string* reason) {
    // Tested before the output file is opened, so an empty plan leaves no file behind.
    if (sheets.empty()) {
        if (reason) *reason = "there are no sheets to write";
        return 0;
    }
    PdfErrorContext context;
    context.path = path;
    OutputFile file(path.asCString());
    // Opening the output first finds an unwritable place before any drawing is done. The stream is
    // closed straight away because the library later writes to the temporary by its name.
    if (!file.ok() || !file.close()) {
        if (reason) *reason = file.error();
        return 0;
    }
    // The context's address is handed over as the callback's user data. From here on each way out
    // has to free the document, the one by exception included.
    context.document = HPDF_New(&errorHandler, &context);
    if (!context.document) {
        if (reason) *reason = "the PDF library could not start a document";
        return 0;
    }
    // The library keeps at most 32767 entries in an array: a page tree of
    // more pages than that needs intermediate nodes. Smaller plans keep the
    // flat tree (and their bytes).
    if (sheets.size() > kPagesPerNode &&
        HPDF_SetPagesConfiguration(context.document, HPDF_UINT(kPagesPerNode)) != HPDF_OK)
        context.failed = true;
    // Pages may be added only after the page tree setup above, since libharu refuses that setup
    // once a page exists. 8192 sheets still use the flat tree and 8193 are the first to use nodes.
    // If the setup failed, drawing and saving are both skipped and the common exit below reports
    // it.
    if (!context.failed) {
        PDFPlotter plotter(context);
        try {
            plotSheets(props, sheets, plotter);
        } catch (...) {
            // Only the document needs freeing by hand. The exception goes on to the caller, and
            // the output file is left uncommitted.
            HPDF_Free(context.document);
            throw;
        }
    }
    // A document with a failed drawing call is not saved at all, so a partial plan does not reach
    // even the temporary file.
    if (!context.failed) {
        const std::string temporary = file.temporary();
        if (const HPDF_STATUS status = HPDF_SaveToFile(context.document, temporary.c_str());
            status != HPDF_OK) {
            context.failed = true;
            // Keeps a code that the callback has already stored during the save; the returned
            // status is used only when there is none.
            if (context.error == HPDF_OK) context.error = status;
        }
    }
    // Reached once by success and failure alike, before the result is looked at. The reason below
    // is built from values copied into the context, so it does not need the document.
    HPDF_Free(context.document);
    context.document = nullptr;
    if (context.failed) {
        if (reason) *reason = pdfReason(context);
        return 0;
    }
    // The last step, taken only with the document fully saved and freed: it puts the temporary
    // file in place under the requested path. If it fails, the reason is the file's and not the
    // library's.
    if (!file.commit()) {
        if (reason) *reason = file.error();
        return 0;
    }
    return 1;
}

}  // namespace akDMA
