#pragma once

// Cutting plans of a document's sheet layout: one plot driver walks the
// sheets and draws every placed part and the stock outline through a
// plotter, which writes either one PDF page per sheet (libharu) or one EPS
// file per sheet, optionally packed into a zip archive (minizip). Both pass
// every colour through one rule, so a plan has two stroke colours.
//
// The exports never leave a partial file: what they write goes under a
// temporary name in the target's folder and is renamed into place once
// complete, so an older file at the target stays when an export fails.

#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/mat.h"

namespace corvel {
class plotter_t;
class prop_manager;
class part_t;
struct LayoutInfo;
}  // namespace corvel
namespace vnString {
class IString;
}

namespace akDMA {

class FabPipeline;

// Green (0, 1, 0) and blue (0, 0, 1) give blue; every other colour red.
corvel::vec_t<3, double> plotColour(const corvel::vec_t<3, double>& colour);

// Draws every sheet of the controller's layout, each on a page of the stock
// size centred on the page area the layout was arranged in, with the stock
// outline in blue; parts without polygons are left out. Returns 1. Throws
// corvel::data_error for a missing setting of the parameter set.
int plotLayout(FabPipeline& controller, corvel::plotter_t& plotter);
// The same for sheets and settings given directly ("stock_width",
// "stock_height", "page_width", "page_height", "is_label_parts",
// "unit_conversion").
void plotSheets(const corvel::prop_manager& props, const std::vector<std::vector<corvel::LayoutInfo>>& sheets,
                corvel::plotter_t& plotter);

// Whether the plot driver draws the part: it has polygons and a finite box
// (a part that lost every polygon has an empty box whose corner is
// infinite).
bool isDrawable(const corvel::part_t& part);

// The largest side of a PDF page, in points (200 inches).
constexpr double kMaxPdfPagePoints = 14400;

// What an error code of the PDF library means, in words; a code the library
// does not define is named by its number.
std::string pdfErrorText(unsigned long code);

// The file writers of the two exports, for sheets and settings given
// directly; 1 when everything was written, else 0 and nothing written (no
// sheets included). On failure reason, when given, gets why in plain words
// (the system's reason for a file, the page-size limit of PDF, the
// library's failure).
int writeSheetsPDF(const corvel::prop_manager& props,
                   const std::vector<std::vector<corvel::LayoutInfo>>& sheets, const vnString::IString& path,
                   std::string* reason = nullptr);
int writeSheetsEPS(const corvel::prop_manager& props,
                   const std::vector<std::vector<corvel::LayoutInfo>>& sheets, const vnString::IString& path,
                   bool zip, std::string* reason = nullptr);

// One PDF page per sheet at path. 1 when the file was written; 0 and no
// change at path without a slicing mode, without sheets, or on any
// library, page-size or file failure (traced as "HPDF error(%d)
// detail(%d)" on debug channel 0).
int fabPrintLayoutPDF(FabPipeline& controller, const vnString::IString& path);

// One EPS file per sheet: with zip off, the path itself for one sheet and
// <folder>/<base>-<i>.eps for several; with zip on, one archive at path
// holding <base>-<i>.eps for every sheet (one sheet included). 1 when
// everything was written; 0 and nothing written without a slicing mode,
// without sheets, or when a file or the archive could not be written.
int fabPrintLayoutEPS(FabPipeline& controller, const vnString::IString& path, bool zip);

}  // namespace akDMA
