#include "Application/Fab/akUIFabTool.h"
#include "Base/vnFilename.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAPlanOutput.h"
#include "Document/Fabrication/akDMDFabLayout.h"

namespace akUI {

int FabTool::writeOutputFile(const vnString::IString& path) {
    const vnOS::Filename file(path);
    // Only "eps" in lower case means EPS sheets: the plans screen asks for
    // exactly that, everything else is shown or mailed as a PDF.
    const bool eps = file.getExtension() == vnString::IString("eps");
    const int written = eps ? akDMA::fabPrintLayoutEPS(*mPipeline, file.path, false)
                            : akDMA::fabPrintLayoutPDF(*mPipeline, file.path);
    if (written != 1) return 0;
    akDMD::FabLayout* layout = mPipeline->getLayout();
    return layout ? layout->numSheets() : 0;
}

}  // namespace akUI
