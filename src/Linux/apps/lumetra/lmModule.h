#pragma once

// Parts of lumetra that bring large libraries with them are modules beside
// the program, loaded when first needed, so that the runs that never need
// them do not pay for loading those libraries.

#include <string>

// The folder the running program is in ("." when it cannot be found).
std::string lmProgramFolder();

// The symbol name of the module file in the program's folder, the module
// loaded if it is not yet (and kept to the end of the process); null, with
// the reason in problem, when either cannot be found.
void* lmModuleSymbol(const char* file, const char* name, std::string& problem);
