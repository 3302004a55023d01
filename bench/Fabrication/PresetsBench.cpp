// Preset colour lookups as document graphics makes them (every frame) beside
// the same lookups parsing the presets file each time, as the presets
// reader did before it cached: same file, same names, same run; the
// "speedup" counter is the ratio of the two.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Document/Fabrication/akDMAMaterialPresets.h"
#include "Resources/PropertyList/akPLST.h"
#include "Resources/akPLSTLua.h"
#include "Resources/akRESLoader.h"
#include "Support/akCallInfo.h"

namespace {

// These six names serve twice: the constructor below writes one preset record for each, and the
// benchmark looks them up by i % 6. A change in their number must be matched in that modulus,
// because a shorter list would be read past its end.
const char* const kNames[] = {"Cardboard",     "Birch Plywood", "White Foam Board",
                              "Black Acrylic", "Clear Acrylic", "MDF"};

// A bundle folder holding the prelude and the presets, with its loader in
// the call context.
struct Bundle {
    std::string folder;
    // Owned by this struct and deleted in the destructor.
    akRES::Loader* loader = nullptr;
    akSupport::CallInfo info;

    Bundle() {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable string rather
        // than a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "presets-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data()) ? pattern : std::string("/tmp");
        std::filesystem::create_directories(folder + "/Data/Resources/Resources");
        std::filesystem::create_directories(folder + "/Data/Resources/DMD");
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement, before the loader is created.
        std::ofstream(folder + "/Data/Resources/Resources/Resources.lua") << "-- empty\n";
        std::string text = "plist(array(\n";
        for (const char* name : kNames)
            text += std::string("dict(\"name\", \"") + name +
                    "\", \"face\", dict(\"diffuse\", array(0.5, 0.25, 0.125, 1)), "
                    "\"edge\", dict(\"diffuse\", array(0, 0, 0, 1))),\n";
        // This closing record takes no trailing comma. It has neither face nor edge, and no lookup
        // asks for its name.
        text += "dict(\"name\", \"Last\"))\n)\n";
        std::ofstream(folder + "/Data/Resources/DMD/FabMaterials.lua") << text;
        loader = new akRES::Loader(nullptr, vnString::IString(folder.c_str()));
        info.add(loader);
        // The provider captures nothing and reaches this object through the static pointer, which
        // must therefore be set before anything asks for the call info. One pointer also means one
        // live Bundle at a time.
        sInfo = &info;
        akSupport::CallInfo::setProvider([]() -> const akSupport::CallInfo& { return *sInfo; });
    }
    ~Bundle() {
        // The provider is replaced first, so that the call context no longer leads to the loader
        // when it is deleted.
        akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
        delete loader;
        // With an error code, a failed removal is reported here instead of being thrown out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    static inline akSupport::CallInfo* sInfo = nullptr;
};

// The lookup parsing the file each time.
vnUtil::Color parsedColour(const vnString::IString& path, const char* name, int selector) {
    // This default colour is the result when the file yields no array or no record has the name.
    vnUtil::Color colour;
    vn::Reference<akPLST::Item> root;
    akPLST::readLuaFile(root, path);
    vn::Reference<akPLST::Array> presets = akPLST::asArray(root);
    if (!presets) return colour;
    for (int i = 0; i < presets->size(); ++i) {
        vn::Reference<akPLST::Dictionary> preset = akPLST::asDictionary(presets->get(i));
        vnString::CString found;
        akPLST::convert(found, vn::Reference<const akPLST::Item>(preset->get("name").get()));
        // Records are compared in file order and the first match ends the walk, so "Cardboard"
        // costs one comparison and "MDF" six, on top of the parse.
        if (found != vnString::CString(name)) continue;
        vn::Reference<akPLST::Dictionary> look =
            akPLST::asDictionary(preset->get(selector == 1 ? "edge" : "face"));
        akPLST::convert(colour, vn::Reference<const akPLST::Item>(look->get("diffuse").get()));
        break;
    }
    return colour;
}

void BM_PresetColourLookups(benchmark::State& state) {
    Bundle bundle;
    const int lookups = int(state.range(0));
    const vnString::IString path((bundle.folder + "/Data/Resources/DMD/FabMaterials.lua").c_str());
    double cachedSeconds = 0, parsedSeconds = 0;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        // There is no warm-up call, so whatever the first lookup has to load is counted in the
        // cached time and spread over all lookups. As 2 divides 6, a name always meets the same
        // selector: i = 1 and i = 7 both ask for "Birch Plywood" with 1.
        for (int i = 0; i < lookups; ++i)
            benchmark::DoNotOptimize(akDMA::getMaterialPresetColours(kNames[i % 6], i % 2));
        const auto middle = Clock::now();
        for (int i = 0; i < lookups; ++i) benchmark::DoNotOptimize(parsedColour(path, kNames[i % 6], i % 2));
        const auto end = Clock::now();
        cachedSeconds += std::chrono::duration<double>(middle - start).count();
        parsedSeconds += std::chrono::duration<double>(end - middle).count();
        // Manual timing takes the iteration's time from this call, and it covers both loops
        // together.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    // The divisor is the number of lookups made on each side, here 1 x 10000, so 0.02 s in total
    // would read as 2000 ns a lookup.
    const double runs = double(state.iterations()) * lookups;
    state.counters["cached_ns"] = cachedSeconds / runs * 1e9;
    state.counters["parsed_ns"] = parsedSeconds / runs * 1e9;
    state.counters["speedup"] = parsedSeconds / cachedSeconds;
    state.counters["parses"] = akDMA::materialPresetParses();
}

BENCHMARK(BM_PresetColourLookups)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
