// The resource script functions: one Lua function per resource class, each
// taking a naming context (a table of names) first and returning a block of
// its class. A script's last createResourceLibrary is its result.

#include "Resources/akRESLibrary.h"
#include "Resources/akRESLoader.h"
#include "Resources/akRESLua.h"

namespace akRES {

namespace {

const char kLibraryKey[] = "ak.resourceLibrary";

// A positional text argument: a string or a number, else empty.
vnString::CString textArgument(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return vnString::CString();
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return vnString::CString(text, static_cast<int32_t>(length));
}

// Raises the Lua error that indexing a value that is no table would raise.
// Called before any C++ object lives in the calling frame: the error unwinds
// it without destructors.
bool requireTable(lua_State* L, int index, const char* what) {
    if (lua_istable(L, index)) return true;
    luaL_error(L, "bad %s (table expected, got %s)", what, luaL_typename(L, index));
    return false;
}

int createToolBar(lua_State* L) {
    if (!requireTable(L, 1, "naming context") || !requireTable(L, 2, "tool bar options")) return 0;
    const Table options(L, 2);
    vnString::CString orientation, coordinates, imageLibrary, defaultItem, background;
    options.get("orientation", orientation);
    const bool topLeft = options.get("coordinateSystem", coordinates) && coordinates.equals("topLeft");
    vnLinear::Point2 position, backgroundOffset;
    options.get("position", position);
    options.get("backgroundOffset", backgroundOffset);
    int spacing = 0;
    options.get("spacing", spacing);
    options.get("imageLib", imageLibrary);
    const bool hasDefault = options.get("defaultItem", defaultItem);
    options.get("backgroundImage", background);

    // Plain items, then pull-outs, into one vector: each keeps its position.
    ToolBarItems items;
    GetUserDataArray<ToolBarItem>()(items, L, 3);
    GetUserDataArray<ToolBarPulloutItem>()(items, L, 3);

    vn::Reference<ToolBar> bar(new ToolBar(getStringField(L, "ToolBar"), imageLibrary, items));
    bar->setVertical(orientation.equals("vertical") ? 1 : 0);
    bar->setBottomLeftOrigin(topLeft ? 0 : 1);
    bar->setPosition(position);
    bar->setSpacing(spacing);
    if (hasDefault) bar->setDefaultItemName(defaultItem);
    bar->setBackgroundImageName(background);
    bar->setBackgroundOffset(backgroundOffset);
    UserData<ToolBar>::push(L, bar.get());
    return 1;
}

int createToolBarItem(lua_State* L) {
    if (!requireTable(L, 1, "naming context") || !requireTable(L, 2, "tool bar item options")) return 0;
    const Table options(L, 2);
    ImageSet* imageSet = nullptr;
    options.get("imageSet", imageSet);
    vnString::CString command;
    options.get("cmd", command);
    int priority = 0;
    const bool hasPriority = options.get("priority", priority);
    vn::Reference<ToolBarItem> item(new ToolBarItem(getStringField(L, "ToolBarItem"), imageSet, command));
    if (hasPriority) item->setPriority(priority);
    UserData<ToolBarItem>::push(L, item.get());
    return 1;
}

int createToolBarPulloutItem(lua_State* L) {
    if (!requireTable(L, 1, "naming context") || !requireTable(L, 2, "pull-out options")) return 0;
    const Table options(L, 2);
    vnString::CString affordance;
    options.get("affordanceImageSet", affordance);
    vnLinear::Point2 offset;
    options.get("affordanceOffset", offset);
    bool radio = false;
    options.get("radioMode", radio);
    ImageSet* imageSet = nullptr;
    options.get("imageSet", imageSet);
    // Plain items only; a nested pull-out leaves an empty entry.
    ToolBarItems items;
    GetUserDataArray<ToolBarItem>()(items, L, 3);
    vn::Reference<ToolBarPulloutItem> item(
        new ToolBarPulloutItem(getStringField(L, "ToolBarPulloutItem"), imageSet, items));
    item->setAffordanceImageSetName(affordance);
    item->setAffordanceOffset(offset);
    item->setRadioMode(radio);
    UserData<ToolBarPulloutItem>::push(L, item.get());
    return 1;
}

int createCursor(lua_State* L) {
    if (!requireTable(L, 1, "naming context") || !requireTable(L, 3, "hot spot")) return 0;
    vn::vector<double> numbers;
    readNumberList(L, 3, numbers);
    const vnLinear::Point2 hotSpot(numbers.size() > 0 ? numbers[0] : 0, numbers.size() > 1 ? numbers[1] : 0);
    vn::Reference<Cursor> cursor(new Cursor(getStringField(L, "ResourceLibrary"), getStringField(L, "Cursor"),
                                            textArgument(L, 2), hotSpot));
    UserData<Cursor>::push(L, cursor.get());
    return 1;
}

int createCursorLibrary(lua_State* L) {
    if (!requireTable(L, 1, "naming context")) return 0;
    vn::vector<vn::Reference<Cursor>> cursors;
    GetUserDataArray<Cursor>()(cursors, L, 3);
    vn::Reference<CursorLibrary> library(
        new CursorLibrary(getStringField(L, "CursorLibrary"), textArgument(L, 2), cursors));
    UserData<CursorLibrary>::push(L, library.get());
    return 1;
}

int createImage(lua_State* L) {
    if (!requireTable(L, 1, "naming context")) return 0;
    vn::Reference<Image> image(new Image(getStringField(L, "ImageLibrary"), getStringField(L, "Image"),
                                         textArgument(L, 2), textArgument(L, 3)));
    UserData<Image>::push(L, image.get());
    return 1;
}

int createImageItem(lua_State* L) {
    if (!requireTable(L, 1, "naming context")) return 0;
    // Owned by its block.
    UserData<ImageItem>::push(L, new ImageItem{textArgument(L, 2), getStringField(L, "ImageItem")});
    return 1;
}

int createImageSet(lua_State* L) {
    if (!requireTable(L, 1, "naming context")) return 0;
    vn::vector<ImageItem*> found;
    GetUserDataArray<ImageItem>()(found, L, 2);
    vn::vector<ImageItem> items;
    for (const ImageItem* item : found)
        if (item) items.push_back(*item);
    vn::Reference<ImageSet> set(new ImageSet(getStringField(L, "ImageSet"), items));
    UserData<ImageSet>::push(L, set.get());
    return 1;
}

int createImageLibrary(lua_State* L) {
    if (!requireTable(L, 1, "naming context")) return 0;
    vn::vector<vn::Reference<Image>> images;
    GetUserDataArray<Image>()(images, L, 2);
    vn::Reference<ImageLibrary> library(new ImageLibrary(getStringField(L, "ImageLibrary"), images));
    UserData<ImageLibrary>::push(L, library.get());
    return 1;
}

template <class T>
vn::map<vnString::CString, vn::Reference<T>> mapArgument(lua_State* L, int index) {
    vn::vector<T*> objects;
    GetUserDataArray<T>()(objects, L, index);
    return asMap(objects);
}

int createResourceLibrary(lua_State* L) {
    if (!requireTable(L, 1, "naming context")) return 0;
    const int location = textArgument(L, 2).equals("resource") ? Library::kBundle : Library::kUser;
    vn::Reference<Library> library(new Library(
        getStringField(L, "ResourceLibrary"), location, mapArgument<CursorLibrary>(L, 3),
        mapArgument<ImageLibrary>(L, 4), mapArgument<ImageSet>(L, 5), mapArgument<ToolBar>(L, 6)));
    UserData<Library>::push(L, library.get());
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kLibraryKey);
    return 1;
}

template <class T>
void registerClass(lua_State* L, const char* tableName, const char* function, lua_CFunction create) {
    UserData<T>::initialize(L, tableName);
    lua_pop(L, 1);
    lua_pushcclosure(L, create, 0);
    lua_setfield(L, LUA_GLOBALSINDEX, function);
}

}  // namespace

vn::Reference<Library> readResourceLibrary(const vnOS::Filename& file) {
    LuaParser parser;
    lua_State* L = parser.open();
    if (!L) return vn::Reference<Library>();
    registerClass<ToolBar>(L, "ak.ToolBar", "createToolBar", &createToolBar);
    registerClass<ToolBarItem>(L, "ak.ToolBarItem", "createToolBarItem", &createToolBarItem);
    registerClass<ToolBarPulloutItem>(L, "dk.ToolBarPulloutItem", "createToolBarPulloutItem",
                                      &createToolBarPulloutItem);
    registerClass<Cursor>(L, "ak.Cursor", "createCursor", &createCursor);
    registerClass<CursorLibrary>(L, "ak.CursorLibrary", "createCursorLibrary", &createCursorLibrary);
    registerClass<Image>(L, "ak.Image", "createImage", &createImage);
    registerClass<ImageItem>(L, "ak.ImageItem", "createImageItem", &createImageItem);
    registerClass<ImageSet>(L, "ak.ImageSet", "createImageSet", &createImageSet);
    registerClass<ImageLibrary>(L, "ak.ImageLibrary", "createImageLibrary", &createImageLibrary);
    registerClass<Library>(L, "ak.ResourceLibrary", "createResourceLibrary", &createResourceLibrary);
    vn::Reference<Library> library = parser.parse<Library>(file, kLibraryKey);
    parser.close();
    return library;
}

}  // namespace akRES
