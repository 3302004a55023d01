// Files reached through transports: the transport interface, the local transport over POSIX calls,
// the file stream that owns one transport, file information and the factory that picks transports.
#pragma once

#include <cstdint>
#include <cstdio>

#include "Base/vnInitializer.h"
#include "Base/vnOSStream.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"

namespace vnOS {

class Filename;

struct FileInfo {
    void clear() { *this = FileInfo(); }

    bool exists = false;  // an existing folder or regular file
    bool readable = false;
    bool writable = false;
    bool isDirectory = false;
    bool isFile = false;
    std::int64_t size = 0;
    std::int32_t changeTime = 0;        // seconds since 1970
    std::int32_t modificationTime = 0;  // seconds since 1970
    vnString::CString owner;
    vnString::CString group;
};

// Mode bits of open and openTemporary.
enum FileMode : std::int32_t {
    kModeText = 1,  // low two bits 1: text; any other value: binary
    kModeRead = 4,
    kModeWrite = 8,
    kModeAppend = 16,
    kModeCopyDestination = 32
};

// Flags of File::remove.
enum RemoveFlags : std::int32_t { kRemoveNoRecursion = 64, kRemoveNested = 128 };

class FileTransport : public IOStream {
public:
    ~FileTransport() override;
    virtual vnUtil::Error open(std::int32_t mode) = 0;
    virtual vnUtil::Error openTemporary(std::int32_t mode);
    virtual vnUtil::Error close() = 0;
    virtual vnUtil::Error createDirectory() = 0;
    virtual vnUtil::Error createTemporaryDirectory();
    virtual vnUtil::Error createDirectories();
    virtual vnUtil::Error list(vn::vector<vnString::IString>& names, bool fullPaths) = 0;
    virtual vnUtil::Error copyTo(FileTransport& other);
    virtual vnUtil::Error moveTo(FileTransport& other);
    virtual vnUtil::Error remove() = 0;
    virtual bool isDirectory() = 0;
    virtual bool isOpen() const = 0;
    virtual vnString::IString getName() const = 0;
    virtual vnString::IString getDirectory() const = 0;
    virtual vnString::IString getFileName() const = 0;
    virtual wchar_t getSeparator() const = 0;
    virtual vnString::IString getKind() const = 0;
    virtual vnUtil::Error getInfo(FileInfo& info) = 0;
    virtual vnUtil::Error getOwnerAndGroup(FileInfo& info);

protected:
    // Copies the folder's entries to the other folder, removing each copied source entry when asked.
    vnUtil::Error copyContents(FileTransport& other, bool removeSource);
};

class LocalFileTransport : public FileTransport {
public:
    explicit LocalFileTransport(const vnString::IString& path);
    ~LocalFileTransport() override;

    vnUtil::Error read(void* buffer, std::uint32_t length, std::uint32_t* count) override;
    vnUtil::Error write(const void* buffer, std::uint32_t length, std::uint32_t* count) override;
    vnUtil::Error open(std::int32_t mode) override;
    vnUtil::Error openTemporary(std::int32_t mode) override;
    vnUtil::Error close() override;
    vnUtil::Error createDirectory() override;
    vnUtil::Error createTemporaryDirectory() override;
    vnUtil::Error createDirectories() override;
    vnUtil::Error list(vn::vector<vnString::IString>& names, bool fullPaths) override;
    vnUtil::Error moveTo(FileTransport& other) override;
    vnUtil::Error remove() override;
    bool isDirectory() override;
    bool isOpen() const override { return file != nullptr; }
    vnString::IString getName() const override { return name; }
    vnString::IString getDirectory() const override;
    vnString::IString getFileName() const override;
    wchar_t getSeparator() const override { return L'/'; }
    vnString::IString getKind() const override { return vnString::IString(L"LocalFileTransport"); }
    vnUtil::Error getInfo(FileInfo& info) override;
    vnUtil::Error getOwnerAndGroup(FileInfo& info) override;

    // True for a symbolic link, which removal unlinks instead of descending through.
    bool isSymbolicLink() const;

    // The C open mode for the mode bits.
    static const char* openMode(std::int32_t mode, char (&buffer)[8]);

    vnString::IString name;
    std::FILE* file = nullptr;
    bool statDone = false;
    bool isDir = false;

private:
    LocalFileTransport(const LocalFileTransport&) = delete;
    LocalFileTransport& operator=(const LocalFileTransport&) = delete;
};

class FileTransportFactory {
public:
    virtual ~FileTransportFactory();
    // A new transport owned by the caller, or null when the name is not served.
    virtual FileTransport* createTransport(const vnString::IString& name) = 0;
};

class LocalFileTransportFactory : public FileTransportFactory {
public:
    // Serves every name; "file:" names lose the scheme and their leading separators but one.
    FileTransport* createTransport(const vnString::IString& name) override;
};

class File : public IOStream {
public:
    explicit File(const vnString::IString& name);
    explicit File(FileTransport* transport);  // takes ownership
    ~File() override;

    vnUtil::Error read(void* buffer, std::uint32_t length, std::uint32_t* count) override;
    vnUtil::Error write(const void* buffer, std::uint32_t length, std::uint32_t* count) override;

    vnUtil::Error getInfo(FileInfo& info, bool wantOwner);
    // A file, or with kRemoveNoRecursion an empty folder, goes through the transport; other folders
    // are removed with everything in them.
    vnUtil::Error remove(std::int32_t flags);
    vnUtil::Error copyTo(File& destination);

    static vnUtil::Error getInfo(const vnString::IString& name, FileInfo& info);
    static bool exists(const Filename& filename);

    FileTransport* getTransport() const { return transport; }

    FileTransport* transport = nullptr;

private:
    File(const File&) = delete;
    File& operator=(const File&) = delete;
};

// Unlinks the named file; failures carry code 1 and the system's text.
vnUtil::Error removeFile(const Filename& filename);

class FileFactory {
public:
    virtual ~FileFactory();
    static FileFactory& instance();

    virtual File* createFile(const vnString::IString& name) = 0;
    virtual FileTransport* createTransport(const vnString::IString& name) = 0;
    // Not owned; asked before the local factory, in registration order.
    virtual void registerFactory(FileTransportFactory* factory) = 0;
};

class FileFactoryImpl final : public FileFactory {
public:
    File* createFile(const vnString::IString& name) override;
    FileTransport* createTransport(const vnString::IString& name) override;
    void registerFactory(FileTransportFactory* factory) override;

    vn::vector<FileTransportFactory*> factories;
    LocalFileTransportFactory localFactory;
};

// The start-up step that creates the file factory.
class FileFactoryInitializer : public vnUtil::Initializer {
public:
    vnUtil::Error initialize() override;
    static bool hasRun();
};

}  // namespace vnOS
