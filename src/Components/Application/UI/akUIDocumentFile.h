#pragma once

// The application core's side of document files: choosing one through the
// host's file dialog, reading one into a new data-model document, inserting
// one's objects into the open document (then gliding the camera to frame
// them), writing the open document with a freshly drawn thumbnail in its
// header, and reading a file's thumbnail back without reading the document.
// Main thread only; the thumbnails draw with the GL context current.

#include "Base/vnImage.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"

namespace akDMD {
class Document;
}
namespace akTXN {
class Manager;
}

namespace akUI {

class Document;

// Asks the user for an existing document file through the factory of the
// call information in force; path takes the dialog's answer either way.
// True when a file was chosen.
bool chooseDocumentFile(vnString::IString& path);

// Reads the document file at path into a new data-model document and its
// transaction manager, handed over through manager and document. With ask,
// the user chooses the file first. False, both results null, when no file
// was chosen, the file does not read or its fabrication pipeline lacks a
// part (akDMA::pipelinesWhole).
bool readDocumentFile(akTXN::Manager*& manager, akDMD::Document*& document, vnString::IString& path,
                      bool ask);

// Writes the data-model document of the call information in force to path,
// its header carrying a width by height thumbnail of the view (at most 1024
// by 1024). The file is replaced only once the new one is complete; false,
// the file as it was, when the thumbnail or the file cannot be made.
bool writeDocumentFile(const vnString::IString& path, int width, int height);
// False at once for an empty path; otherwise writeDocumentFile.
bool writeDocumentFileIfNamed(const vnString::IString& path, int width, int height);

// Lets the user choose a document file and reads its objects into target
// under manager (one undo step), then queues the look-at task on document,
// whose camera then glides for half a second to frame the scene. False, target unchanged, when no file was chosen
// or it does not read.
bool insertDocumentFile(akTXN::Manager* manager, Document& document, akDMD::Document* target);

// The current view drawn offscreen at width by height with the thumbnail
// scene options: the background pass off, and the x-ray pass off unless
// "AK_THUMBNAIL_WANT_XRAY" is set (to anything). The pipeline's options are
// as before afterwards. Null when nothing could be drawn.
vn::Reference<vnImage::Image> renderThumbnail(int width, int height);

// The thumbnail in the header of the file at path, decoded by the image
// service of the call information in force; null when the header does not
// read or holds none.
vn::Reference<vnImage::Image> readHeaderThumbnail(const vnString::IString& path);
// The header's thumbnail bytes as stored (encoded). False, data untouched,
// when the header does not read.
bool readHeaderThumbnailData(const vnString::IString& path, vn::vector<unsigned char>& data);

}  // namespace akUI
