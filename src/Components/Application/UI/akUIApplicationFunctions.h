#pragma once

// The application's own dispatch functions (new, open, save, undo, the file
// name, thumbnails, file checks, the cache) and the notifications the core
// sends the host about the current document. The unit registers the
// functions when the application broadcasts its function table, and hooks
// the notifications to every new document; initModule runs it.

#include <string>

#include "Base/vnString.h"

namespace akUI {

class Application;
class RegistrationUnit;

// The size of the thumbnail a save through the dispatch functions stores.
constexpr int kSaveThumbnailSide = 256;

// The unit that connects the function and new-document listeners.
RegistrationUnit& applicationFunctionUnit();

// Calls the host's function of that name with no arguments when the host
// registered one in the application's table (a tool's functions are not
// searched); opens no operation of its own.
void notifyHost(Application& application, const vnString::CString& name);

// A document file is sound: its header reads and the rest reads to its
// regular end through the layers the header announces.
bool isValidPacketFile(const vnString::IString& path);

// Rewrites the document file at from into to with checksum framing and
// compression on. The output is replaced in one step: on any failure (an
// unreadable or damaged input included) to is left as it was. False, with
// the reason in problem when given, on failure. Runs inside an operation:
// the image service in force encodes the thumbnail again.
bool compressFile(const vnString::IString& from, const vnString::IString& to, std::string* problem = nullptr);

}  // namespace akUI
