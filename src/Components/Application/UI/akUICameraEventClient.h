#pragma once

// The camera's event client of one open document: one-finger orbits and
// two-finger moves of the document camera. This form registers with the
// dispatcher and declines every interaction; the camera gestures join it
// with their own work.

#include "Application/EV/akEVClient.h"

namespace akUI {

class CameraEventClient : public akEV::Client {
public:
    // A touch-aware client of dispatcher.
    explicit CameraEventClient(akEV::Dispatcher* dispatcher);
    ~CameraEventClient() override;

    bool wantInteraction(akEV::InteractionType type, akEV::Event& first) override;
    void startInteraction(akEV::InteractionType type, akEV::Event& first) override;
    void event(akEV::InteractionType type, akEV::Event& input) override;
    void endInteraction(akEV::InteractionType type, akEV::Event& last) override;
};

}  // namespace akUI
