#pragma once

// The host's document services for the screens: open a document file,
// save the current document under a path, remember in the user's settings
// which file is the current one, set the current document aside in a
// temporary file and bring it back, invoke a tool by name, and read the
// thumbnail in a document file's header without opening the document.
// The application core opens, saves and owns the documents; this decides
// the file names, the settings that remember them and the order of the
// steps. Paths are UTF-8. Main thread only; saving draws the thumbnail, so
// the GL view must be current.

#include <string>
#include <vector>

#include "Base/vnImage.h"
#include "Base/vnReference.h"

namespace akRES {
class ImageIO;
}
namespace vnPlatform {
class UserDefaults;
}

namespace akHost {

class Session;

class akDocumentFiles {
public:
    // The settings' keys and the temporary document's name in the library
    // folder, as earlier versions of the program wrote them.
    static constexpr const char* kCurrentDocumentKey = "akCurrentDocument";
    static constexpr const char* kHaveTemporaryFileKey = "akHaveTemporaryFile";
    static constexpr const char* kTemporaryDocumentName = "temporarySerialiation.dpf";
    // The side of the thumbnail a save stores in the file's header.
    static constexpr int kThumbnailSide = 238;

    // images names the library folder; all three outlive this.
    akDocumentFiles(Session& session, vnPlatform::UserDefaults& defaults, akRES::ImageIO& images);
    virtual ~akDocumentFiles();
    akDocumentFiles(const akDocumentFiles&) = delete;
    akDocumentFiles& operator=(const akDocumentFiles&) = delete;

    // The file the current document belongs to; empty when none is
    // recorded.
    std::string getCurrentDocumentFilename() const;
    // Records path, or forgets the file when path is empty; each write of
    // a setting is written to disk at once.
    void setCurrentDocumentFilename(const std::string& path);
    bool haveTemporaryFile() const;
    void setHaveTemporaryFile(bool have);
    // The library folder joined with the temporary document's name.
    std::string getTemporaryDocumentFilename() const;

    // Opens the file as the current document. True when it opened; with
    // setCurrentFile it is then recorded. A file that does not open leaves
    // the current document and the record as they were.
    bool openDocument(const std::string& path, bool setCurrentFile = true);
    // Opens the file as a current document of no file name, as a form is
    // opened: saving it asks for a new file and never writes over path. The
    // record of the current file is forgotten when it opened.
    bool openUntitledDocument(const std::string& path);
    // Why the last file these open did not open, told on standard error
    // with its path too: the value the project reader refused, in the words
    // plans --open prints ("the project's kerf must be a number from 0 to 1
    // in, not 'nan'"), or what stopped the reading; empty when it opened or
    // is simply not a project (damaged or of another kind).
    const std::string& openProblem() const { return mOpenProblem; }
    // Saves the current document under path with a thumbnail of
    // kThumbnailSide square. True when the file was written; only then, and
    // with setCurrentFile, is it recorded. The save runs at once when no
    // other work is queued on the document.
    bool saveDocumentAs(const std::string& path, bool setCurrentFile);

    // At launch: when a temporary document was set aside, opens it without
    // recording it and consumes the flag. False when there was none or it
    // did not open; then the recorded file is forgotten too.
    bool restoreDocumentOnStartup();
    // Saves the current document as the temporary document and sets the
    // flag; false, the flag unchanged, when the file could not be written.
    bool saveTemporaryFile();
    // Consumes the flag; the file stays on disk.
    void clearTemporaryFile();
    // Sets the current document aside and opens path in its place, the
    // recorded file unchanged. False when either step failed; when setting
    // aside failed nothing was opened, so nothing is lost.
    bool openTransientDocument(const std::string& path);
    // Brings the document set aside back; one that had no file name gets
    // none again.
    void closeTransientDocument();
    // Whether the document set aside last had a file recorded when it was
    // written.
    bool shouldRestoreTemp() const { return mShouldRestoreTemp; }

    // Makes the named tool the current one; nothing without a document.
    void invokeToolWithName(const std::string& name);

    // The encoded thumbnail in the header of the file at path; empty when
    // the file does not read or holds none.
    std::vector<unsigned char> readPNGDataFromFile(const std::string& path);
    // The header's thumbnail decoded; null when there is none.
    vn::Reference<vnImage::Image> getHeaderImageFromFile(const std::string& path);

    // Runs performDuplicationOn with the same arguments inside a query
    // operation.
    void duplicateForm(const std::string& form, const std::string& inDir, const std::string& toDir,
                       const std::string& thumbDir);

protected:
    // Does nothing here; a program that copies forms overrides it.
    virtual void performDuplicationOn(const std::string& form, const std::string& inDir,
                                      const std::string& toDir, const std::string& thumbDir);

private:
    // Asks the application to open path as the current document (untitled:
    // of no file name); the reason it did not is kept and told.
    bool openInApplication(const std::string& path, bool untitled = false);

    Session& mSession;
    vnPlatform::UserDefaults& mDefaults;
    akRES::ImageIO& mImages;
    bool mShouldRestoreTemp = false;
    bool mDocWasUnnamed = false;
    std::string mOpenProblem;
};

}  // namespace akHost
