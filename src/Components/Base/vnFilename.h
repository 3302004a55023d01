// File names: a cleaned-up wide path with the separator '/', split on demand into its parts.
#ifndef VN_BASE_VNFILENAME_H
#define VN_BASE_VNFILENAME_H

#include "Base/vnString.h"

namespace vnOS {

class Filename {
public:
    class Impl;

    Filename();
    // Setting a path collapses doubled separators, removes trailing ones and resolves "/../" steps.
    Filename(vnString::IString const& path);
    Filename(vnString::IString const& directory, vnString::IString const& name);
    Filename(Filename const& other);
    Filename(Filename&& other) noexcept;
    Filename& operator=(Filename const& other);
    Filename& operator=(Filename&& other) noexcept;
    Filename& operator=(vnString::IString const& path);
    virtual ~Filename();

    // The parts; the first call splits the path.
    vnString::IString const& getDirectory() const;
    vnString::IString const& getName() const;
    vnString::IString const& getBaseName() const;
    vnString::IString const& getExtension() const;

    // The cleaned-up path of directory, '/', name.
    static vnString::IString join(vnString::IString const& directory, vnString::IString const& name);
    static vnString::IString join(vnString::IString const& first, vnString::IString const& second,
                                  vnString::IString const& third);

    // Creates the folder named by the path (mode 0777 less the process's mask); not its parents.
    bool createDirectory() const;

    wchar_t separator = L'/';
    vnString::IString path;

private:
    Impl const& split() const;
    void dropParts();

    mutable Impl* parts = nullptr;
};

}  // namespace vnOS

namespace vn {
template <>
struct is_trivially_relocatable<vnOS::Filename> : std::true_type {};
}  // namespace vn

#endif
