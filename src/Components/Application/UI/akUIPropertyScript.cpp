#include "Application/UI/akUIPropertyScript.h"

#include <climits>
#include <cmath>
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

// Toward zero, saturated at the int range; NaN gives 0.
int truncated(double value) {
    if (std::isnan(value)) return 0;
    if (value >= double(INT_MAX)) return INT_MAX;
    if (value <= double(INT_MIN)) return INT_MIN;
    return int(value);
}

// Raises a Lua error naming the function; called with no C++ object alive
// in the caller's frame, since the error unwinds by longjmp.
int refuse(lua_State* L, const char* function, const char* what) {
    return luaL_error(L, "%s: %s", function, what);
}

// The name (argument 2) as text; false for anything but a string or number.
bool readName(lua_State* L, vnString::CString& name) {
    if (!lua_isstring(L, 2)) return false;
    size_t length = 0;
    const char* text = lua_tolstring(L, 2, &length);
    name = vnString::CString(text, int32_t(length));
    return true;
}

// Makes the object, lets set give its property the value, returns it to Lua.
template <class T, class Set>
int pushNew(lua_State* L, const vnString::CString& name, Set set) {
    vn::Reference<T> object(new T(name));
    set(object->property);
    akRES::UserData<T>::push(L, object.get());
    return 1;
}

int createBoolPty(lua_State* L) {
    {
        vnString::CString name;
        if (readName(L, name)) {
            const bool value = lua_toboolean(L, 3);
            return pushNew<BoolPty>(L, name, [&](const akSupport::PropertyRef& p) {
                akSupport::set<bool>(p, value, akSupport::kPropertyModFull);
            });
        }
    }
    return refuse(L, "createBoolPty", "argument 2 must be the name");
}

int createEnumPty(lua_State* L) {
    {
        vnString::CString name;
        if (readName(L, name) && lua_isnumber(L, 3)) {
            const int value = truncated(lua_tonumber(L, 3));
            return pushNew<EnumPty>(L, name,
                                    [&](const akSupport::PropertyRef& p) { akSupport::set(p, value); });
        }
    }
    return refuse(L, "createEnumPty", "arguments 2 and 3 must be the name and a number");
}

int createColorPty(lua_State* L) {
    {
        vnString::CString name;
        vn::vector<double> numbers;
        if (readName(L, name) && lua_istable(L, 3)) akRES::readNumberList(L, 3, numbers);
        if (numbers.size() >= 4) {
            const vnUtil::Color color{float(numbers[0]), float(numbers[1]), float(numbers[2]),
                                      float(numbers[3])};
            return pushNew<ColorPty>(L, name, [&](const akSupport::PropertyRef& p) {
                akSupport::set<vnUtil::Color>(p, color, akSupport::kPropertyModFull);
            });
        }
    }
    return refuse(L, "createColorPty", "arguments 2 and 3 must be the name and a table of four numbers");
}

int createDoublePty(lua_State* L) {
    {
        vnString::CString name;
        vn::vector<double> numbers;
        if (readName(L, name) && lua_istable(L, 3)) akRES::readNumberList(L, 3, numbers);
        if (numbers.size() >= 3) {
            const akSupport::BoundedDouble value(numbers[0], numbers[1], numbers[2]);
            return pushNew<DoublePty>(L, name, [&](const akSupport::PropertyRef& p) {
                akSupport::set<akSupport::BoundedDouble>(p, value, akSupport::kPropertyModFull);
            });
        }
    }
    return refuse(L, "createDoublePty",
                  "arguments 2 and 3 must be the name and a table of value, minimum and maximum");
}

int createStringPty(lua_State* L) {
    {
        vnString::CString name;
        if (readName(L, name) && lua_isstring(L, 3)) {
            size_t length = 0;
            const char* text = lua_tolstring(L, 3, &length);
            const vnString::CString value(text, int32_t(length));
            return pushNew<StringPty>(L, name, [&](const akSupport::PropertyRef& p) {
                akSupport::set<vnString::CString>(p, value, akSupport::kPropertyModFull);
            });
        }
    }
    return refuse(L, "createStringPty", "arguments 2 and 3 must be the name and a string");
}

// The T objects of the list at index, in list order; other elements skipped.
template <class T>
void gather(lua_State* L, int index, std::vector<vn::Reference<PropertyBase>>& out) {
    if (!lua_istable(L, index)) return;
    const int n = int(lua_objlen(L, index));
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, index, i);
        if (T* object = akRES::UserData<T>::get(L, -1)) out.emplace_back(object);
        lua_pop(L, 1);
    }
}

int createPropertySet(lua_State* L) {
    // Argument 1 names the set's table; its value is not used.
    (void)akRES::getStringField(L, "PropertySet");
    vn::Reference<PropertySet> set(new PropertySet);
    {
        std::vector<vn::Reference<PropertyBase>> objects;
        gather<BoolPty>(L, 2, objects);
        gather<EnumPty>(L, 3, objects);
        gather<DoublePty>(L, 4, objects);
        gather<ColorPty>(L, 5, objects);
        gather<StringPty>(L, 6, objects);
        for (const vn::Reference<PropertyBase>& object : objects) set->add(object->property);
    }
    akRES::UserData<PropertySet>::push(L, set.get());
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kSetKey);
    return 1;
}

// The metatable of T (its "__gc" releases the block's reference) and the
// global that creates T.
template <class T>
void registerKind(lua_State* L, const char* typeName, const char* global, lua_CFunction create) {
    akRES::UserData<T>::initialize(L, typeName);
    lua_pop(L, 1);
    lua_register(L, global, create);
}

}  // namespace

vn::Reference<PropertySet> readPropertySet(const vnString::IString& fileName) {
    akRES::Loader* loader = akSupport::CallInfo::current().get<akRES::Loader>();
    if (!loader) return vn::Reference<PropertySet>();
    akRES::LuaParser parser;
    lua_State* L = parser.open();
    if (!L) return vn::Reference<PropertySet>();
    registerKind<BoolPty>(L, "ak.BoolPty", "createBoolPty", &createBoolPty);
    registerKind<EnumPty>(L, "ak.EnumPty", "createEnumPty", &createEnumPty);
    registerKind<ColorPty>(L, "ak.ColorPty", "createColorPty", &createColorPty);
    registerKind<DoublePty>(L, "ak.DoublePty", "createDoublePty", &createDoublePty);
    registerKind<StringPty>(L, "ak.StringPty", "createStringPty", &createStringPty);
    registerKind<PropertySet>(L, "ak.PropertySet", "createPropertySet", &createPropertySet);
    vn::Reference<PropertySet> result =
        parser.parse<PropertySet>(akRES::makeFilename(loader->getUIFolder(), fileName), kSetKey);
    parser.close();
    return result;
}

}  // namespace akUI
