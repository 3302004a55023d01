#pragma once

// The host's objects as the application benchmarks need them: a pump
// nobody runs, an image service that encodes nothing and a factory with
// no dialogs, cursor or property bar.

#include "Application/EV/akEVTimers.h"
#include "Application/UI/akUIFactory.h"
#include "Base/vnString.h"
#include "Support/akRESImageIO.h"

namespace app_bench {

class Timers : public akEV::Timers {
public:
    akEV::Timer* createTimer(double seconds) override { return new akEV::Timer(seconds); }
    void startIdlePump() override {}
    void stopIdlePump() override {}
};

class NoImages : public akRES::ImageIO {
public:
    vnString::IString getTemporaryFolder() override { return vnString::IString("/tmp"); }
    void writeImageToMemory(const vn::Reference<vnImage::Image>&, unsigned char*& bytes, int& size) override {
        bytes = nullptr;
        size = 0;
    }
    vn::Reference<vnImage::Image> readImageFromMemory(const unsigned char*, int) override {
        return vn::Reference<vnImage::Image>();
    }
};

class Factory : public akUI::Factory {
public:
    vn::Reference<akUI::FileDialog> createFileDialog() override { return nullptr; }
    vn::Reference<akUI::ConfirmDialog> createConfirmDialog() override { return nullptr; }
    akUI::CursorManager* getCursorManager() override { return nullptr; }
    akUI::PropertyBar* createPropertyBar() override { return nullptr; }
    akGR::StringRenderer* getStringRenderer() override { return nullptr; }
};

}  // namespace app_bench
