// The resource script functions: one Lua function per resource class, each
// taking a naming context (a table of names) first and returning a block of
// its class. A script's last createResourceLibrary is its result.

#include <initializer_list>

#include "Resources/akRESLibrary.h"
#include "Resources/akRESLoader.h"
#include "Resources/akRESLua.h"

namespace akRES {

namespace {

const char kLibraryKey[] = "ak.resourceLibrary";

// Each function works in the two steps akRESLua.h describes: its block is
// made, and every field it reads pushed, before any C++ object lives; then
// the object is made from the stack and handed to the block. So neither the
// clock nor the memory cap, which may stop the script at any allocation,
// leaves an object behind.

// Step 1: charges the copies the function makes of the texts at indices
// (see chargeCopy), before it makes them.
void chargeTexts(lua_State* L, std::initializer_list<int> indices) {
    double bytes = 0;
    for (const int index : indices) bytes += textCopyCost(L, index);
    chargeCopy(L, bytes);
}

// Step 1: charges the slots of the list at index, each copied copies times,
// and what perObject says each T block it holds brings beside.
template <class T, class Cost>
void chargeList(lua_State* L, int index, double copies, Cost perObject) {
    index = absoluteIndex(L, index);
    if (!lua_istable(L, index)) return;
    double bytes = 0;
    lua_pushnil(L);
    while (lua_next(L, index)) {
        bytes += copies * kCopyOverhead;
        if (T* object = UserData<T>::get(L, -1)) bytes += perObject(*object);
        lua_pop(L, 1);
    }
    chargeCopy(L, bytes);
}

template <class T>
void chargeList(lua_State* L, int index, double copies) {
    chargeList<T>(L, index, copies, [](const T&) { return 0.0; });
}

// What copying a text of C++ costs.
double textCost(const vnString::CString& text) { return text.length() + kCopyOverhead; }

// Raises the Lua error that indexing a value that is no table would raise.
void requireTable(lua_State* L, int index, const char* what) {
    if (!lua_istable(L, index))
        luaL_error(L, "bad %s (table expected, got %s)", what, luaL_typename(L, index));
}

vnLinear::Point2 pointAt(lua_State* L, int index) {
    double x = 0, y = 0;
    pairAt(L, index, x, y);
    return vnLinear::Point2(x, y);
}

int createToolBar(lua_State* L) {
    requireTable(L, 1, "naming context");
    requireTable(L, 2, "tool bar options");
    const int name = pushTextField(L, 1, "ToolBar");
    const int orientation = pushTextField(L, 2, "orientation");
    const int coordinates = pushTextField(L, 2, "coordinateSystem");
    const int position = pushNumbersField(L, 2, "position");
    const int backgroundOffset = pushNumbersField(L, 2, "backgroundOffset");
    const int imageLibrary = pushTextField(L, 2, "imageLib");
    const int defaultItem = pushTextField(L, 2, "defaultItem");
    const int background = pushTextField(L, 2, "backgroundImage");
    int spacing = 0;
    integerField(L, 2, "spacing", spacing);
    chargeTexts(L, {name, imageLibrary, defaultItem, background});
    // Gathered into one vector, then copied into the bar.
    chargeList<ToolBarItem>(L, 3, 2);
    ToolBar** block = UserData<ToolBar>::newBlock(L);
    {
        // Plain items, then pull-outs, into one vector: each keeps its position.
        ToolBarItems items;
        GetUserDataArray<ToolBarItem>()(items, L, 3);
        GetUserDataArray<ToolBarPulloutItem>()(items, L, 3);
        vn::Reference<ToolBar> bar(new ToolBar(textAt(L, name), textAt(L, imageLibrary), items));
        bar->setVertical(textAt(L, orientation).equals("vertical") ? 1 : 0);
        bar->setBottomLeftOrigin(textAt(L, coordinates).equals("topLeft") ? 0 : 1);
        bar->setPosition(pointAt(L, position));
        bar->setSpacing(spacing);
        vnString::CString text;
        if (textAt(L, defaultItem, text)) bar->setDefaultItemName(text);
        bar->setBackgroundImageName(textAt(L, background));
        bar->setBackgroundOffset(pointAt(L, backgroundOffset));
        UserData<ToolBar>::hold(block, bar.get());
    }
    return 1;
}

int createToolBarItem(lua_State* L) {
    requireTable(L, 1, "naming context");
    requireTable(L, 2, "tool bar item options");
    const int name = pushTextField(L, 1, "ToolBarItem");
    const int command = pushTextField(L, 2, "cmd");
    // Held by the options table, which the stack holds.
    ImageSet* imageSet = nullptr;
    objectField(L, 2, "imageSet", imageSet);
    int priority = 0;
    const bool hasPriority = integerField(L, 2, "priority", priority);
    chargeTexts(L, {name, command});
    ToolBarItem** block = UserData<ToolBarItem>::newBlock(L);
    {
        vn::Reference<ToolBarItem> item(new ToolBarItem(textAt(L, name), imageSet, textAt(L, command)));
        if (hasPriority) item->setPriority(priority);
        UserData<ToolBarItem>::hold(block, item.get());
    }
    return 1;
}

int createToolBarPulloutItem(lua_State* L) {
    requireTable(L, 1, "naming context");
    requireTable(L, 2, "pull-out options");
    const int name = pushTextField(L, 1, "ToolBarPulloutItem");
    const int affordance = pushTextField(L, 2, "affordanceImageSet");
    const int offset = pushNumbersField(L, 2, "affordanceOffset");
    bool radio = false;
    booleanField(L, 2, "radioMode", radio);
    ImageSet* imageSet = nullptr;
    objectField(L, 2, "imageSet", imageSet);
    chargeTexts(L, {name, affordance});
    chargeList<ToolBarItem>(L, 3, 2);
    ToolBarPulloutItem** block = UserData<ToolBarPulloutItem>::newBlock(L);
    {
        // Plain items only; a nested pull-out leaves an empty entry.
        ToolBarItems items;
        GetUserDataArray<ToolBarItem>()(items, L, 3);
        vn::Reference<ToolBarPulloutItem> item(new ToolBarPulloutItem(textAt(L, name), imageSet, items));
        item->setAffordanceImageSetName(textAt(L, affordance));
        item->setAffordanceOffset(pointAt(L, offset));
        item->setRadioMode(radio);
        UserData<ToolBarPulloutItem>::hold(block, item.get());
    }
    return 1;
}

int createCursor(lua_State* L) {
    requireTable(L, 1, "naming context");
    requireTable(L, 3, "hot spot");
    requireFiniteList(L, 3, 3);
    textInPlace(L, 2);
    const int library = pushTextField(L, 1, "ResourceLibrary");
    const int name = pushTextField(L, 1, "Cursor");
    chargeTexts(L, {library, name, 2});
    chargeCopy(L, double(lua_objlen(L, 3)) * sizeof(double));
    Cursor** block = UserData<Cursor>::newBlock(L);
    {
        vn::vector<double> numbers;
        readNumberList(L, 3, numbers);
        const vnLinear::Point2 hotSpot(numbers.size() > 0 ? numbers[0] : 0,
                                       numbers.size() > 1 ? numbers[1] : 0);
        vn::Reference<Cursor> cursor(new Cursor(textAt(L, library), textAt(L, name), textAt(L, 2), hotSpot));
        UserData<Cursor>::hold(block, cursor.get());
    }
    return 1;
}

int createCursorLibrary(lua_State* L) {
    requireTable(L, 1, "naming context");
    textInPlace(L, 2);
    const int name = pushTextField(L, 1, "CursorLibrary");
    chargeTexts(L, {name, 2});
    chargeList<Cursor>(L, 3, 2);
    CursorLibrary** block = UserData<CursorLibrary>::newBlock(L);
    {
        vn::vector<vn::Reference<Cursor>> cursors;
        GetUserDataArray<Cursor>()(cursors, L, 3);
        vn::Reference<CursorLibrary> library(new CursorLibrary(textAt(L, name), textAt(L, 2), cursors));
        UserData<CursorLibrary>::hold(block, library.get());
    }
    return 1;
}

int createImage(lua_State* L) {
    requireTable(L, 1, "naming context");
    textInPlace(L, 2);
    textInPlace(L, 3);
    const int library = pushTextField(L, 1, "ImageLibrary");
    const int name = pushTextField(L, 1, "Image");
    chargeTexts(L, {library, name, 2, 3});
    Image** block = UserData<Image>::newBlock(L);
    {
        vn::Reference<Image> image(
            new Image(textAt(L, library), textAt(L, name), textAt(L, 2), textAt(L, 3)));
        UserData<Image>::hold(block, image.get());
    }
    return 1;
}

int createImageItem(lua_State* L) {
    requireTable(L, 1, "naming context");
    textInPlace(L, 2);
    const int name = pushTextField(L, 1, "ImageItem");
    chargeTexts(L, {2, name});
    ImageItem** block = UserData<ImageItem>::newBlock(L);
    // Owned by its block.
    UserData<ImageItem>::hold(block, new ImageItem{textAt(L, 2), textAt(L, name)});
    return 1;
}

int createImageSet(lua_State* L) {
    requireTable(L, 1, "naming context");
    const int name = pushTextField(L, 1, "ImageSet");
    chargeTexts(L, {name});
    // Each item's texts are copied out of its block, then into the set.
    chargeList<ImageItem>(
        L, 2, 3, [](const ImageItem& item) { return 2 * (textCost(item.state) + textCost(item.imageName)); });
    ImageSet** block = UserData<ImageSet>::newBlock(L);
    {
        vn::vector<ImageItem*> found;
        GetUserDataArray<ImageItem>()(found, L, 2);
        vn::vector<ImageItem> items;
        for (const ImageItem* item : found)
            if (item) items.push_back(*item);
        vn::Reference<ImageSet> set(new ImageSet(textAt(L, name), items));
        UserData<ImageSet>::hold(block, set.get());
    }
    return 1;
}

int createImageLibrary(lua_State* L) {
    requireTable(L, 1, "naming context");
    const int name = pushTextField(L, 1, "ImageLibrary");
    chargeTexts(L, {name});
    chargeList<Image>(L, 2, 2);
    ImageLibrary** block = UserData<ImageLibrary>::newBlock(L);
    {
        vn::vector<vn::Reference<Image>> images;
        GetUserDataArray<Image>()(images, L, 2);
        vn::Reference<ImageLibrary> library(new ImageLibrary(textAt(L, name), images));
        UserData<ImageLibrary>::hold(block, library.get());
    }
    return 1;
}

template <class T>
vn::map<vnString::CString, vn::Reference<T>> mapArgument(lua_State* L, int index) {
    vn::vector<T*> objects;
    GetUserDataArray<T>()(objects, L, index);
    return asMap(objects);
}

int createResourceLibrary(lua_State* L) {
    requireTable(L, 1, "naming context");
    textInPlace(L, 2);
    const int name = pushTextField(L, 1, "ResourceLibrary");
    chargeTexts(L, {name});
    // A slot, then a node keyed by a copy of the object's name.
    const auto named = [](const auto& object) { return textCost(object.getName()); };
    chargeList<CursorLibrary>(L, 3, 2, named);
    chargeList<ImageLibrary>(L, 4, 2, named);
    chargeList<ImageSet>(L, 5, 2, named);
    chargeList<ToolBar>(L, 6, 2, named);
    Library** block = UserData<Library>::newBlock(L);
    {
        const int location = textAt(L, 2).equals("resource") ? Library::kBundle : Library::kUser;
        vn::Reference<Library> library(new Library(
            textAt(L, name), location, mapArgument<CursorLibrary>(L, 3), mapArgument<ImageLibrary>(L, 4),
            mapArgument<ImageSet>(L, 5), mapArgument<ToolBar>(L, 6)));
        UserData<Library>::hold(block, library.get());
    }
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kLibraryKey);
    return 1;
}

// The metatable of T and the global function that creates T, through which
// no C++ exception leaves (withoutExceptions).
template <class T, lua_CFunction Create>
void registerClass(lua_State* L, const char* tableName, const char* function) {
    UserData<T>::initialize(L, tableName);
    lua_pop(L, 1);
    lua_pushcclosure(L, &withoutExceptions<Create>, 0);
    lua_setfield(L, LUA_GLOBALSINDEX, function);
}

}  // namespace

vn::Reference<Library> readResourceLibrary(const vnOS::Filename& file) {
    LuaParser parser;
    lua_State* L = parser.open();
    if (!L) return vn::Reference<Library>();
    registerClass<ToolBar, &createToolBar>(L, "ak.ToolBar", "createToolBar");
    registerClass<ToolBarItem, &createToolBarItem>(L, "ak.ToolBarItem", "createToolBarItem");
    registerClass<ToolBarPulloutItem, &createToolBarPulloutItem>(L, "dk.ToolBarPulloutItem",
                                                                 "createToolBarPulloutItem");
    registerClass<Cursor, &createCursor>(L, "ak.Cursor", "createCursor");
    registerClass<CursorLibrary, &createCursorLibrary>(L, "ak.CursorLibrary", "createCursorLibrary");
    registerClass<Image, &createImage>(L, "ak.Image", "createImage");
    registerClass<ImageItem, &createImageItem>(L, "ak.ImageItem", "createImageItem");
    registerClass<ImageSet, &createImageSet>(L, "ak.ImageSet", "createImageSet");
    registerClass<ImageLibrary, &createImageLibrary>(L, "ak.ImageLibrary", "createImageLibrary");
    registerClass<Library, &createResourceLibrary>(L, "ak.ResourceLibrary", "createResourceLibrary");
    vn::Reference<Library> library = parser.parse<Library>(file, kLibraryKey);
    parser.close();
    return library;
}

}  // namespace akRES
