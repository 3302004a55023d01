#pragma once

// The interface through which the current tool's properties reach the host's
// property tool bar. The host implements it and creates it through its
// factory; each open document owns one.

#include <cstdint>

namespace akSupport {
class PropertySet;
}

namespace akUI {

class PropertyBar {
public:
    // host: the factory's own handle; the core does not read it.
    explicit PropertyBar(std::int32_t handle = 0) : host(handle) {}
    virtual ~PropertyBar() = default;
    PropertyBar(const PropertyBar&) = delete;
    PropertyBar& operator=(const PropertyBar&) = delete;

    // The first time create, afterwards update. A tool shows its properties
    // when it becomes current.
    void show(const char* name, akSupport::PropertySet& properties);
    // Removes the properties from the bar; a tool hides them when it goes.
    virtual void hide() = 0;

    bool isShown() const { return shown; }

    std::int32_t host;

protected:
    virtual void create(const char* name, akSupport::PropertySet& properties) = 0;
    virtual void update(const char* name, akSupport::PropertySet& properties) = 0;

private:
    bool shown = false;
};

}  // namespace akUI
