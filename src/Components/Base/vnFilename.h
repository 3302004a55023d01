// File names: a cleaned-up wide path with the separator '/', split on demand into its parts.
#pragma once

#include "Base/vnString.h"

namespace vnOS {

class Filename {
public:
    class Impl;

    Filename();
    // Setting a path collapses doubled separators, removes trailing ones and resolves "/../" steps.
    Filename(const vnString::IString& path);
    Filename(const vnString::IString& directory, const vnString::IString& name);
    Filename(const Filename& other);
    Filename(Filename&& other) noexcept;
    Filename& operator=(const Filename& other);
    Filename& operator=(Filename&& other) noexcept;
    Filename& operator=(const vnString::IString& path);
    virtual ~Filename();

    // The parts; the first call splits the path.
    const vnString::IString& getDirectory() const;
    const vnString::IString& getName() const;
    const vnString::IString& getBaseName() const;
    const vnString::IString& getExtension() const;

    // The cleaned-up path of directory, '/', name.
    static vnString::IString join(const vnString::IString& directory, const vnString::IString& name);
    static vnString::IString join(const vnString::IString& first, const vnString::IString& second,
                                  const vnString::IString& third);

    // Creates the folder named by the path (mode 0777 less the process's mask); not its parents.
    bool createDirectory() const;

    wchar_t separator = L'/';
    vnString::IString path;

private:
    const Impl& split() const;
    void dropParts();

    mutable Impl* mParts = nullptr;
};

}  // namespace vnOS

namespace vn {
template <>
struct is_trivially_relocatable<vnOS::Filename> : std::true_type {};
}  // namespace vn
