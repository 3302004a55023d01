/*
 * Brings path text into a cleaned form and derives folder, name, base name and extension from it
 * on demand. Text from the path constructor, join and text assignment goes through cleanUp before
 * it is stored in path; copies and moves take the other object's path as it is. The getters share
 * split, which caches its result in mParts, and assignments drop that cache together with the old
 * path.
 */
#include "Base/vnFilename.h"

#include <sys/stat.h>
#include <string>
#include <utility>

namespace vnOS {

using vnString::IString;

// Cache filled by split; it belongs to one Filename and is freed by dropParts.
class Filename::Impl {
public:
    IString directory;
    IString name;
    IString baseName;
    IString extension;
};

namespace {

// Resolves "/../" steps until none can be resolved.
void resolveParentSteps(std::wstring& p, wchar_t s) {
    // A step needs a separator on both sides, so the end of "a/.." is not resolved.
    std::wstring const step{s, L'.', L'.', s};
    std::wstring const dots = L"..";
    std::wstring const dot = L".";
    for (;;) {
        const size_t at = p.find(step);
        if (at == std::wstring::npos) return;
        std::wstring prefix = p.substr(0, at);
        std::wstring const rest = p.substr(at + step.size());
        const size_t lastSeparator = prefix.rfind(s);
        if (lastSeparator != std::wstring::npos &&
            prefix.compare(lastSeparator + 1, std::wstring::npos, dot) == 0) {
            // "a/./../b": the "." is no folder to step out of; drop it and resolve again.
            p.erase(lastSeparator, at - lastSeparator);
        } else if (lastSeparator != std::wstring::npos) {
            // "a/b/../c" has the prefix "a/b", which is cut to "a/", and becomes "a/c".
            prefix.resize(lastSeparator + 1);
            p = prefix + rest;
        } else if (prefix.empty()) {
            // "/../x": the root has no parent, so the path stays absolute.
            p = std::wstring(1, s) + rest;
        } else if (prefix == dots) {
            return;  // climbs above its start
        } else if (prefix == dot) {
            // "./../b" becomes "../b".
            p = dots + s + rest;
        } else {
            // A single leading folder goes away with its step: "a/../b" becomes "b".
            p = rest;
        }
    }
}

// The order matters: in "a//../b" the step would remove only the empty name between the separators
// and give "a/b", while collapsing first gives "b".
void cleanUp(std::wstring& p, wchar_t s) {
    std::wstring const doubled{s, s};
    // The search resumes at the same place, so a run of three or more separators also shrinks to
    // one.
    for (size_t at = p.find(doubled); at != std::wstring::npos; at = p.find(doubled, at)) p.erase(at, 1);
    while (p.size() > 1 && p.back() == s) p.pop_back();
    resolveParentSteps(p, s);
}

IString cleaned(const IString& text, wchar_t s) {
    std::wstring p(text.c_str(), static_cast<size_t>(text.length()));
    cleanUp(p, s);
    return IString(p.c_str());
}

}  // namespace

Filename::Filename() = default;

Filename::Filename(const IString& p) : path(cleaned(p, L'/')) {}

Filename::Filename(const IString& directory, const IString& name) : path(join(directory, name)) {}

// The parts are not copied; the copy splits its own path when first asked.
Filename::Filename(const Filename& other) : separator(other.separator), path(other.path) {}

// The parts still fit the moved path, so they go along; the source's pointer is cleared so that
// they are deleted only once.
Filename::Filename(Filename&& other) noexcept
    : separator(other.separator), path(std::move(other.path)), mParts(std::exchange(other.mParts, nullptr)) {}

Filename& Filename::operator=(const Filename& other) {
    if (this != &other) {
        dropParts();
        separator = other.separator;
        path = other.path;
    }
    return *this;
}

Filename& Filename::operator=(Filename&& other) noexcept {
    if (this != &other) {
        dropParts();
        separator = other.separator;
        path = std::move(other.path);
        mParts = std::exchange(other.mParts, nullptr);
    }
    return *this;
}

Filename& Filename::operator=(const IString& p) {
    // p may be one of our own parts (f = f.getDirectory()): read it before the parts go.
    IString cleanedPath = cleaned(p, separator);
    dropParts();
    path = std::move(cleanedPath);
    return *this;
}

Filename::~Filename() { dropParts(); }

void Filename::dropParts() {
    delete mParts;
    mParts = nullptr;
}

// An empty side adds no separator: "" and "a" give "a", not "/a".
IString Filename::join(const IString& directory, const IString& name) {
    if (directory.isEmpty() && name.isEmpty()) return IString();
    std::wstring p;
    if (name.isEmpty()) {
        p = directory.c_str();
    } else if (directory.isEmpty()) {
        p = name.c_str();
    } else {
        p = directory.c_str();
        p += L'/';
        p += name.c_str();
    }
    cleanUp(p, L'/');
    return IString(p.c_str());
}

IString Filename::join(const IString& first, const IString& second, const IString& third) {
    return join(join(first, second), third);
}

// The parts are kept until an assignment or the destructor drops them, which also ends the
// references the getters returned. An existing cache is not compared with path or separator, so
// neither may be changed directly once a getter has run.
const Filename::Impl& Filename::split() const {
    if (mParts) return *mParts;
    auto* impl = new Impl;
    std::wstring const p = path.c_str();
    std::wstring name;
    if (p.empty()) {
        // every part empty
    } else if (p.size() == 1 && p[0] == separator) {
        impl->directory = path;
    } else {
        const size_t i = p.rfind(separator);
        if (i == std::wstring::npos) {
            name = p;
        } else if (i == 0) {
            // The text before the separator is empty for "/x", so the root is set as its folder
            // explicitly.
            impl->directory = IString(separator);
            name = p.substr(1);
        } else {
            impl->directory = IString(p.substr(0, i).c_str());
            name = p.substr(i + 1);
        }
    }
    impl->name = IString(name.c_str());
    // The last dot divides: "lib.so.1" has the base name "lib.so" and the extension "1",
    // ".profile" has only an extension, and "." has neither.
    if (!name.empty() && name != L".") {
        const size_t j = name.rfind(L'.');
        if (j == std::wstring::npos) {
            impl->baseName = impl->name;
        } else if (j == 0) {
            impl->extension = IString(name.substr(1).c_str());
        } else {
            impl->baseName = IString(name.substr(0, j).c_str());
            impl->extension = IString(name.substr(j + 1).c_str());
        }
    }
    mParts = impl;
    return *mParts;
}

const IString& Filename::getDirectory() const { return split().directory; }
const IString& Filename::getName() const { return split().name; }
const IString& Filename::getBaseName() const { return split().baseName; }
const IString& Filename::getExtension() const { return split().extension; }

bool Filename::createDirectory() const {
    if (path.isEmpty()) return false;
    // mkdir fails for a folder that already exists, so true means that this call created it.
    return ::mkdir(path.asCString(), 0777) == 0;
}

}  // namespace vnOS
