#pragma once

// Resource libraries: what one resource script defines. A library holds, by
// name, cursor libraries, image libraries, image sets and tool bars; the
// loader keeps one library per name and merges a later library of the same
// name into the earlier one. Maps are keyed by narrow text in byte order.

#include "Base/vnLinear.h"
#include "Base/vnMap.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"

namespace akRES {

// One cursor: an image of its cursor library's image library and a hot spot.
class Cursor : public vn::ReferenceCount {
public:
    Cursor(const vnString::CString& libraryName, const vnString::CString& name,
           const vnString::CString& imageName, const vnLinear::Point2& hotSpot);
    ~Cursor() override;

    const vnString::CString& getLibraryName() const { return mLibraryName; }
    const vnString::CString& getName() const { return mName; }
    const vnString::CString& getImageName() const { return mImageName; }
    const vnLinear::Point2& getHotSpot() const { return mHotSpot; }

private:
    vnString::CString mLibraryName;  // the library being defined when it was made
    vnString::CString mName;
    vnString::CString mImageName;
    vnLinear::Point2 mHotSpot;
};

using CursorMap = vn::map<vnString::CString, vn::Reference<Cursor>>;

// Cursors whose images lie in one image library of the same resource library.
class CursorLibrary : public vn::ReferenceCount {
public:
    // A later cursor replaces an earlier one of the same name.
    CursorLibrary(const vnString::CString& name, const vnString::CString& imageLibraryName,
                  const vn::vector<vn::Reference<Cursor>>& cursors);
    ~CursorLibrary() override;

    const vnString::CString& getName() const { return mName; }
    const vnString::CString& getImageLibraryName() const { return mImageLibraryName; }
    CursorMap& getCursors() { return mCursors; }
    const CursorMap& getCursors() const { return mCursors; }

private:
    vnString::CString mName;
    vnString::CString mImageLibraryName;
    CursorMap mCursors;
};

// One image file of an image library.
class Image : public vn::ReferenceCount {
public:
    Image(const vnString::CString& imageLibraryName, const vnString::CString& name,
          const vnString::CString& fileName, const vnString::CString& second);
    ~Image() override;

    const vnString::CString& getImageLibraryName() const { return mImageLibraryName; }
    const vnString::CString& getName() const { return mName; }
    // Relative to the library's image folder.
    const vnString::CString& getFileName() const { return mFileName; }
    const vnString::CString& getSecond() const { return mSecond; }

private:
    vnString::CString mImageLibraryName;  // the image library being defined when it was made
    vnString::CString mName;
    vnString::CString mFileName;
    vnString::CString mSecond;  // kept, read by no lookup
};

using ImageMap = vn::map<vnString::CString, vn::Reference<Image>>;

// Images by name; the image library with the empty name is its resource
// library's unnamed one, which two-part image paths and image sets use.
class ImageLibrary : public vn::ReferenceCount {
public:
    // A later image replaces an earlier one of the same name.
    ImageLibrary(const vnString::CString& name, const vn::vector<vn::Reference<Image>>& images);
    ~ImageLibrary() override;

    const vnString::CString& getName() const { return mName; }
    ImageMap& getImages() { return mImages; }
    const ImageMap& getImages() const { return mImages; }

private:
    vnString::CString mName;
    ImageMap mImages;
};

// A state text and the image (of the unnamed image library) shown in it; a
// plain value.
struct ImageItem {
    vnString::CString state;
    vnString::CString imageName;
};

// Images by state; lookups take the first item whose state matches.
class ImageSet : public vn::ReferenceCount {
public:
    // Takes the items over.
    ImageSet(const vnString::CString& name, vn::vector<ImageItem>& items);
    ~ImageSet() override;

    const vnString::CString& getName() const { return mName; }
    const vn::vector<ImageItem>& getItems() const { return mItems; }
    // Appends other's items after these and empties other's.
    void merge(ImageSet& other);

private:
    vnString::CString mName;
    vn::vector<ImageItem> mItems;
};

// What tool bars and pull-outs show: a plain item or a pull-out.
class ToolBarItemBase : public vn::ReferenceCount {
public:
    enum Kind { kItem = 0, kPullout = 1 };

    ToolBarItemBase(const vnString::CString& name, int kind, const vn::Reference<ImageSet>& imageSet);
    ~ToolBarItemBase() override;

    const vnString::CString& getName() const { return mName; }
    int getKind() const { return mKind; }
    const vn::Reference<ImageSet>& getImageSet() const { return mImageSet; }

private:
    vnString::CString mName;
    int mKind;
    vn::Reference<ImageSet> mImageSet;  // may be empty
};

using ToolBarItems = vn::vector<vn::Reference<ToolBarItemBase>>;

class ToolBarItem : public ToolBarItemBase {
public:
    ToolBarItem(const vnString::CString& name, const vn::Reference<ImageSet>& imageSet,
                const vnString::CString& command);
    ~ToolBarItem() override;

    const vnString::CString& getCommand() const { return mCommand; }
    int getPriority() const { return mPriority; }
    void setPriority(int priority) { mPriority = priority; }

private:
    vnString::CString mCommand;
    int mPriority = 0;
};

class ToolBarPulloutItem : public ToolBarItemBase {
public:
    // Takes the items over; entries may be empty.
    ToolBarPulloutItem(const vnString::CString& name, const vn::Reference<ImageSet>& imageSet,
                       ToolBarItems& items);
    ~ToolBarPulloutItem() override;

    const ToolBarItems& getItems() const { return mItems; }
    const vnString::CString& getAffordanceImageSetName() const { return mAffordanceImageSetName; }
    const vnLinear::Point2& getAffordanceOffset() const { return mAffordanceOffset; }
    bool getRadioMode() const { return mRadioMode; }
    void setAffordanceImageSetName(const vnString::CString& name) { mAffordanceImageSetName = name; }
    void setAffordanceOffset(const vnLinear::Point2& offset) { mAffordanceOffset = offset; }
    void setRadioMode(bool radioMode) { mRadioMode = radioMode; }

private:
    ToolBarItems mItems;
    vnString::CString mAffordanceImageSetName;
    vnLinear::Point2 mAffordanceOffset;
    bool mRadioMode = false;
};

// A tool bar; read, merged and kept, and read by no lookup of the loader.
class ToolBar : public vn::ReferenceCount {
public:
    // Takes the items over; entries may be empty.
    ToolBar(const vnString::CString& name, const vnString::CString& imageLibraryName, ToolBarItems& items);
    ~ToolBar() override;

    const vnString::CString& getName() const { return mName; }
    const ToolBarItems& getItems() const { return mItems; }
    int getVertical() const { return mVertical; }
    int getBottomLeftOrigin() const { return mBottomLeftOrigin; }
    const vnLinear::Point2& getPosition() const { return mPosition; }
    double getSpacing() const { return mSpacing; }
    const vnString::CString& getImageLibraryName() const { return mImageLibraryName; }
    const vnString::CString& getDefaultItemName() const { return mDefaultItemName; }
    const vnString::CString& getBackgroundImageName() const { return mBackgroundImageName; }
    const vnLinear::Point2& getBackgroundOffset() const { return mBackgroundOffset; }

    void setVertical(int vertical) { mVertical = vertical; }
    void setBottomLeftOrigin(int bottomLeft) { mBottomLeftOrigin = bottomLeft; }
    void setPosition(const vnLinear::Point2& position) { mPosition = position; }
    void setSpacing(int spacing) { mSpacing = spacing; }
    void setDefaultItemName(const vnString::CString& name) { mDefaultItemName = name; }
    void setBackgroundImageName(const vnString::CString& name) { mBackgroundImageName = name; }
    void setBackgroundOffset(const vnLinear::Point2& offset) { mBackgroundOffset = offset; }

private:
    vnString::CString mName;
    ToolBarItems mItems;
    int mVertical = 0;
    int mBottomLeftOrigin = 0;
    vnLinear::Point2 mPosition;
    double mSpacing = 0;
    vnString::CString mImageLibraryName;
    vnString::CString mDefaultItemName;
    vnString::CString mBackgroundImageName;
    vnLinear::Point2 mBackgroundOffset;
};

using CursorLibraryMap = vn::map<vnString::CString, vn::Reference<CursorLibrary>>;
using ImageLibraryMap = vn::map<vnString::CString, vn::Reference<ImageLibrary>>;
using ImageSetMap = vn::map<vnString::CString, vn::Reference<ImageSet>>;
using ToolBarMap = vn::map<vnString::CString, vn::Reference<ToolBar>>;

// What one resource script defines.
class Library : public vn::ReferenceCount {
public:
    enum Location { kBundle = 0, kUser = 1 };

    Library(const vnString::CString& name, int location, const CursorLibraryMap& cursorLibraries,
            const ImageLibraryMap& imageLibraries, const ImageSetMap& imageSets, const ToolBarMap& toolBars);
    ~Library() override;

    const vnString::CString& getName() const { return mName; }
    int getLocation() const { return mLocation; }
    const CursorLibraryMap& getCursorLibraries() const { return mCursorLibraries; }
    const ImageLibraryMap& getImageLibraries() const { return mImageLibraries; }
    const ImageSetMap& getImageSets() const { return mImageSets; }
    const ToolBarMap& getToolBars() const { return mToolBars; }

    // Moves other's entries into this library: new names are added; for a
    // name held already, cursor and image libraries merge their entries (the
    // held entry of a name stays), image sets append other's items, and the
    // held tool bar stays. Afterwards other's four maps are empty.
    void merge(vn::Reference<Library> other);

private:
    vnString::CString mName;
    int mLocation;
    CursorLibraryMap mCursorLibraries;
    ImageLibraryMap mImageLibraries;
    ImageSetMap mImageSets;
    ToolBarMap mToolBars;
};

namespace mergeImpl {

// Merges one map into another by the rule of its value type, then empties
// the map merged from.
template <class Map, int = 0>
struct MergeResources {
    void operator()(Map& into, Map& from) const;
};

}  // namespace mergeImpl

}  // namespace akRES

namespace vn {
// Two strings, each one pointer: the items move by bytes.
template <>
struct is_trivially_relocatable<akRES::ImageItem> : std::true_type {};
}  // namespace vn
