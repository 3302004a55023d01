/*
 * Builds the named cursors, images, image sets and tool bars of a resource library and merges one
 * library into another. Library::merge hands each of its four maps to MergeResources, which moves
 * over the names it lacks and passes names held on both sides to the mergeHeld overload for that
 * type; for cursor and image libraries this runs MergeResources again one level down. Merging uses
 * up its source: the maps it was given end up empty. On a clash of leaves or tool bars, the
 * receiving side wins.
 */
#include "Resources/akRESLibrary.h"

namespace akRES {

namespace mergeImpl {

namespace {

// What happens to the entry already held under a name that the merged map
// also has. Leaves (cursors, images) and tool bars keep the held entry.
void mergeHeld(vn::Reference<Cursor>&, vn::Reference<Cursor>&) {}
void mergeHeld(vn::Reference<Image>&, vn::Reference<Image>&) {}
void mergeHeld(vn::Reference<ToolBar>&, vn::Reference<ToolBar>&) {}

// Descends into the two libraries' own maps; the held library keeps its name and its image library
// name. Both references must be filled, as they are followed without a test.
void mergeHeld(vn::Reference<CursorLibrary>& held, vn::Reference<CursorLibrary>& other) {
    MergeResources<CursorMap>()(held->getCursors(), other->getCursors());
}

void mergeHeld(vn::Reference<ImageLibrary>& held, vn::Reference<ImageLibrary>& other) {
    MergeResources<ImageMap>()(held->getImages(), other->getImages());
}

void mergeHeld(vn::Reference<ImageSet>& held, vn::Reference<ImageSet>& other) { held->merge(*other); }

}  // namespace

template <class Map, int N>
void MergeResources<Map, N>::operator()(Map& into, Map& from) const {
    // Merging a map into itself changes nothing; emptying it would lose it.
    if (&into == &from) return;
    // With into holding a and from holding a and b, b is inserted and the two a's go to mergeHeld.
    // If both sides refer to the same object it is skipped, since there is nothing to combine.
    for (auto& entry : from) {
        auto held = into.find(entry.first);
        if (held == into.end())
            into.insert(entry.first, entry.second);
        else if (held->second.get() != entry.second.get())
            mergeHeld(held->second, entry.second);
    }
    from.clear();
}

// The operator's body is defined in this source file, so each map type used elsewhere needs its
// instantiation here.
template struct MergeResources<CursorMap>;
template struct MergeResources<ImageMap>;
template struct MergeResources<CursorLibraryMap>;
template struct MergeResources<ImageLibraryMap>;
template struct MergeResources<ImageSetMap>;
template struct MergeResources<ToolBarMap>;

}  // namespace mergeImpl

Cursor::Cursor(const vnString::CString& libraryName, const vnString::CString& name,
               const vnString::CString& imageName, const vnLinear::Point2& hotSpot)
    : mLibraryName(libraryName), mName(name), mImageName(imageName), mHotSpot(hotSpot) {}

Cursor::~Cursor() = default;

CursorLibrary::CursorLibrary(const vnString::CString& name, const vnString::CString& imageLibraryName,
                             const vn::vector<vn::Reference<Cursor>>& cursors)
    : mName(name), mImageLibraryName(imageLibraryName) {
    // Empty references are skipped. Of two cursors with one name the later replaces the earlier,
    // the reverse of a merge, where the held one stays.
    for (const vn::Reference<Cursor>& cursor : cursors)
        if (cursor) mCursors[cursor->getName()] = cursor;
}

CursorLibrary::~CursorLibrary() = default;

Image::Image(const vnString::CString& imageLibraryName, const vnString::CString& name,
             const vnString::CString& fileName, const vnString::CString& second)
    : mImageLibraryName(imageLibraryName), mName(name), mFileName(fileName), mSecond(second) {}

Image::~Image() = default;

ImageLibrary::ImageLibrary(const vnString::CString& name, const vn::vector<vn::Reference<Image>>& images)
    : mName(name) {
    for (const vn::Reference<Image>& image : images)
        if (image) mImages[image->getName()] = image;
}

ImageLibrary::~ImageLibrary() = default;

ImageSet::ImageSet(const vnString::CString& name, vn::vector<ImageItem>& items) : mName(name) {
    // Swapping takes the items without copying them and leaves the caller's vector empty.
    mItems.swap(items);
}

ImageSet::~ImageSet() = default;

// Appends in order without looking for duplicates: 2 items merged with 3 give 5, and the other set
// has none. Merging with itself must return early, as the loop would grow the vector it walks and
// the clear would then empty it.
void ImageSet::merge(ImageSet& other) {
    if (&other == this) return;
    for (const ImageItem& item : other.mItems) mItems.push_back(item);
    other.mItems.clear();
}

ToolBarItemBase::ToolBarItemBase(const vnString::CString& name, int kind,
                                 const vn::Reference<ImageSet>& imageSet)
    : mName(name), mKind(kind), mImageSet(imageSet) {}

ToolBarItemBase::~ToolBarItemBase() = default;

ToolBarItem::ToolBarItem(const vnString::CString& name, const vn::Reference<ImageSet>& imageSet,
                         const vnString::CString& command)
    : ToolBarItemBase(name, kItem, imageSet), mCommand(command) {}

ToolBarItem::~ToolBarItem() = default;

ToolBarPulloutItem::ToolBarPulloutItem(const vnString::CString& name, const vn::Reference<ImageSet>& imageSet,
                                       ToolBarItems& items)
    : ToolBarItemBase(name, kPullout, imageSet) {
    // Empties the caller's list, as ToolBar's constructor also does.
    mItems.swap(items);
}

ToolBarPulloutItem::~ToolBarPulloutItem() = default;

ToolBar::ToolBar(const vnString::CString& name, const vnString::CString& imageLibraryName,
                 ToolBarItems& items)
    : mName(name), mImageLibraryName(imageLibraryName) {
    mItems.swap(items);
}

ToolBar::~ToolBar() = default;

Library::Library(const vnString::CString& name, int location, const CursorLibraryMap& cursorLibraries,
                 const ImageLibraryMap& imageLibraries, const ImageSetMap& imageSets,
                 const ToolBarMap& toolBars)
    : mName(name),
      mLocation(location),
      mCursorLibraries(cursorLibraries),
      mImageLibraries(imageLibraries),
      mImageSets(imageSets),
      mToolBars(toolBars) {}

Library::~Library() = default;

// Taking the reference by value keeps the other library alive throughout. Name and location of
// this library stay as they are; the other keeps its own but loses the contents of its maps.
void Library::merge(vn::Reference<Library> other) {
    if (!other || other.get() == this) return;
    mergeImpl::MergeResources<CursorLibraryMap>()(mCursorLibraries, other->mCursorLibraries);
    mergeImpl::MergeResources<ImageLibraryMap>()(mImageLibraries, other->mImageLibraries);
    mergeImpl::MergeResources<ImageSetMap>()(mImageSets, other->mImageSets);
    mergeImpl::MergeResources<ToolBarMap>()(mToolBars, other->mToolBars);
}

}  // namespace akRES
