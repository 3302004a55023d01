// The data sandbox's string.find, match, gmatch, gsub and rep: Lua 5.1's
// behaviour, with their work counted toward the run's step limit. Lua's own
// matcher backtracks inside one C call, out of reach of the count hook, so a
// pattern such as (".-"):rep(9) .. "b" over a short text ran for minutes;
// rep of an empty text looped up to two billion times for nothing.
//
// Every function here may raise a Lua error (a bad pattern, a stopped run):
// nothing in these frames has a destructor.

#include <cctype>
#include <cstddef>
#include <cstring>

#include "Resources/akRESLua.h"

namespace akRES {

namespace {

constexpr int kMostCaptures = LUA_MAXCAPTURES;
// Both marks are negative, so a capture's len field can hold a real length of zero or more or one
// of these two states without confusion.
constexpr ptrdiff_t kCapUnfinished = -1;
constexpr ptrdiff_t kCapPosition = -2;
constexpr char kEscape = '%';
// string.find treats a pattern with none of these characters as plain text. A ']' is absent
// because outside a set it matches only itself.
constexpr const char* kSpecials = "^$*+?.([%-";
// Nested items (captures, optional items, expansions) a pattern may take;
// each is a C frame.
constexpr int kMostMatchDepth = 200;
// Steps are handed to the run's count in batches of this many.
constexpr long long kStepBatch = 1024;

// One call's working state. begin must fill it before the matcher runs. Only capture entries below
// level hold meaningful data; the rest of the array is left uninitialised.
struct MatchState {
    const char* srcInit;
    const char* srcEnd;
    const char* patEnd;
    lua_State* L;
    int level;
    // Live match frames, not calls made: it falls again as each one returns.
    int depth;
    long long steps;
    struct {
        const char* init;
        ptrdiff_t len;
    } capture[kMostCaptures];
};

// The ctype functions are undefined for negative values other than EOF, and set ranges compare by
// byte value, so every character goes through here first.
unsigned char uchar(char c) { return static_cast<unsigned char>(c); }

void step(MatchState* ms, long long steps = 1) {
    ms->steps += steps;
    if (ms->steps < kStepBatch) return;
    const long long charged = ms->steps;
    // Cleared before the charge because chargeSteps may raise an error; with 1000 steps pending
    // and 30 added, 1030 are handed over once and the count restarts at zero.
    ms->steps = 0;
    chargeSteps(ms->L, charged);
}

// Charges what is left of the last batch and returns results: a call's work
// is counted whole, however little each call does (a sort that compares with
// string.find makes millions of calls).
int finish(MatchState* ms, int results) {
    const long long charged = ms->steps;
    ms->steps = 0;
    chargeSteps(ms->L, charged);
    return results;
}

// Takes the digit as a character: '1' becomes index 0, while '0' becomes -1 and is refused. A
// capture still open cannot be referred to, since its length is not known yet.
int checkCapture(MatchState* ms, int l) {
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == kCapUnfinished)
        return luaL_error(ms->L, "invalid capture index");
    return l;
}

// Searches from the newest capture down, so a ')' closes the innermost open one: in ((a)b) the
// first ')' closes index 1 and the second index 0. Position captures carry another mark and are
// passed over.
int captureToClose(MatchState* ms) {
    int level = ms->level;
    for (level--; level >= 0; level--)
        if (ms->capture[level].len == kCapUnfinished) return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the place just past the single item at p, where a repeat sign may stand: for %a+ that is
// the '+'. The caller must ensure p is before patEnd, as the first character is read unchecked.
const char* classEnd(MatchState* ms, const char* p) {
    switch (*p++) {
        case kEscape:
            if (p >= ms->patEnd) luaL_error(ms->L, "malformed pattern (ends with '%%')");
            return p + 1;
        case '[': {
            // A set is walked to its end each time its item is read: a step
            // per 64 bytes, as a 6 MB set made one place tried cost 6 MB.
            const char* set = p;
            if (*p == '^') p++;
            // The body runs before the first test for ']', so a ']' right after '[' or '[^' is a
            // member: []] is a set holding one bracket.
            do {
                if (p >= ms->patEnd) luaL_error(ms->L, "malformed pattern (missing ']')");
                // An escaped character is skipped with its '%', so %] does not close the set. The
                // bound check keeps p from passing patEnd when the pattern ends in '%'.
                if (*(p++) == kEscape && p < ms->patEnd) p++;
            } while (*p != ']');
            step(ms, (p - set) >> 6);
            return p + 1;
        }
        default:
            return p;
    }
}

// cl is the character after '%'. A capital class letter inverts the answer, so %D rejects '7'.
// Characters that name no class return early from the default case, before the inversion, and
// match only themselves: %. is a dot.
bool matchClass(int c, int cl) {
    bool result;
    switch (std::tolower(cl)) {
        case 'a':
            result = std::isalpha(c);
            break;
        case 'c':
            result = std::iscntrl(c);
            break;
        case 'd':
            result = std::isdigit(c);
            break;
        case 'l':
            result = std::islower(c);
            break;
        case 'p':
            result = std::ispunct(c);
            break;
        case 's':
            result = std::isspace(c);
            break;
        case 'u':
            result = std::isupper(c);
            break;
        case 'w':
            result = std::isalnum(c);
            break;
        case 'x':
            result = std::isxdigit(c);
            break;
        // A pattern is read up to its first zero byte and so cannot contain one; %z is how it
        // names that byte.
        case 'z':
            result = c == 0;
            break;
        default:
            return cl == c;
    }
    return std::isupper(cl) ? !result : result;
}

// p at the '[' of a set, ec at its ']'.
bool matchBracketClass(int c, const char* p, const char* ec) {
    // The answer to give once a member matches; a leading '^' flips it, and running out of members
    // gives the opposite.
    bool sig = true;
    if (*(p + 1) == '^') {
        sig = false;
        p++;
    }
    while (++p < ec) {
        if (*p == kEscape) {
            p++;
            if (matchClass(c, uchar(*p))) return sig;
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            // Moves to the upper end of the range, leaving the lower end two back: in [a-z] p goes
            // from 'a' to 'z'. In [a-] the place after '-' is the closing bracket, so the test
            // fails and both characters are taken literally.
            p += 2;
            if (uchar(*(p - 2)) <= c && c <= uchar(*p)) return sig;
        } else if (uchar(*p) == c) {
            return sig;
        }
    }
    return !sig;
}

// A set is walked for each character tried: charged as classEnd's walk.
bool singleMatch(MatchState* ms, int c, const char* p, const char* ep) {
    switch (*p) {
        case '.':
            return true;
        case kEscape:
            return matchClass(c, uchar(*(p + 1)));
        case '[':
            step(ms, (ep - p) >> 6);
            // ep is one past the ']', whereas matchBracketClass expects the bracket itself as its
            // limit.
            return matchBracketClass(c, p, ep - 1);
        default:
            return uchar(*p) == c;
    }
}

// Matches the pattern from p to its end against the text at s and returns where the match ends, or
// null. Declared early because the helpers below and matchItems call each other through it.
const char* match(MatchState* ms, const char* s, const char* p);

// p points at the two delimiters after %b. For %b() over "(a(b)c)d" the count goes 1, 2, 1, 0 and
// the result points at 'd'. Null means the text does not start with the opener or ends before the
// count reaches zero.
const char* matchBalance(MatchState* ms, const char* s, const char* p) {
    if (p + 1 >= ms->patEnd) luaL_error(ms->L, "unbalanced pattern");
    if (s >= ms->srcEnd || *s != *p) return nullptr;
    const char b = *p, e = *(p + 1);
    int open = 1;
    while (++s < ms->srcEnd) {
        step(ms);
        // The closer is tested first, so when both delimiters are the same character the second
        // occurrence ends the match instead of nesting deeper.
        if (*s == e) {
            if (--open == 0) return s + 1;
        } else if (*s == b) {
            open++;
        }
    }
    return nullptr;
}

const char* maxExpand(MatchState* ms, const char* s, const char* p, const char* ep) {
    // Counts how far the item can repeat, then gives characters back until the rest matches. For
    // a*ab over "aaab", i reaches 3, the rest fails there, and it succeeds at i = 2.
    ptrdiff_t i = 0;
    while (s + i < ms->srcEnd && singleMatch(ms, uchar(*(s + i)), p, ep)) {
        step(ms);
        i++;
    }
    // The longest run first, then one shorter each time.
    while (i >= 0) {
        // ep is at the repeat sign, so the rest starts one later. The last try is i = 0, no
        // repetition at all; for '+' the caller has already consumed the one required character.
        if (const char* res = match(ms, s + i, ep + 1)) return res;
        i--;
    }
    return nullptr;
}

const char* minExpand(MatchState* ms, const char* s, const char* p, const char* ep) {
    // Tries the rest of the pattern before taking another character, so the shortest run wins: a-b
    // over "aab" tries offsets 0, 1 and 2. Each try is counted by the step at the top of
    // matchItems.
    for (;;) {
        if (const char* res = match(ms, s, ep + 1)) return res;
        if (s < ms->srcEnd && singleMatch(ms, uchar(*s), p, ep))
            s++;
        else
            return nullptr;
    }
}

const char* startCapture(MatchState* ms, const char* s, const char* p, ptrdiff_t what) {
    const int level = ms->level;
    if (level >= kMostCaptures) luaL_error(ms->L, "too many captures");
    ms->capture[level].init = s;
    ms->capture[level].len = what;
    ms->level = level + 1;
    const char* res = match(ms, s, p);
    // Gives the slot back on failure, so that another way of matching starts with the same
    // captures as before.
    if (!res) ms->level--;
    return res;
}

const char* endCapture(MatchState* ms, const char* s, const char* p) {
    const int l = captureToClose(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    const char* res = match(ms, s, p);
    // Reopens the capture so backtracking can close it elsewhere. For (a*)ab over "aaab" it is
    // first closed at length 3, reopened when the rest fails, then closed at length 2.
    if (!res) ms->capture[l].len = kCapUnfinished;
    return res;
}

const char* matchCapture(MatchState* ms, const char* s, int l) {
    l = checkCapture(ms, l);
    // A position capture's length of -2 becomes a huge unsigned number here, so the length test
    // below fails and such a reference never matches. That test also comes before memcmp to keep
    // it inside the text.
    const size_t len = static_cast<size_t>(ms->capture[l].len);
    if (static_cast<size_t>(ms->srcEnd - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0)
        return s + len;
    return nullptr;
}

// Walks the pattern in a loop while an item has only one way to match, and goes through match, one
// frame deeper, where a failure must be undone or another choice tried.
const char* matchItems(MatchState* ms, const char* s, const char* p) {
    for (;;) {
        step(ms);
        if (p >= ms->patEnd) return s;
        switch (*p) {
            case '(':
                // An empty pair records a position and is complete at once, hence the skip of both
                // brackets.
                if (p + 1 < ms->patEnd && *(p + 1) == ')') return startCapture(ms, s, p + 2, kCapPosition);
                return startCapture(ms, s, p + 1, kCapUnfinished);
            case ')':
                return endCapture(ms, s, p + 1);
            case '$':
                // '$' anchors only as the pattern's last character; elsewhere it falls through to
                // be matched as an ordinary one.
                if (p + 1 == ms->patEnd) return s == ms->srcEnd ? s : nullptr;
                break;
            case kEscape:
                if (p + 1 < ms->patEnd && *(p + 1) == 'b') {
                    s = matchBalance(ms, s, p + 2);
                    if (!s) return nullptr;
                    // Skips the four characters of %bxy.
                    p += 4;
                    continue;
                }
                if (p + 1 < ms->patEnd && *(p + 1) == 'f') {
                    p += 2;
                    if (p >= ms->patEnd || *p != '[') luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                    const char* ep = classEnd(ms, p);
                    step(ms, (ep - p) >> 5);  // two walks of the set
                    // Both edges of the text count as a zero byte. At the start of "cat", %f[%a]
                    // matches because the zero byte is outside the set and 'c' is in it. srcInit
                    // is the true start of the text, so a search begun further on still sees the
                    // byte before it.
                    const char previous = s == ms->srcInit ? '\0' : *(s - 1);
                    const char current = s < ms->srcEnd ? *s : '\0';
                    if (matchBracketClass(uchar(previous), p, ep - 1) ||
                        !matchBracketClass(uchar(current), p, ep - 1))
                        return nullptr;
                    // Only the pattern advances: a frontier consumes no text.
                    p = ep;
                    continue;
                }
                if (p + 1 < ms->patEnd && std::isdigit(uchar(*(p + 1)))) {
                    s = matchCapture(ms, s, uchar(*(p + 1)));
                    if (!s) return nullptr;
                    p += 2;
                    continue;
                }
                break;
            default:
                break;
        }
        // A single item, perhaps repeated.
        const char* ep = classEnd(ms, p);
        // The end test must come first, as there is no character of the text to try at srcEnd; m
        // is then false, which still lets '?', '*' and '-' match nothing.
        const bool m = s < ms->srcEnd && singleMatch(ms, uchar(*s), p, ep);
        const char next = ep < ms->patEnd ? *ep : '\0';
        switch (next) {
            case '?':
                if (m) {
                    // Tries with the character taken first; if the rest fails, the loop goes on
                    // without it and needs no further frame.
                    if (const char* res = match(ms, s + 1, ep + 1)) return res;
                }
                p = ep + 1;
                continue;
            case '*':
                return maxExpand(ms, s, p, ep);
            case '+':
                return m ? maxExpand(ms, s + 1, p, ep) : nullptr;
            case '-':
                return minExpand(ms, s, p, ep);
            default:
                if (!m) return nullptr;
                s++;
                p = ep;
                continue;
        }
    }
}

// Lua 5.1 kept no count of these frames: a pattern of many optional items
// ran out of C stack.
const char* match(MatchState* ms, const char* s, const char* p) {
    // An error leaves depth raised, which does no harm because the MatchState is abandoned with
    // the call. Every ordinary return lowers it, so later starting places begin again from zero.
    if (++ms->depth > kMostMatchDepth) luaL_error(ms->L, "pattern too complex");
    const char* res = matchItems(ms, s, p);
    ms->depth--;
    return res;
}

void pushOneCapture(MatchState* ms, int i, const char* s, const char* e) {
    // With no captures in the pattern, index 0 stands for the whole match from s to e; any other
    // index beyond level is an error.
    if (i >= ms->level) {
        if (i == 0)
            lua_pushlstring(ms->L, s, static_cast<size_t>(e - s));
        else
            luaL_error(ms->L, "invalid capture index");
        return;
    }
    const ptrdiff_t l = ms->capture[i].len;
    // Reached by a pattern such as "(a", which runs to its end and matches without ever closing
    // the capture.
    if (l == kCapUnfinished) luaL_error(ms->L, "unfinished capture");
    // Positions count from 1: for "()b" over "ab" the offset is 1 and the value pushed is 2.
    if (l == kCapPosition)
        lua_pushinteger(ms->L, ms->capture[i].init - ms->srcInit + 1);
    else
        lua_pushlstring(ms->L, ms->capture[i].init, static_cast<size_t>(l));
}

int pushCaptures(MatchState* ms, const char* s, const char* e) {
    // A null s means that the whole match is not wanted when there are no captures: string.find
    // passes it, having pushed the start and end already.
    const int levels = ms->level == 0 && s ? 1 : ms->level;
    luaL_checkstack(ms->L, levels, "too many captures");
    for (int i = 0; i < levels; i++) pushOneCapture(ms, i, s, e);
    return levels;
}

void begin(MatchState* ms, lua_State* L, const char* s, size_t ls, const char* p, size_t lp) {
    ms->L = L;
    ms->srcInit = s;
    ms->srcEnd = s + ls;
    ms->patEnd = p + lp;
    ms->level = 0;
    ms->depth = 0;
    ms->steps = 0;
}

// Negative positions count from the end: with length 5, -1 becomes 5, while -9 would become -3 and
// is raised to 0.
ptrdiff_t relativePosition(ptrdiff_t position, size_t length) {
    if (position < 0) position += static_cast<ptrdiff_t>(length) + 1;
    return position >= 0 ? position : 0;
}

// A text search: counted as one step per place tried and per 64 bytes
// compared there.
const char* findText(MatchState* ms, const char* s, size_t ls, const char* p, size_t lp) {
    if (lp == 0) return s;
    if (lp > ls) return nullptr;
    // The last place where the whole of p still fits; the length test above keeps it from falling
    // before s.
    const char* last = s + (ls - lp);
    for (const char* at = s; at <= last; ++at) {
        // memchr jumps to the next place with the right first byte, and the + 1 includes last
        // itself in the search.
        at = static_cast<const char*>(std::memchr(at, *p, static_cast<size_t>(last - at) + 1));
        if (!at) return nullptr;
        step(ms, 1 + static_cast<long long>(lp >> 6));
        if (std::memcmp(at + 1, p + 1, lp - 1) == 0) return at;
    }
    return nullptr;
}

int findOrMatch(lua_State* L, bool find) {
    size_t ls = 0, lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    ptrdiff_t init = relativePosition(static_cast<ptrdiff_t>(integerArgument(L, 3, kWideRange, 1)), ls) - 1;
    // Position 0 gives -1 here and is raised to the start. A start past the end is lowered to the
    // end, where an empty pattern still matches: string.find("abc", "", 10) returns 4 and 3.
    if (init < 0)
        init = 0;
    else if (static_cast<size_t>(init) > ls)
        init = static_cast<ptrdiff_t>(ls);
    MatchState ms;
    if (find && (lua_toboolean(L, 4) || std::strpbrk(p, kSpecials) == nullptr)) {
        begin(&ms, L, s, ls, p, lp);
        if (const char* found = findText(&ms, s + init, ls - static_cast<size_t>(init), p, lp)) {
            lua_pushinteger(L, found - s + 1);
            lua_pushinteger(L, found - s + static_cast<ptrdiff_t>(lp));
            return finish(&ms, 2);
        }
    } else {
        // Lua 5.1 reads a pattern up to its first zero byte.
        lp = std::strlen(p);
        const bool anchor = *p == '^';
        if (anchor) p++, lp--;
        begin(&ms, L, s, ls, p, lp);
        const char* s1 = s + init;
        // The place at srcEnd is tried too, so a pattern that can match nothing succeeds at the
        // end of the text, and an empty text gets one try.
        do {
            ms.level = 0;
            if (const char* res = match(&ms, s1, p)) {
                if (find) {
                    lua_pushinteger(L, s1 - s + 1);
                    // The zero-based end just past the match equals the one-based last position:
                    // b+ in "abbc" gives 2 and 3.
                    lua_pushinteger(L, res - s);
                    return finish(&ms, pushCaptures(&ms, nullptr, nullptr) + 2);
                }
                return finish(&ms, pushCaptures(&ms, s1, res));
            }
        } while (s1++ < ms.srcEnd && !anchor);
    }
    lua_pushnil(L);
    return finish(&ms, 1);
}

int stringFind(lua_State* L) { return findOrMatch(L, true); }
int stringMatch(lua_State* L) { return findOrMatch(L, false); }

// The closure's upvalues are the text, the pattern and the offset to resume from. The strings stay
// alive there between calls, so the pointers into them hold for the whole call.
int gmatchNext(lua_State* L) {
    size_t ls = 0;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tostring(L, lua_upvalueindex(2));
    MatchState ms;
    // No anchor is looked for here, so a leading '^' is matched as an ordinary character.
    begin(&ms, L, s, ls, p, std::strlen(p));
    for (const char* src = s + static_cast<size_t>(integerArgument(L, lua_upvalueindex(3), kWideRange));
         src <= ms.srcEnd; src++) {
        ms.level = 0;
        if (const char* e = match(&ms, src, p)) {
            // This can end up one past the text: x* over "ab" matches nothing at 0, 1 and 2, then
            // stores 3, and the next call skips the loop and returns no values, which ends the
            // iteration.
            lua_Integer next = e - s;
            // An empty match moves on by one.
            if (e == src) next++;
            lua_pushinteger(L, next);
            // Takes the offset off the stack before the captures are pushed, so that only they are
            // returned.
            lua_replace(L, lua_upvalueindex(3));
            return finish(&ms, pushCaptures(&ms, src, e));
        }
    }
    return finish(&ms, 0);
}

int stringGmatch(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    // Drops extra arguments, so the closure takes exactly the text, the pattern and the starting
    // offset.
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, &gmatchNext, 3);
    return 1;
}

// The replacement text is walked once per match: counted as one step per
// 64 of its bytes and of the bytes it adds.
void addText(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    size_t l = 0;
    const char* text = lua_tolstring(ms->L, 3, &l);
    step(ms, 1 + static_cast<long long>(l >> 6));
    for (size_t i = 0; i < l; i++) {
        if (text[i] != kEscape) {
            luaL_addchar(b, text[i]);
            continue;
        }
        i++;  // past the escape; a trailing one takes the text's closing zero
        // Anything but a digit after the escape is copied as it is, so %% writes one '%'.
        if (!std::isdigit(uchar(text[i]))) {
            luaL_addchar(b, text[i]);
        } else if (text[i] == '0') {
            step(ms, (e - s) >> 6);
            luaL_addlstring(b, s, static_cast<size_t>(e - s));
        } else {
            pushOneCapture(ms, text[i] - '1', s, e);
            // Measured before luaL_addvalue, which takes the capture off the stack.
            step(ms, static_cast<long long>(lua_objlen(ms->L, -1) >> 6));
            luaL_addvalue(b);
        }
    }
}

void addValue(MatchState* ms, luaL_Buffer* b, const char* s, const char* e) {
    lua_State* L = ms->L;
    switch (lua_type(L, 3)) {
        case LUA_TNUMBER:
        case LUA_TSTRING:
            addText(ms, b, s, e);
            return;
        case LUA_TFUNCTION: {
            lua_pushvalue(L, 3);
            const int n = pushCaptures(ms, s, e);
            lua_call(L, n, 1);
            break;
        }
        case LUA_TTABLE:
            // Only the first capture, or the whole match when there is none, serves as the key.
            pushOneCapture(ms, 0, s, e);
            lua_gettable(L, 3);
            break;
        default:
            break;
    }
    // A nil or false from the function or table keeps the matched text unchanged.
    if (!lua_toboolean(L, -1)) {
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(b);
}

int stringGsub(lua_State* L) {
    size_t ls = 0;
    const char* src = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checkstring(L, 2);
    const int type = lua_type(L, 3);
    // The default never cuts the work short: each turn makes at most one match and either advances
    // or ends, so a text of length ls allows ls + 1 matches, the last at its end.
    const long long most = integerArgument(L, 4, kIntRange, static_cast<long long>(ls) + 1);
    const bool anchor = *p == '^';
    if (anchor) p++;
    luaL_argcheck(L,
                  type == LUA_TNUMBER || type == LUA_TSTRING || type == LUA_TFUNCTION || type == LUA_TTABLE,
                  3, "string/function/table expected");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    MatchState ms;
    begin(&ms, L, src, ls, p, std::strlen(p));
    int n = 0;
    while (n < most) {
        // A successful match leaves its captures in place for addValue, so they must be cleared
        // before the next one.
        ms.level = 0;
        const char* e = match(&ms, src, p);
        if (e) {
            n++;
            addValue(&ms, &b, src, e);
        }
        // After an empty match or none, one character is copied so the loop always advances:
        // replacing "" with "-" in "abc" gives "-a-b-c-" and a count of 4.
        if (e && e > src)
            src = e;
        else if (src < ms.srcEnd)
            luaL_addchar(&b, *src++);
        else
            break;
        if (anchor) break;
    }
    // Copies what remains when the limit or an anchor stopped the loop early; after a full run
    // this adds nothing.
    luaL_addlstring(&b, src, static_cast<size_t>(ms.srcEnd - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, n);
    return finish(&ms, 2);
}

// What Lua 5.1 gives, counted: one step per 64 bytes written, and at
// least one per copy, so that copying an empty text is not free.
int stringRep(lua_State* L) {
    size_t l = 0;
    const char* s = luaL_checklstring(L, 1, &l);
    const long long n = integerArgument(L, 2, kIntRange);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    MatchState ms;
    // The state serves only to count steps here; no pattern is matched.
    begin(&ms, L, s, l, s, 0);
    // An empty text skips the loop whatever n is, and a count of zero or less also gives an empty
    // string.
    if (l > 0) {
        for (int i = 0; i < n; i++) {
            // Charged before the copy is written, so a run over its limit stops before the buffer
            // grows further. A 100-byte text costs 2 steps a copy.
            step(&ms, 1 + static_cast<long long>(l >> 6));
            luaL_addlstring(&b, s, l);
        }
    }
    luaL_pushresult(&b);
    return finish(&ms, 1);
}

}  // namespace

// Call after the string library is opened: without its table this does nothing. The fields are
// replaced in the existing table, so method calls such as s:rep(3), which Lua 5.1 looks up there,
// reach these versions too.
void boundStringFunctions(lua_State* L) {
    lua_getfield(L, LUA_GLOBALSINDEX, LUA_STRLIBNAME);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    const luaL_Reg functions[] = {{"find", &stringFind}, {"match", &stringMatch}, {"gmatch", &stringGmatch},
                                  {"gsub", &stringGsub}, {"rep", &stringRep},     {nullptr, nullptr}};
    for (const luaL_Reg* f = functions; f->name; ++f) {
        lua_pushcfunction(L, f->func);
        lua_setfield(L, -2, f->name);
    }
    lua_pop(L, 1);
}

}  // namespace akRES
