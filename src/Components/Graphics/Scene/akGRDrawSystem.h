#pragma once

// A document's draw system. Texture and frame-buffer resources find the one
// published in the current call context and create their GL objects through
// its device context.

namespace vnRen {
class DeviceContext;
}

namespace akGR {

class DrawSystem {
public:
    explicit DrawSystem(vnRen::DeviceContext* deviceContext) : mDeviceContext(deviceContext) {}
    DrawSystem(const DrawSystem&) = delete;
    DrawSystem& operator=(const DrawSystem&) = delete;

    vnRen::DeviceContext* getDeviceContext() const { return mDeviceContext; }

private:
    vnRen::DeviceContext* mDeviceContext;
};

// The draw system of the current call context, or null.
DrawSystem* currentDrawSystem();

}  // namespace akGR
