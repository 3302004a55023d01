#pragma once

// The cutting plans screen: the plans of the current document as PDF pages
// to scroll through, export and print.

#include "Platform/UI/vnUIViewController.h"

class lmExportPlansViewController : public vnPlatform::ViewController {
public:
    lmExportPlansViewController();
    void loadView() override;
};
