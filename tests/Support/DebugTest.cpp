/*
 * Checks how debug scopes and channels print, and how settings are read from the environment. A
 * DebugScope on an enabled channel indents what is printed inside it, and the tests compare the
 * text gathered by a TraceCapture and see that the indent falls back to 0. Channels, the global
 * override and environment variables belong to the whole process, so each test puts back what it
 * switched or set.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Support/akDebug.h"
#include "TraceCapture.h"

using akSupport::debugChannels;
using akSupport::DebugScope;
using akSupport::debugScopeNames;

namespace {

// Switches one channel on for the test's lifetime.
class ChannelOn {
public:
    explicit ChannelOn(int index) : mIndex(index) { debugChannels().channel(index)->enable(true); }
    // Switches off whatever the state was before, so two of these for one channel must not
    // overlap: the first to go would silence the other.
    ~ChannelOn() { debugChannels().channel(mIndex)->enable(false); }

private:
    int mIndex;
};

}  // namespace

TEST(DebugScope, DisabledScopesChangeNothing) {
    TraceCapture capture;
    {
        DebugScope a("a", 15);
        a.print("a");
        {
            DebugScope b("b", 15);
            b.print("b");
            // Checked while both scopes are open: with the channel off, neither may raise the
            // indent or register its name.
            EXPECT_EQ(debugChannels().indent, 0);
            EXPECT_EQ(debugScopeNames().size(), 0);
        }
    }
    EXPECT_EQ(debugChannels().indent, 0);
    EXPECT_EQ(capture.text(), "");
}

TEST(DebugScope, NestedScopesIndentAndRecursionDoesNot) {
    struct Case {
        const char* outer;
        const char* inner;
        const char* expected;
    };
    const Case cases[] = {
        {"a", "b", "a 1\n  b 2\n"},
        {"f", "f", "f 1\nf 2\n"},
    };
    // Three deep: the recursion stays at the column of its first call.
    {
        ChannelOn on(15);
        TraceCapture capture;
        {
            DebugScope a("a", 15);
            a.print("a");
            DebugScope f1("f", 15);
            f1.print("f");
            DebugScope f2("f", 15);
            f2.print("f");
            // f2 repeats the name of the scope around it and stays at column 2, whereas g brings a
            // new name and moves one step of two spaces further, to column 4.
            DebugScope g("g", 15);
            g.print("g");
        }
        EXPECT_EQ(capture.text(), "a\n  f\n  f\n    g\n");
        EXPECT_EQ(debugChannels().indent, 0);
    }
    ChannelOn on(15);
    for (const Case& c : cases) {
        TraceCapture capture;
        {
            DebugScope outer(c.outer, 15);
            outer.print("%s %d", c.outer, 1);
            {
                DebugScope inner(c.inner, 15);
                inner.print("%s %d", c.inner, 2);
            }
        }
        EXPECT_EQ(capture.text(), c.expected) << c.outer << c.inner;
        EXPECT_EQ(debugChannels().indent, 0);
        EXPECT_EQ(debugScopeNames().size(), 0);
    }
}

TEST(DebugScope, ChannelPrintUsesIndentWithoutNewline) {
    ChannelOn on(13);
    TraceCapture capture;
    {
        DebugScope outer("outer", 13);
        outer.print("outer");
        debugChannels().print(13, "value %d;", 7);
        // Channel 14 is off although a scope on 13 is open, so this text must not appear.
        debugChannels().print(14, "never");
    }
    EXPECT_EQ(capture.text(), "outer\n  value 7;");
}

TEST(DebugChannels, SetChannelRedirectsAnEntry) {
    vnOS::DebugChannel foreign;
    vnOS::DebugChannel* own = debugChannels().channel(38);
    // From here the table points at a local object, so the own channel has to be put back before
    // the test ends.
    debugChannels().setChannel(38, &foreign);
    EXPECT_FALSE(debugChannels().isEnabled(38));
    foreign.enable(true);
    EXPECT_TRUE(debugChannels().isEnabled(38));
    EXPECT_FALSE(own->isEnabled());
    {
        TraceCapture capture;
        debugChannels().print(38, "via foreign");
        EXPECT_EQ(capture.text(), "via foreign");
    }
    debugChannels().setChannel(38, own);
    EXPECT_FALSE(debugChannels().isEnabled(38));
}

TEST(DebugChannels, GlobalOverrideSwitchesEveryChannelOn) {
    vnOS::DebugChannel::globalOverride = true;
    bool all = true;
    for (int i = 0; i < akSupport::DebugChannels::ChannelCount; ++i)
        all = all && debugChannels().isEnabled(i);
    // Cleared before the checks. Channel 0 then has to read as off again, which also needs earlier
    // tests to have left it off.
    vnOS::DebugChannel::globalOverride = false;
    EXPECT_TRUE(all);
    EXPECT_FALSE(debugChannels().isEnabled(0));
}

TEST(EnvironmentSettings, TableAndUndoLimits) {
    EXPECT_EQ(akSupport::getEnvironmentSetting(13), nullptr);
    EXPECT_EQ(akSupport::getEnvironmentSetting(-1), nullptr);
    setenv("AK_THUMBNAIL_WANT_XRAY", "", 1);
    // Set but empty gives an empty string and not null, so a caller can tell it from an unset
    // variable.
    ASSERT_NE(akSupport::getEnvironmentSetting(12), nullptr);
    EXPECT_STREQ(akSupport::getEnvironmentSetting(12), "");
    unsetenv("AK_THUMBNAIL_WANT_XRAY");
    EXPECT_EQ(akSupport::getEnvironmentSetting(12), nullptr);

    struct Case {
        const char* value;  // null: unset
        int steps;
        int bytes;
    };
    // Zero and text without leading digits count as unset and give the defaults, 10 and 10485760.
    // Leading digits are used and the rest is dropped, so "7kb" means 7 and the suffix does not
    // scale it.
    const Case cases[] = {
        {nullptr, 10, 10485760}, {"0", 10, 10485760}, {"many", 10, 10485760}, {"25", 25, 25}, {"7kb", 7, 7},
    };
    for (const Case& c : cases) {
        if (c.value) {
            setenv("AK_UNDO_LIMIT", c.value, 1);
            setenv("AK_UNDO_MEMORY_LIMIT", c.value, 1);
        } else {
            unsetenv("AK_UNDO_LIMIT");
            unsetenv("AK_UNDO_MEMORY_LIMIT");
        }
        EXPECT_EQ(akSupport::undoStepLimit(), c.steps) << (c.value ? c.value : "unset");
        EXPECT_EQ(akSupport::undoMemoryLimit(), c.bytes) << (c.value ? c.value : "unset");
    }
    unsetenv("AK_UNDO_LIMIT");
    unsetenv("AK_UNDO_MEMORY_LIMIT");
}
