#include "Application/UI/akUIPropertyScript.h"

#include <vector>

#include "Base/vnBitField.h"
#include "Resources/akRESLoader.h"
#include "Resources/akRESLua.h"
#include "Support/akBoundedValue.h"
#include "Support/akCallInfo.h"
#include "Support/akPropertyAccess.h"

namespace akUI {

namespace {

using akSupport::PropertySet;

// A script's property: one untransacted property carrying name and value.
class PropertyBase : public vn::ReferenceCount {
public:
    explicit PropertyBase(const vnString::CString& name) : property(akSupport::createUnTxdProperty(name)) {}
    akSupport::PropertyRef property;
};

// One class per kind: the metatable tells the kinds apart.
class BoolPty : public PropertyBase {
    using PropertyBase::PropertyBase;
};
class EnumPty : public PropertyBase {
    using PropertyBase::PropertyBase;
};
class ColorPty : public PropertyBase {
    using PropertyBase::PropertyBase;
};
class DoublePty : public PropertyBase {
    using PropertyBase::PropertyBase;
};
class StringPty : public PropertyBase {
    using PropertyBase::PropertyBase;
};

constexpr const char* kSetKey = "ak.propertySet";

// Each function works in the two steps akRESLua.h describes: everything
// that may raise a Lua error (checks, the block) before any C++ object
// lives, which a Lua error would skip by longjmp; then the object, made
// from the stack and handed to the block.

// Raises a Lua error naming the function.
int refuse(lua_State* L, const char* function, const char* what) {
    return luaL_error(L, "%s: %s", function, what);
}

// Step 1: whether the name (argument 2) is a string or number; a number is
// turned into its text, and its copies are charged: the property's name and
// the set's node.
bool nameGiven(lua_State* L) {
    if (!lua_isstring(L, 2)) return false;
    akRES::textInPlace(L, 2);
    akRES::chargeCopy(L, 2 * akRES::textCopyCost(L, 2));
    return true;
}

// The numbers of the list at argument 3, checked finite (and within range
// when given); false when fewer than count or no list.
bool numbersGiven(lua_State* L, size_t count, const akRES::RealRange* range = nullptr) {
    if (!lua_istable(L, 3)) return false;
    akRES::requireFiniteList(L, 3, 3);
    // The numbers, read into a list, then into the value.
    akRES::chargeCopy(L, 2 * (double(lua_objlen(L, 3)) * sizeof(double) + akRES::kCopyOverhead));
    if (range) akRES::requireRealList(L, 3, 3, *range);
    lua_rawgeti(L, 3, static_cast<int>(count));
    const bool enough = !lua_isnil(L, -1);
    lua_pop(L, 1);
    // A shorter list ends at an earlier nil.
    for (size_t k = 1; enough && k < count; ++k) {
        lua_rawgeti(L, 3, static_cast<int>(k));
        const bool hole = lua_isnil(L, -1);
        lua_pop(L, 1);
        if (hole) return false;
    }
    return enough;
}

// Step 2: makes the object into the block made in step 1 (in a statement
// of its own before), lets set give its property the value.
template <class T, class Set>
int holdNew(T** block, lua_State* L, Set set) {
    vn::Reference<T> object(new T(akRES::textAt(L, 2)));
    set(object->property);
    akRES::UserData<T>::hold(block, object.get());
    return 1;
}

int createBoolPty(lua_State* L) {
    if (!nameGiven(L)) return refuse(L, "createBoolPty", "argument 2 must be the name");
    const bool value = lua_toboolean(L, 3);
    BoolPty** block = akRES::UserData<BoolPty>::newBlock(L);
    return holdNew(block, L, [&](const akSupport::PropertyRef& p) {
        akSupport::set<bool>(p, value, akSupport::kPropertyModFull);
    });
}

int createEnumPty(lua_State* L) {
    if (!nameGiven(L) || !lua_isnumber(L, 3))
        return refuse(L, "createEnumPty", "arguments 2 and 3 must be the name and a number");
    const int value = static_cast<int>(akRES::integerArgument(L, 3, akRES::kIntRange));
    EnumPty** block = akRES::UserData<EnumPty>::newBlock(L);
    return holdNew(block, L, [&](const akSupport::PropertyRef& p) { akSupport::set(p, value); });
}

int createColorPty(lua_State* L) {
    // The colour keeps floats.
    if (!nameGiven(L) || !numbersGiven(L, 4, &akRES::kFloatRange))
        return refuse(L, "createColorPty", "arguments 2 and 3 must be the name and a table of four numbers");
    ColorPty** block = akRES::UserData<ColorPty>::newBlock(L);
    return holdNew(block, L, [&](const akSupport::PropertyRef& p) {
        vn::vector<double> numbers;
        akRES::readNumberList(L, 3, numbers);
        const vnUtil::Color color{float(numbers[0]), float(numbers[1]), float(numbers[2]), float(numbers[3])};
        akSupport::set<vnUtil::Color>(p, color, akSupport::kPropertyModFull);
    });
}

int createDoublePty(lua_State* L) {
    if (!nameGiven(L) || !numbersGiven(L, 3))
        return refuse(L, "createDoublePty",
                      "arguments 2 and 3 must be the name and a table of value, minimum and maximum");
    DoublePty** block = akRES::UserData<DoublePty>::newBlock(L);
    return holdNew(block, L, [&](const akSupport::PropertyRef& p) {
        vn::vector<double> numbers;
        akRES::readNumberList(L, 3, numbers);
        const akSupport::BoundedDouble value(numbers[0], numbers[1], numbers[2]);
        akSupport::set<akSupport::BoundedDouble>(p, value, akSupport::kPropertyModFull);
    });
}

int createStringPty(lua_State* L) {
    if (!nameGiven(L) || !lua_isstring(L, 3))
        return refuse(L, "createStringPty", "arguments 2 and 3 must be the name and a string");
    akRES::textInPlace(L, 3);
    // The text, then the value's copy of it.
    akRES::chargeCopy(L, 2 * akRES::textCopyCost(L, 3));
    StringPty** block = akRES::UserData<StringPty>::newBlock(L);
    return holdNew(block, L, [&](const akSupport::PropertyRef& p) {
        akSupport::set<vnString::CString>(p, akRES::textAt(L, 3), akSupport::kPropertyModFull);
    });
}

// Step 2: the T objects of the list at index, in list order; other elements
// skipped. The list is walked by the values it holds.
template <class T>
void gather(lua_State* L, int index, std::vector<vn::Reference<PropertyBase>>& out) {
    for (int position : akRES::heldPositions(L, index)) {
        lua_rawgeti(L, index, position);
        if (T* object = akRES::UserData<T>::get(L, -1)) out.emplace_back(object);
        lua_pop(L, 1);
    }
}

int createPropertySet(lua_State* L) {
    // Argument 1 names the set's table; its value is not used. Each value of
    // the five lists may take a slot, and a node of the set.
    double slots = 0;
    for (int list = 2; list <= 6; ++list)
        if (lua_istable(L, list)) {
            lua_pushnil(L);
            while (lua_next(L, list)) {
                slots += 1;
                lua_pop(L, 1);
            }
        }
    akRES::chargeCopy(L, 2 * slots * akRES::kCopyOverhead);
    PropertySet** block = akRES::UserData<PropertySet>::newBlock(L);
    {
        vn::Reference<PropertySet> set(new PropertySet);
        std::vector<vn::Reference<PropertyBase>> objects;
        gather<BoolPty>(L, 2, objects);
        gather<EnumPty>(L, 3, objects);
        gather<DoublePty>(L, 4, objects);
        gather<ColorPty>(L, 5, objects);
        gather<StringPty>(L, 6, objects);
        for (const vn::Reference<PropertyBase>& object : objects) set->add(object->property);
        akRES::UserData<PropertySet>::hold(block, set.get());
    }
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kSetKey);
    return 1;
}

// The metatable of T (its "__gc" releases the block's reference) and the
// global that creates T, through which no C++ exception leaves
// (akRES::withoutExceptions).
template <class T, lua_CFunction Create>
void registerKind(lua_State* L, const char* typeName, const char* global) {
    akRES::UserData<T>::initialize(L, typeName);
    lua_pop(L, 1);
    lua_register(L, global, &akRES::withoutExceptions<Create>);
}

}  // namespace

vn::Reference<PropertySet> readPropertySet(const vnString::IString& fileName) {
    akRES::Loader* loader = akSupport::CallInfo::current().get<akRES::Loader>();
    if (!loader) return vn::Reference<PropertySet>();
    akRES::LuaParser parser;
    lua_State* L = parser.open();
    if (!L) return vn::Reference<PropertySet>();
    registerKind<BoolPty, &createBoolPty>(L, "ak.BoolPty", "createBoolPty");
    registerKind<EnumPty, &createEnumPty>(L, "ak.EnumPty", "createEnumPty");
    registerKind<ColorPty, &createColorPty>(L, "ak.ColorPty", "createColorPty");
    registerKind<DoublePty, &createDoublePty>(L, "ak.DoublePty", "createDoublePty");
    registerKind<StringPty, &createStringPty>(L, "ak.StringPty", "createStringPty");
    registerKind<PropertySet, &createPropertySet>(L, "ak.PropertySet", "createPropertySet");
    vn::Reference<PropertySet> result =
        parser.parse<PropertySet>(akRES::makeFilename(loader->getUIFolder(), fileName), kSetKey);
    parser.close();
    return result;
}

}  // namespace akUI
