/*
 * Checks that plain and member functions can be called by way of akDYD::Function with a list of
 * Arg values, and that their results come back as Args. The helper functions note what they
 * received in the text behind heard(), which a test clears before a call and compares after it;
 * Tool offers the same parameter lists as members. Other tests cover number and text conversions,
 * the refusal of unsuitable arguments, Invocation, the observer, and the way of a FabPreset into
 * dictionaries and back.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "Support/akFunction.h"
#include "TraceCapture.h"

using akDYD::Arg;
using akDYD::ArgList;
using akDYD::Function;
using akDYD::Invocation;
using akDYD::makeFunction;
using akUI::FabPreset;
using vnString::CString;
using vnString::IString;

namespace {

// One text shared by all the helpers and tests here. It keeps the last call's note, so a test that
// expects silence must clear it first.
std::string& heard() {
    static std::string text;
    return text;
}

std::string narrow(const IString& s) { return s.asCStringWith(vnString::kConvertPlain); }

// The height is twice the width, so a width of 60 is recognised later by a height of 120. Units,
// depth and kerf are non-zero, which makes a field lost in conversion show up as 0.
FabPreset preset(const wchar_t* name, double width) {
    FabPreset p;
    p.name = name;
    p.units = 2;
    p.width = width;
    p.height = 2 * width;
    p.depth = 0.5;
    p.kerf = 0.01;
    return p;
}

// One plain function per parameter list the host uses, each with a result
// type of its own.
void none() { heard() = "none"; }
int twice(int a) {
    heard() = "int " + std::to_string(a);
    return 2 * a;
}
bool invert(bool b) {
    heard() = b ? "bool true" : "bool false";
    return !b;
}
CString describe(double d) {
    heard() = "double " + std::to_string(d);
    return "described";
}
// The result does not depend on the argument and lies outside ASCII, so the checks also cover wide
// characters on the way back.
IString exclaim(const CString& s) {
    heard() = std::string("cstring ") + s.c_str();
    return IString(L"\u00e9!");
}
vn::vector<CString> split(const IString& s) {
    heard() = "istring " + narrow(s);
    return {CString("a"), CString("b")};
}
vn::vector<FabPreset> doubled(const FabPreset& p) {
    heard() = "preset " + narrow(p.name) + " " + std::to_string(int(p.width));
    return {p, p};
}
void pair(int a, int b) { heard() = "int int " + std::to_string(a) + " " + std::to_string(b); }
vn::Reference<akPLST::Item> join(const IString& a, const IString& b) {
    heard() = "istring istring " + narrow(a) + narrow(b);
    return new akPLST::String(CString((narrow(a) + narrow(b)).c_str()));
}
bool flagged(const CString& s, bool b) {
    heard() = std::string("cstring bool ") + s.c_str() + (b ? " true" : " false");
    return b;
}
// With 1.5, 2.5 and 3 the total is 4, noted as "4.000000", and the result is 7. Both floats are
// exact, so the text is stable.
int sum(vn::vector<float> v, int n) {
    float total = 0;
    for (float f : v) total += f;
    heard() = "floats int " + std::to_string(total) + " " + std::to_string(n);
    return int(total) + n;
}
void store(int index, const FabPreset& p) {
    heard() = "int preset " + std::to_string(index) + " " + narrow(p.name);
}

// The same lists as members of a bound object.
struct Tool {
    // The :: matters throughout this struct, as the bare name would make the member call itself.
    void none() {
        ::none();
        heard() += " (member)";
    }
    // One more than the plain function gives, so that 7 instead of 6 for an argument of 3 proves
    // that the call went through the object.
    int twice(int a) { return ::twice(a) + 1; }
    bool invert(bool b) { return ::invert(b); }
    CString describe(double d) { return ::describe(d); }
    IString exclaim(const CString& s) { return ::exclaim(s); }
    vn::vector<CString> split(const IString& s) { return ::split(s); }
    vn::vector<FabPreset> doubled(const FabPreset& p) { return ::doubled(p); }
    void pair(int a, int b) { ::pair(a, b); }
    vn::Reference<akPLST::Item> join(const IString& a, const IString& b) { return ::join(a, b); }
    bool flagged(const CString& s, bool b) { return ::flagged(s, b); }
    int sum(vn::vector<float> v, int n) { return ::sum(v, n); }
    void store(int index, const FabPreset& p) { ::store(index, p); }
};

template <class T>
vn::Reference<Arg> arg(const T& v) {
    // The constructor chosen depends on T, so arg(3) and arg(CString("3")) make arguments of
    // different kinds.
    return new Arg(v);
}

// Builds the list from doubles although sum takes floats, so a call with it also covers the
// conversion of each element.
vn::Reference<Arg> floats(std::initializer_list<double> values) {
    vn::Reference<akPLST::Item> item;
    akPLST::convert(item, vn::vector<double>(values));
    return new Arg(item);
}

// A preset reaches a function as an item: convert() writes its fields there, and the call reads
// them back into a FabPreset.
vn::Reference<Arg> presetArg(const FabPreset& p) {
    vn::Reference<akPLST::Item> item;
    akPLST::convert(item, p);
    return new Arg(item);
}

}  // namespace

TEST(NamedFunction, EveryParameterListPlainAndMember) {
    // The member functions are bound to this object's address. It is declared before the cases and
    // so outlives them.
    Tool tool;
    using Check = std::function<void(const vn::Reference<Arg>&)>;
    // A function returning void yields an empty reference, not an Arg with some default value.
    const Check empty = [](const vn::Reference<Arg>& r) { EXPECT_FALSE(r); };
    struct Case {
        vn::Reference<Function> plain;
        vn::Reference<Function> member;
        ArgList arguments;
        std::string call;
        Check plainResult;
        // Null where the member returns the same as the plain function; plainResult is then used
        // for both.
        Check memberResult;
    };
    // The argument for invert is 0.5 on purpose: it must reach the function as true, which it
    // would not if it were cut to an int on the way.
    const Case cases[] = {
        {makeFunction("none", &none), makeFunction("none", &tool, &Tool::none), {}, "none", empty, empty},
        {makeFunction("twice", &twice),
         makeFunction("twice", &tool, &Tool::twice),
         {arg(3)},
         "int 3",
         [](const vn::Reference<Arg>& r) { EXPECT_EQ(int(*r), 6); },
         [](const vn::Reference<Arg>& r) { EXPECT_EQ(int(*r), 7); }},
        {makeFunction("invert", &invert),
         makeFunction("invert", &tool, &Tool::invert),
         {arg(0.5)},
         "bool true",
         [](const vn::Reference<Arg>& r) { EXPECT_FALSE(bool(*r)); },
         nullptr},
        {makeFunction("describe", &describe),
         makeFunction("describe", &tool, &Tool::describe),
         {arg(2.5)},
         "double 2.500000",
         [](const vn::Reference<Arg>& r) { EXPECT_STREQ(r->as<CString>().c_str(), "described"); },
         nullptr},
        {makeFunction("exclaim", &exclaim),
         makeFunction("exclaim", &tool, &Tool::exclaim),
         {arg(CString("hi"))},
         "cstring hi",
         [](const vn::Reference<Arg>& r) { EXPECT_TRUE(r->as<IString>() == IString(L"\u00e9!")); },
         nullptr},
        {makeFunction("split", &split),
         makeFunction("split", &tool, &Tool::split),
         {arg(IString(L"x\u00fc"))},
         "istring x\xc3\xbc",
         [](const vn::Reference<Arg>& r) {
             vn::vector<CString> parts = r->as<vn::vector<CString>>();
             // ASSERT_EQ leaves just this lambda on failure, which is enough to keep parts[1] from
             // being read out of range.
             ASSERT_EQ(parts.size(), 2);
             EXPECT_STREQ(parts[1].c_str(), "b");
         },
         nullptr},
        {makeFunction("doubled", &doubled),
         makeFunction("doubled", &tool, &Tool::doubled),
         {presetArg(preset(L"ply", 60))},
         "preset ply 60",
         [](const vn::Reference<Arg>& r) {
             vn::vector<FabPreset> back;
             akPLST::convert(back, vn::Reference<akPLST::Item const>(r->item()));
             ASSERT_EQ(back.size(), 2);
             EXPECT_EQ(back[1].height, 120);
         },
         nullptr},
        {makeFunction("pair", &pair),
         makeFunction("pair", &tool, &Tool::pair),
         {arg(1), arg(2)},
         "int int 1 2",
         empty,
         empty},
        {makeFunction("join", &join),
         makeFunction("join", &tool, &Tool::join),
         {arg(IString(L"a")), arg(IString(L"b"))},
         "istring istring ab",
         [](const vn::Reference<Arg>& r) { EXPECT_STREQ(r->as<CString>().c_str(), "ab"); },
         nullptr},
        {makeFunction("flagged", &flagged),
         makeFunction("flagged", &tool, &Tool::flagged),
         {arg(CString("s")), arg(true)},
         "cstring bool s true",
         [](const vn::Reference<Arg>& r) { EXPECT_TRUE(bool(*r)); },
         nullptr},
        {makeFunction("sum", &sum),
         makeFunction("sum", &tool, &Tool::sum),
         {floats({1.5, 2.5}), arg(3)},
         "floats int 4.000000 3",
         [](const vn::Reference<Arg>& r) { EXPECT_EQ(int(*r), 7); },
         nullptr},
        {makeFunction("store", &store),
         makeFunction("store", &tool, &Tool::store),
         {arg(4), presetArg(preset(L"mdf", 1))},
         "int preset 4 mdf",
         empty,
         empty},
    };
    for (const Case& c : cases) {
        for (int m = 0; m < 2; ++m) {
            const vn::Reference<Function>& f = m ? c.member : c.plain;
            heard().clear();
            vn::Reference<Arg> result = f->call(c.arguments);
            // Tool::none is the one member that adds to the text, so its row alone expects
            // something different in the member round.
            const std::string expected = c.call + (m && c.call == "none" ? " (member)" : "");
            EXPECT_EQ(heard(), expected) << f->name().c_str();
            const Check& check = m && c.memberResult ? c.memberResult : c.plainResult;
            if (check) check(result);
        }
    }
}

TEST(NamedFunction, ArgumentConversions) {
    // An int is stored as a Double item; there is no separate kind for whole numbers here.
    EXPECT_EQ(akPLST::asDouble(Arg(3).item())->value(), 3.0);
    struct Case {
        double number;
        int asInt;
        bool asBool;
    };
    // Conversion to int cuts towards zero, so -2.9 gives -2, and stops at the largest int for
    // 1e12. Conversion to bool looks at the number itself, which is why 0.5 is true while its int
    // is 0.
    const Case cases[] = {
        {2.9, 2, true}, {-2.9, -2, true}, {0.5, 0, true}, {0, 0, false}, {1e12, 2147483647, true}};
    for (const Case& c : cases) {
        const Arg a(c.number);
        EXPECT_EQ(int(a), c.asInt) << c.number;
        EXPECT_EQ(bool(a), c.asBool) << c.number;
        EXPECT_EQ(double(a), c.number);
    }
    // Wrong kinds read as the type's default.
    const Arg text(CString("7"));
    // Text is not parsed as a number: "7" reads as 0, not 7.
    EXPECT_EQ(int(text), 0);
    EXPECT_FALSE(bool(text));
    EXPECT_EQ(Arg(7).as<CString>().length(), 0);
    EXPECT_EQ(Arg(CString("x")).as<FabPreset>().width, 0);
}

TEST(NamedFunction, ArgumentFromAnItemIsADeepCopyReadBackShared) {
    vn::Reference<akPLST::Array> source(new akPLST::Array);
    source->append(new akPLST::Double(1));
    // The braces are needed. With parentheses the line would declare a function taking a parameter
    // named source.
    const Arg a{vn::Reference<akPLST::Item>(source)};
    // This and the next statement change the source after the argument was made, once by growing
    // it and once by replacing its element. The copy must still hold one number.
    source->append(new akPLST::Double(2));
    (*source)[0] = new akPLST::String("changed");
    vn::Reference<akPLST::Array const> held = akPLST::asConstArray(a.as<vn::Reference<akPLST::Item const>>());
    ASSERT_TRUE(held);
    EXPECT_EQ(held->size(), 1);
    EXPECT_TRUE(akPLST::asConstDouble(held->get(0)));
    // Same address: copying happens on the way in, while reading the item back hands out the held
    // one.
    EXPECT_EQ(held.get(), a.item().get());
}

TEST(NamedFunction, ExtraArgumentsAreIgnored) {
    heard().clear();
    vn::Reference<Function> f = makeFunction("pair", &pair);
    // call() drops the third argument, whereas suits() reports a surplus as a problem, so the two
    // do not agree on long lists.
    f->call({arg(1), arg(2), arg(CString("extra"))});
    EXPECT_EQ(heard(), "int int 1 2");
}

TEST(NamedFunction, MissingOrWrongKindArgumentsLeaveTheFunctionUncalled) {
    const bool wasOn = akSupport::debugChannels().isEnabled(0);
    akSupport::debugChannels().channel(0)->enable(true);
    TraceCapture capture;
    vn::Reference<Function> f = makeFunction("pair", &pair);
    vn::Reference<Function> g = makeFunction("sum", &sum);
    // Kinds are not interchangeable in both directions: a bool is refused for an int parameter
    // here, though a number is accepted for a bool one. A null entry is refused as well.
    const ArgList refused[] = {
        {}, {arg(1)}, {arg(1), arg(CString("2"))}, {arg(true), arg(2)}, {arg(1), nullptr}};
    heard().clear();
    // pair returns void, so its result would be empty even after a successful call. What proves
    // that nothing ran is the check below that heard() is still empty.
    for (const ArgList& args : refused) EXPECT_FALSE(f->call(args));
    EXPECT_FALSE(g->call({arg(CString("floats")), arg(1)}));
    vn::Reference<akPLST::Array> mixed(new akPLST::Array);
    mixed->append(new akPLST::Double(1));
    // One text among the numbers is enough to refuse the whole list.
    mixed->append(new akPLST::String("2"));
    EXPECT_FALSE(g->call({new Arg(vn::Reference<akPLST::Item>(mixed)), arg(1)}));
    EXPECT_EQ(heard(), "");
    const std::string text = capture.text();
    // One line for each refusal, five from pair and two from sum.
    EXPECT_EQ(countLines(text), 7);
    // The trace counts arguments from 0, unlike the messages of suits(), which count from 1.
    EXPECT_NE(text.find("\"pair\" not called: argument 0 is missing"), std::string::npos);
    akSupport::debugChannels().channel(0)->enable(wasOn);
}

TEST(NamedFunction, SaysBeforeACallWhyArgumentsWouldNotSuit) {
    vn::Reference<Function> f = makeFunction("sum", &sum), g = makeFunction("store", &store),
                            h = makeFunction("none", &none), k = makeFunction("flagged", &flagged);
    const struct {
        // Not owned: f, g, h and k keep the functions alive while the table is in use.
        Function* function;
        ArgList arguments;
        const char* problem;  // empty: suits
    } cases[] = {
        {f.get(), {floats({1, 2}), arg(3)}, ""},
        {f.get(), {floats({1, 2})}, "takes 2 arguments, not 1"},
        {f.get(), {floats({1}), arg(3), arg(4)}, "takes 2 arguments, not 3"},
        {f.get(), {arg(3), arg(3)}, "argument 1 must be a list"},
        {f.get(), {floats({1}), arg(CString("3"))}, "argument 2 must be a number"},
        {f.get(), {floats({1}), nullptr}, "argument 2 must be a number"},
        {g.get(), {arg(1), arg(2)}, "argument 2 must be an object"},
        {h.get(), {}, ""},
        {h.get(), {arg(1)}, "takes 0 arguments, not 1"},
        {k.get(), {arg(1), arg(CString("x"))}, "argument 1 must be a text"},
        {k.get(), {arg(CString("x")), arg(CString("x"))}, "argument 2 must be true, false or a number"},
    };
    for (const auto& c : cases) {
        std::string problem;
        // *c.problem == 0 holds for the empty text, so suits() must return true in just those
        // rows, and must leave the problem text empty there.
        EXPECT_EQ(c.function->suits(c.arguments, problem), *c.problem == 0) << c.problem;
        EXPECT_EQ(problem, c.problem);
    }
}

TEST(NamedFunction, InvocationCallsExactlyOnce) {
    // The function is a plain one: its count lives beside it and starts again with each run.
    static int calls;
    calls = 0;
    struct Counter {
        static int count(int by) { return calls += by; }
    };
    vn::Reference<Function> f = makeFunction("count", &Counter::count);
    { Invocation i(f, {arg(1)}); }
    // invoke() was not called in that block, so it was the destructor that made the call.
    EXPECT_EQ(calls, 1);
    {
        Invocation i(f, {arg(10)});
        vn::Reference<Arg> r = i.invoke();
        EXPECT_EQ(int(*r), 11);
        EXPECT_TRUE(i.invoked());
    }
    // Still 11 after the block: a destructor that called again after invoke() would have made it
    // 21.
    EXPECT_EQ(calls, 11);
}

TEST(FabPreset, ListConvertsToDictionariesAndBack) {
    vn::vector<FabPreset> list{preset(L"Birch \u00bd\"", 24), preset(L"", 0)};
    // Set on one of the two presets, so the comparison below covers this field with a value given
    // on purpose.
    list[0].builtin = true;
    vn::Reference<akPLST::Item> item;
    akPLST::convert<FabPreset>(item, list);
    vn::Reference<akPLST::Array> array = akPLST::asArray(item);
    ASSERT_TRUE(array);
    ASSERT_EQ(array->size(), 2);
    vn::Reference<akPLST::Dictionary> first = akPLST::asDictionary(array->get(0));
    ASSERT_TRUE(first);
    std::vector<std::string> keys;
    for (const auto& e : first->entries()) keys.push_back(e.first.c_str());
    // The comparison depends on order as well as content: entries() has to list the keys
    // alphabetically.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"builtin", "depth", "height", "kerf", "name", "units", "width"}));
    EXPECT_STREQ(akPLST::asString(first->get("name"))->value().c_str(), "Birch \xc2\xbd\"");

    vn::vector<FabPreset> back;
    akPLST::convert(back, vn::Reference<akPLST::Item const>(item));
    ASSERT_EQ(back.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(back[i].name == list[i].name);
        EXPECT_EQ(back[i].builtin, list[i].builtin);
        EXPECT_EQ(back[i].units, list[i].units);
        EXPECT_EQ(back[i].width, list[i].width);
        EXPECT_EQ(back[i].height, list[i].height);
        EXPECT_EQ(back[i].depth, list[i].depth);
        // EXPECT_EQ compares doubles exactly, so 0.01 must survive the way there and back without
        // any rounding.
        EXPECT_EQ(back[i].kerf, list[i].kerf);
    }
}

TEST(FabPreset, AbsentAndWrongKindKeysKeepTheirDefaults) {
    vn::Reference<akPLST::Dictionary> d(new akPLST::Dictionary);
    d->set("name", new akPLST::Double(3));
    d->set("builtin", new akPLST::Double(2));
    d->set("units", new akPLST::Double(1.9));
    d->set("width", new akPLST::String("10"));
    d->set("height", new akPLST::Double(5));
    // Starts with every number non-zero, so the zeros expected below show that the conversion
    // resets fields it finds no usable value for and does not keep the old ones.
    FabPreset p = preset(L"old", 9);
    akPLST::convert(p, vn::Reference<akPLST::Item const>(d));
    EXPECT_EQ(p.name.length(), 0);
    // A number is accepted for this field, and anything but zero means true; the value 0 further
    // down gives false.
    EXPECT_TRUE(p.builtin);
    // 1.9 is cut to 1, not rounded to 2.
    EXPECT_EQ(p.units, 1);
    // The text "10" is the wrong kind for a number and is not parsed, so the width drops from 9 to
    // 0.
    EXPECT_EQ(p.width, 0);
    EXPECT_EQ(p.height, 5);
    EXPECT_EQ(p.depth, 0);
    EXPECT_EQ(p.kerf, 0);

    d->set("builtin", new akPLST::Double(0));
    d->set("units", new akPLST::Double(-1e20));
    akPLST::convert(p, vn::Reference<akPLST::Item const>(d));
    EXPECT_FALSE(p.builtin);
    // A number below the range stops at the smallest int. It is written as a subtraction because
    // 2147483648 does not fit an int, so the plain literal would have a wider type.
    EXPECT_EQ(p.units, -2147483647 - 1);

    // Not a dictionary: the preset stays as it was; a list with such an
    // element stays as it was too.
    FabPreset kept = preset(L"kept", 3);
    akPLST::convert(kept, vn::Reference<akPLST::Item const>(new akPLST::Double(1)));
    // In contrast to a missing key, which resets its field, an item of the wrong kind must leave
    // the whole preset alone.
    EXPECT_EQ(kept.width, 3);
    vn::Reference<akPLST::Array> bad(new akPLST::Array);
    bad->append(new akPLST::Double(1));
    vn::vector<FabPreset> list{kept};
    akPLST::convert(list, vn::Reference<akPLST::Item const>(bad));
    EXPECT_EQ(list.size(), 1);
}

TEST(NamedFunction, ResultsComeBackAsTheirItemKinds) {
    Tool tool;
    const ArgList noArguments;
    // Looks at the actual class of the item, since Arg's own conversions would hide it: a number
    // reads as a bool, for instance. String results include their value, and arrays name the kind
    // of each element, as in "array string string".
    auto kindOf = [](const vn::Reference<Arg>& r) -> std::string {
        if (!r) return "empty";
        const akPLST::Item* item = r->item().get();
        if (dynamic_cast<const akPLST::Double*>(item)) return "number";
        if (dynamic_cast<const akPLST::Bool*>(item)) return "bool";
        if (auto* s = dynamic_cast<const akPLST::String*>(item))
            return std::string("string ") + s->value().c_str();
        if (auto* a = dynamic_cast<const akPLST::Array*>(item)) {
            std::string text = "array";
            for (int i = 0; i < a->size(); ++i) {
                const akPLST::Item* e = a->get(i).get();
                text += dynamic_cast<const akPLST::String*>(e)       ? " string"
                        : dynamic_cast<const akPLST::Dictionary*>(e) ? " dictionary"
                                                                     : " other";
            }
            return text;
        }
        return "other";
    };
    const struct {
        vn::Reference<Function> function;
        ArgList arguments;
        const char* kind;
    } cases[] = {
        {makeFunction("none", &none), noArguments, "empty"},
        {makeFunction("twice", &tool, &Tool::twice), {arg(2)}, "number"},
        {makeFunction("invert", &invert), {arg(false)}, "bool"},
        {makeFunction("describe", &describe), {arg(1.0)}, "string described"},
        {makeFunction("exclaim", &tool, &Tool::exclaim), {arg(CString("x"))}, "string \xc3\xa9!"},
        {makeFunction("split", &split), {arg(IString(L"ab"))}, "array string string"},
        {makeFunction("doubled", &tool, &Tool::doubled),
         {presetArg(preset(L"p", 1))},
         "array dictionary dictionary"},
        {makeFunction("join", &tool, &Tool::join),
         {arg(IString(L"a")), arg(IString(L"\u00fc"))},
         "string a\xc3\xbc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kindOf(c.function->call(c.arguments)), c.kind) << c.function->name().c_str();
}

namespace {

// Notes what it is told, one line per call.
struct Watcher : akDYD::FunctionObserver {
    std::string text;
    void beforeCall(Function& f, const ArgList& arguments) override {
        text += std::string("before ") + f.name().c_str() + " " + std::to_string(arguments.size()) + "\n";
    }
    void afterCall(Function& f, const ArgList&, const vn::Reference<Arg>& result) override {
        // Writes the result as an int, which suits the numeric functions observed here; " -"
        // stands for no result, be it from a refusal or an exception.
        text += std::string("after ") + f.name().c_str() +
                (result ? " " + std::to_string(int(*result)) : " -") + "\n";
    }
};

int failing(int) { throw std::runtime_error("no"); }

}  // namespace

TEST(NamedFunction, TheObserverIsToldAroundEveryCallAlsoWhenItThrows) {
    vn::Reference<Watcher> watcher(new Watcher);
    vn::Reference<Function> f = makeFunction("twice", &twice), g = makeFunction("failing", &failing);
    f->setObserver(watcher);
    g->setObserver(watcher);
    EXPECT_EQ(int(*f->call({arg(4)})), 8);
    EXPECT_FALSE(f->call({arg(CString("4"))}));  // refused inside the call: still observed
    // The exception must still reach the caller, after the observer was told of the end of the
    // call with an empty result.
    EXPECT_THROW(g->call({arg(1)}), std::runtime_error);
    EXPECT_EQ(
        watcher->text,
        "before twice 1\nafter twice 8\nbefore twice 1\nafter twice -\nbefore failing 1\nafter failing -\n");
    // Releases f's reference. Three held the watcher until now, the test, f and g, and two are
    // left.
    f->setObserver(nullptr);
    // The text was compared already, so this just shows that a call works once the observer is
    // gone.
    f->call({arg(1)});
    EXPECT_EQ(watcher->referenceCount(), 2);  // the test's and g's
}
