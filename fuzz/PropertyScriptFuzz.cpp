// Property scripts (UI/Properties.lua and its kind): any text runs in the
// sandbox without a crash, a leak or a hang (its memory and clock limits
// stop it), and the set it builds holds only finite numbers (each function
// refuses the rest by name), each property with a value.

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Application/UI/akUIPropertyScript.h"
#include "FuzzSupport.h"
#include "Resources/akRESLoader.h"
#include "Support/akCallInfo.h"
#include "Support/akProperty.h"

namespace {

namespace fs = std::filesystem;

// An application folder of the run's own, whose UI folder the script is
// written to, and the loader that finds it there.
struct Bundle {
    fs::path script;
    std::unique_ptr<akRES::Loader> loader;
    akSupport::CallInfo info;

    Bundle() {
        char pattern[] = "/tmp/property-script-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        const fs::path root = pattern;
        fs::create_directories(root / "Data/Resources/UI");
        fs::create_directories(root / "Data/Resources/Resources");
        if (std::FILE* prelude = std::fopen((root / "Data/Resources/Resources/Resources.lua").c_str(), "w"))
            std::fclose(prelude);
        script = root / "Data/Resources/UI/Fuzz.lua";
        loader = std::make_unique<akRES::Loader>(nullptr, vnString::IString(root.c_str()));
        info.add(loader.get());
        akSupport::CallInfo::setProvider([this]() -> const akSupport::CallInfo& { return info; });
    }
};

Bundle* bundle = nullptr;

bool finiteNumbers(const akSupport::ConstItemRef& item) {
    if (const vn::Reference<const akPLST::Double> number = akPLST::asConstDouble(item))
        return std::isfinite(number->value());
    if (const vn::Reference<const akPLST::Array> list = akPLST::asConstArray(item)) {
        for (int i = 0; i < list->size(); ++i)
            if (!finiteNumbers(list->get(i))) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reader prints each failure; the fuzzer's own report is on stderr.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    bundle = new Bundle;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(bundle->script.c_str(), "wb");
    VN_FUZZ_CHECK(file);
    VN_FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    VN_FUZZ_CHECK(std::fclose(file) == 0);

    const vn::Reference<akSupport::PropertySet> set = akUI::readPropertySet(vnString::IString("Fuzz.lua"));
    if (!set) return 0;
    for (const auto& entry : set->properties()) {
        VN_FUZZ_CHECK(entry.second && entry.second->value());
        VN_FUZZ_CHECK(finiteNumbers(entry.second->value()));
    }
    return 0;
}
