/*
 * Finds the running program's folder through /proc/self/exe and resolves symbols from shared
 * libraries there, handing back the loader's reason on failure.
 */
#include "lumetra/lmModule.h"

#include <dlfcn.h>

#include <filesystem>

std::string lmProgramFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

void* lmModuleSymbol(const char* file, const char* name, std::string& problem) {
    const std::string path = lmProgramFolder() + "/" + file;
    // Never closed: what it made may live to the end.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* symbol = module ? dlsym(module, name) : nullptr;
    // dlerror describes the latest failure, dlopen's or dlsym's, and clears it as it answers.
    if (!symbol) {
        const char* why = dlerror();
        problem = why ? why : "cannot load " + path;
    }
    return symbol;
}
