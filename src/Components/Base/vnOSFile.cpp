/*
 * Gives callers a file stream that owns one transport and passes its work on to it, and picks the
 * transport for a name through one process-wide factory. Reads, writes and copies go straight
 * through, while removal walks a folder by building a File for each entry and calling itself. A
 * File's transport may be null when no transport was found for its name, so code that builds one
 * from a name tests it before use.
 */
#include "Base/vnOSFile.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "Base/vnFilename.h"

using vnString::IString;
using vnUtil::Error;

namespace vnOS {

File::File(const IString& name) : transport(FileFactory::instance().createTransport(name)) {}

File::File(FileTransport* owned) : transport(owned) {}

File::~File() { delete transport; }

Error File::read(void* buffer, std::uint32_t length, std::uint32_t* count) {
    return transport->read(buffer, length, count);
}

Error File::write(const void* buffer, std::uint32_t length, std::uint32_t* count) {
    return transport->write(buffer, length, count);
}

Error File::getInfo(FileInfo& info, bool wantOwner) {
    info.clear();
    Error result = transport->getInfo(info);
    // The owner query runs only after the basic query succeeded; its error then becomes the result
    // although info is already filled.
    if (result.code == 0 && wantOwner) result = transport->getOwnerAndGroup(info);
    return result;
}

Error File::remove(std::int32_t flags) {
    if (transport->isOpen()) return fileError(ErrFileOpen);
    // A link to a folder is removed as a link: descending through it would empty the folder it names.
    auto* local = dynamic_cast<LocalFileTransport*>(transport);
    const bool folder = transport->isDirectory() && !(local && local->isSymbolicLink());
    if (!folder || (flags & kRemoveNoRecursion)) return transport->remove();

    IString prefix = transport->getName();
    const wchar_t separator = transport->getSeparator();
    // Prefix "/a" and entry "b" give "/a/b"; a prefix that already ends in the separator, such as
    // "/", gets no second one.
    if (prefix.isEmpty() || prefix[prefix.length() - 1] != separator) prefix += separator;
    vn::vector<IString> names;
    Error listed = transport->list(names, false);
    if (listed.code != 0) return listed;
    for (const IString& entry : names) {
        if (entry == IString(L".") || entry == IString(L"..")) continue;
        File inner(IString(prefix, entry));
        if (inner.transport) inner.remove(kRemoveNested);
    }
    // An entry that could not be removed keeps the folder from being empty, and this call then
    // fails.
    return transport->remove();
}

Error File::copyTo(File& destination) {
    if (transport->isOpen()) return fileError(ErrFileOpen);
    return transport->copyTo(*destination.transport);
}

Error File::getInfo(const IString& name, FileInfo& info) {
    File file(name);
    if (!file.transport) return fileError(ErrNotImplemented);
    return file.getInfo(info, false);
}

bool File::exists(const Filename& filename) {
    FileInfo info;
    // For a missing local name the query succeeds and leaves exists false, so the code alone does
    // not answer the question.
    return getInfo(filename.path, info).code == 0 && info.exists;
}

Error removeFile(const Filename& filename) {
    if (unlink(filename.path.asCString()) == 0) return Error();
    const char* text = std::strerror(errno);
    return Error(ErrNotImplemented, "%s", text && *text ? text : "unknown error");
}

// Factory -------------------------------------------------------------------

FileFactory::~FileFactory() = default;

FileFactory& FileFactory::instance() {
    static FileFactoryImpl factory;
    return factory;
}

FileTransport* FileFactoryImpl::createTransport(const IString& name) {
    for (FileTransportFactory* factory : factories)
        if (FileTransport* transport = factory->createTransport(name)) return transport;
    return localFactory.createTransport(name);
}

File* FileFactoryImpl::createFile(const IString& name) {
    FileTransport* transport = createTransport(name);
    return transport ? new File(transport) : nullptr;
}

void FileFactoryImpl::registerFactory(FileTransportFactory* factory) { factories.push_back(factory); }

namespace {
std::atomic<bool> sFactoryStepRan{false};
}

Error FileFactoryInitializer::initialize() {
    // Called for its side effect: the factory is built during start-up, and the flag is set only
    // afterwards.
    FileFactory::instance();
    sFactoryStepRan = true;
    return Error();
}

bool FileFactoryInitializer::hasRun() { return sFactoryStepRan; }

}  // namespace vnOS
