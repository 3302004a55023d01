#include "Application/UI/akUICameraEventClient.h"

namespace akUI {

CameraEventClient::CameraEventClient(akEV::Dispatcher* dispatcher) : akEV::Client(dispatcher, true) {}

CameraEventClient::~CameraEventClient() = default;

bool CameraEventClient::wantInteraction(akEV::InteractionType, akEV::Event&) { return false; }
void CameraEventClient::startInteraction(akEV::InteractionType, akEV::Event&) {}
void CameraEventClient::event(akEV::InteractionType, akEV::Event&) {}
void CameraEventClient::endInteraction(akEV::InteractionType, akEV::Event&) {}

}  // namespace akUI
