/*
 * Loads pages over http and https, keeps the text of the last one that arrived and reads its title
 * and first form, so that a caller can fill the form and send it. Loads by address, through the
 * history or from a form go through begin, then fetch, whose handlers gather the reply and post
 * the outcome to the run loop; there arrived or failed takes over. A redirect goes back to fetch
 * as part of the same load. mRequest ties these steps together: it is nonzero while a request is
 * under way, and a posted step runs only if it still holds that step's number.
 */
#include "Platform/UI/vnUICurlWebView.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "Platform/vnPlatformHttpClient.h"
#include "Platform/vnPlatformRunLoop.h"
#include "Platform/vnPlatformValue.h"

namespace vnPlatform {

namespace {

// Being a local static, the factory is built at first use, so it can be set even while other
// static objects are still being initialised.
WebView::Factory& factory() {
    static WebView::Factory f;
    return f;
}

// The length test comes first, so a prefix that would run past the end of the text is no match.
bool startsWithNoCase(const std::string& text, size_t at, const char* prefix) {
    const size_t n = std::char_traits<char>::length(prefix);
    return text.size() >= at + n && strncasecmp(text.c_str() + at, prefix, n) == 0;
}

size_t findNoCase(const std::string& text, const char* what, size_t from) {
    for (size_t at = from; at < text.size(); ++at)
        if (startsWithNoCase(text, at, what)) return at;
    return std::string::npos;
}

std::string lowered(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The attributes of the tag whose name ends at text[at], up to its '>';
// where the tag ends (its '>', or the end of text) in stop.
std::vector<std::pair<std::string, std::string>> attributes(const std::string& text, size_t at,
                                                            size_t* stop = nullptr) {
    // Example: after "<input", the text ` name=a value="b c" checked>` gives name "a", value "b c"
    // and checked with an empty value.
    std::vector<std::pair<std::string, std::string>> found;
    while (at < text.size() && text[at] != '>') {
        if (std::isspace(static_cast<unsigned char>(text[at])) || text[at] == '/') {
            ++at;
            continue;
        }
        // An empty name can only arise at a stray '=', which is consumed below, so each pass moves
        // forward and the loop ends.
        const size_t nameStart = at;
        while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])) && text[at] != '=' &&
               text[at] != '>' && text[at] != '/')
            ++at;
        std::string name = lowered(text.substr(nameStart, at - nameStart)), value;
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        if (at < text.size() && text[at] == '=') {
            ++at;
            while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
            if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
                const char quote = text[at++];
                // A '>' inside quotes belongs to the value and does not end the tag. Without a
                // closing quote the value takes the rest of the text, and at then lands one past
                // the end, which is why stop is clamped below.
                const size_t end = std::min(text.find(quote, at), text.size());
                value = text.substr(at, end - at);
                at = end + 1;
            } else {
                // An unquoted value ends at a space or '>' but keeps its slashes, so action=/a/b
                // is read whole.
                const size_t start = at;
                while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])) &&
                       text[at] != '>')
                    ++at;
                value = text.substr(start, at - start);
            }
        }
        found.emplace_back(std::move(name), vnPlatform::decodeEntities(value));
    }
    if (stop) *stop = std::min(at, text.size());
    return found;
}

// The first of several equal names wins. The fallback stands in for a missing attribute, not for
// one present with an empty value. Names are stored in lower case, so name must be given that way.
std::string attribute(const std::vector<std::pair<std::string, std::string>>& list, const char* name,
                      const std::string& fallback = {}) {
    for (const auto& [key, value] : list)
        if (key == name) return value;
    return fallback;
}

bool hasAttribute(const std::vector<std::pair<std::string, std::string>>& list, const char* name) {
    for (const auto& entry : list)
        if (entry.first == name) return true;
    return false;
}

// application/x-www-form-urlencoded, as browsers send forms.
std::string formEncoded(const std::string& text) {
    std::string out;
    // Works on bytes, so each byte of a multi-byte character is escaped by itself: "a&b c" becomes
    // "a%26b+c".
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// scheme://authority of an http or https address; "" for any other.
std::string originOf(const std::string& url) {
    // Callers also use the empty result as the test for an address that cannot be loaded.
    if (!startsWithNoCase(url, 0, "http://") && !startsWithNoCase(url, 0, "https://")) return {};
    const size_t authority = url.find("://") + 3;
    const size_t end = url.find_first_of("/?#", authority);
    return url.substr(0, end == std::string::npos ? url.size() : end);
}

}  // namespace

// ---- WebView

void WebView::setFactory(Factory f) { factory() = std::move(f); }

// A factory may decline by returning null; the view made here is then the fallback, with the same
// loop and cookies.
WebView::Ptr WebView::make(RunLoop& loop, std::shared_ptr<HttpClient> cookies) {
    if (factory())
        if (Ptr view = factory()(loop, cookies)) return view;
    return std::make_shared<CurlWebView>(loop, cookies);
}

void WebView::tellStart() {
    // The delegate may let go of the last reference to the view; this one keeps it alive until the
    // call returns.
    const View::Ptr keep = weak_from_this().lock();
    if (mDelegate) mDelegate->webViewDidStartLoad(*this);
}

void WebView::tellFinish() {
    const View::Ptr keep = weak_from_this().lock();
    if (mDelegate) mDelegate->webViewDidFinishLoad(*this);
}

void WebView::tellFail(const WebViewError& error) {
    const View::Ptr keep = weak_from_this().lock();
    if (mDelegate) mDelegate->webViewDidFailLoadWithError(*this, error);
}

// ---- CurlWebView

CurlWebView::CurlWebView(RunLoop& loop, std::shared_ptr<HttpClient> cookies)
    : mLoop(loop),
      mClient(cookies ? std::move(cookies) : std::make_shared<HttpClient>(loop)),
      mHttp(*mClient) {}

CurlWebView::~CurlWebView() {
    // The request's handlers hold a plain pointer to this view, and the client may be shared and
    // outlive it.
    if (mRequest) mHttp.cancel(mRequest);
}

std::string CurlWebView::resolveURL(const std::string& base, const std::string& target) {
    // The fragment is cut off first, so a colon, slash or question mark in it has no effect on the
    // tests below.
    std::string link = target.substr(0, target.find('#'));
    while (!link.empty() && std::isspace(static_cast<unsigned char>(link.back()))) link.pop_back();
    while (!link.empty() && std::isspace(static_cast<unsigned char>(link.front()))) link.erase(0, 1);
    if (!originOf(link).empty()) return link;
    // Another scheme ("mailto:", "javascript:", "ftp://") is nothing to fetch.
    const size_t colon = link.find(':');
    // A colon before any slash or question mark marks a scheme; in "a/b:c" the slash comes first,
    // so that is a relative path.
    if (colon != std::string::npos && link.find_first_of("/?", 0) > colon) return {};
    const std::string origin = originOf(base);
    if (origin.empty()) return {};
    // Must be tested before the single slash below: "//host/x" names another host and takes only
    // the scheme from the base.
    if (link.rfind("//", 0) == 0) return base.substr(0, base.find(':') + 1) + link;
    const std::string rest = base.substr(origin.size());
    const std::string path = rest.substr(0, rest.find_first_of("?#"));
    if (link.empty()) return base.substr(0, base.find('#'));
    if (link[0] == '/') return origin + link;
    if (link[0] == '?') return origin + (path.empty() ? "/" : path) + link;
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    return origin + (folder.empty() ? "/" : folder) + link;
}

void CurlWebView::loadURL(const std::string& url) { begin("GET", url, {}, -1); }

void CurlWebView::goBack() {
    // The new position is only handed along; mIndex moves when the page arrives, so a failed load
    // leaves the history where it was. Entries are fetched with GET, even one first reached by a
    // POST.
    if (canGoBack()) begin("GET", mHistory[mIndex - 1], {}, mIndex - 1);
}

void CurlWebView::goForward() {
    if (canGoForward()) begin("GET", mHistory[mIndex + 1], {}, mIndex + 1);
}

void CurlWebView::stopLoading() {
    if (!mRequest) return;
    mHttp.cancel(mRequest);
    // Cleared before the delegate is told, so that a load it starts from there finds nothing left
    // to stop. It also makes an outcome already posted for this request be dropped.
    mRequest = 0;
    tellFail({WebViewError::kCancelled, "The load was stopped."});
}

// Starts a load from the top; history is the entry to move to, or -1 for a new one. A load still
// running is stopped first, so the delegate hears of its cancelling before the new start.
void CurlWebView::begin(const std::string& method, const std::string& url, const std::string& body,
                        int history) {
    stopLoading();
    mTarget = history;
    mRedirects = 0;
    mURL = url;
    tellStart();
    // The delegate may have started another load, or stopped this one.
    if (mRequest || mURL != url) return;
    // Checked after the start was told, so a refused address also gives the delegate a start
    // followed by a failure.
    if (originOf(url).empty()) {
        failed(WebViewError::kUnsupportedURL, "Only http and https addresses load: " + url);
        return;
    }
    fetch(method, url, body);
}

// Sends one request, be it the first of a load or a redirect. It leaves mTarget and mRedirects
// alone, so the history entry and the redirect count carry through the whole chain, and it
// remembers method and body in case a redirect must repeat them.
void CurlWebView::fetch(const std::string& method, const std::string& url, const std::string& body) {
    mURL = url;
    mLastMethod = method;
    mLastBody = body;
    mResponseStatus = 0;
    mLocation.clear();
    mBody.clear();
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.mostBytes = kLargestPage;
    if (method == "POST") {
        request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        request.body = body;
    }
    // The outcome is handled on a later pass, outside the client's
    // callbacks: a delegate may then drop this view, and its client.
    std::weak_ptr<View> self = weak_from_this();
    const auto later = [this, self](std::uint64_t id, std::function<void()> step) {
        mLoop.post([self, id, step = std::move(step), this] {
            // The weak reference covers a view that is gone by now, and the number covers a load
            // stopped or replaced in the meantime. The view must be owned by a shared pointer, or
            // no outcome gets through.
            const View::Ptr keep = self.lock();
            if (keep && mRequest == id) step();
        });
    };
    HttpHandlers handlers;
    handlers.response = [this](const HttpResponse& response) {
        mResponseStatus = response.status;
        // A 3xx reply without a Location leaves this empty and is then shown as an ordinary page.
        if (response.status >= 300 && response.status < 400) mLocation = response.header("Location");
    };
    handlers.data = [this](std::string_view bytes) {
        // The body of a redirect is not kept.
        if (mLocation.empty()) mBody.append(bytes);
    };
    // The handlers are built before start returns the request's number, so they share a place for
    // it that is filled in afterwards.
    auto id = std::make_shared<std::uint64_t>(0);
    handlers.finish = [later, id, this] { later(*id, [this] { arrived(); }); };
    handlers.fail = [later, id, this](const std::string& message) {
        later(*id, [this, message] { failed(WebViewError::kCannotConnect, message); });
    };
    mRequest = *id = mHttp.start(request, std::move(handlers));
}

void CurlWebView::arrived() {
    if (!mLocation.empty()) {
        // A relative Location is resolved against the address that sent it, not the one the load
        // began with.
        const std::string next = resolveURL(mURL, mLocation);
        if (next.empty()) {
            // Counts before comparing: kMostRedirects redirects are followed and the next one
            // fails.
            failed(WebViewError::kUnsupportedURL, "A redirect leads to an address that does not load.");
        } else if (++mRedirects > kMostRedirects) {
            failed(WebViewError::kTooManyRedirects, "Too many redirects.");
        } else {
            // As browsers do: 307 and 308 repeat the request, the others fetch the new page.
            const bool repeat = mResponseStatus == 307 || mResponseStatus == 308;
            fetch(repeat ? mLastMethod : "GET", next, repeat ? mLastBody : std::string());
        }
        return;
    }
    // Cleared before the delegate hears of the finish, so a load it starts then does not report
    // this one as cancelled. Error statuses such as 404 come through here too: the page is kept
    // and the load counts as finished.
    mRequest = 0;
    mPage = std::move(mBody);
    mBody.clear();
    mStatus = mResponseStatus;
    readPage();
    if (mTarget >= 0) {
        mIndex = mTarget;
        // The entry takes the address finally reached, which differs from the stored one after a
        // redirect.
        mHistory[mIndex] = mURL;
    } else {
        // A new page drops the entries ahead of the current one: with A, B, C and the index at 0,
        // loading D leaves A, D and the index at 1.
        mHistory.resize(mIndex + 1);
        mHistory.push_back(mURL);
        mIndex = int(mHistory.size()) - 1;
    }
    tellFinish();
}

void CurlWebView::failed(int code, const std::string& message) {
    // The request may still be set here, as when a redirect cannot be followed; clearing it before
    // the delegate is told lets a new load start from there.
    if (mRequest) mHttp.cancel(mRequest);
    mRequest = 0;
    tellFail({code, message});
}

void CurlWebView::readPage() {
    mTitle.clear();
    const size_t title = findNoCase(mPage, "<title", 0);
    if (title != std::string::npos) {
        // Searching for the '>' skips any attributes of the title tag. If either tag is
        // incomplete, the title stays empty.
        const size_t open = mPage.find('>', title);
        const size_t close = open == std::string::npos ? open : findNoCase(mPage, "</title", open);
        if (close != std::string::npos) {
            std::string text = vnPlatform::decodeEntities(mPage.substr(open + 1, close - open - 1));
            const size_t first = text.find_first_not_of(" \t\r\n");
            mTitle = first == std::string::npos
                         ? ""
                         : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
        }
    }
    // Reset before the search, so a page without a form does not keep the fields of the page
    // before it.
    mForm = Form{};
    const size_t form = findNoCase(mPage, "<form", 0);
    if (form == std::string::npos) return;
    const auto formAttributes = attributes(mPage, form + 5);
    mForm.found = true;
    mForm.action = attribute(formAttributes, "action");
    // Any method other than post, in whatever case, counts as GET.
    mForm.method = lowered(attribute(formAttributes, "method", "get")) == "post" ? "POST" : "GET";
    // A form that is never closed runs to the end of the page.
    const size_t end = std::min(findNoCase(mPage, "</form", form), mPage.size());
    // One pass over the form: each field's tag is read once and the next is
    // looked for after it, so no byte is read twice however the page is made
    // (a tag that never closes ends the form there).
    for (size_t at = form + 5; at < end; ++at) {
        if (mPage[at] != '<') continue;
        const bool input = startsWithNoCase(mPage, at, "<input");
        const bool area = startsWithNoCase(mPage, at, "<textarea");
        if (!input && !area) continue;
        size_t tagEnd = 0;
        // 6 and 9 are the lengths of "<input" and "<textarea", so reading starts just after the
        // tag's name.
        const auto list = attributes(mPage, at + (input ? 6 : 9), &tagEnd);
        at = tagEnd;
        // A text area's text is no markup: the next field comes after it.
        const size_t close =
            area && tagEnd < mPage.size() ? findNoCase(mPage, "</textarea", tagEnd) : std::string::npos;
        if (area) at = close == std::string::npos ? mPage.size() : close;
        const std::string name = attribute(list, "name");
        if (name.empty()) continue;
        const std::string type = lowered(attribute(list, "type", "text"));
        // Buttons and file inputs are left out of the fields, so they are neither sent nor open to
        // fillField.
        if (type == "submit" || type == "button" || type == "reset" || type == "image" || type == "file")
            continue;
        // An unchecked box is left out altogether, so fillField reports it as missing; a checked
        // one without a value counts as "on".
        if ((type == "checkbox" || type == "radio") && !hasAttribute(list, "checked")) continue;
        std::string value = attribute(list, "value", type == "checkbox" || type == "radio" ? "on" : "");
        if (area)
            value = close == std::string::npos
                        ? ""
                        : vnPlatform::decodeEntities(mPage.substr(tagEnd + 1, close - tagEnd - 1));
        // Fields keep the page's order and may repeat a name, as a group of checked boxes does.
        mForm.fields.emplace_back(name, value);
    }
}

// The page named in messages without its query, which may carry what is
// no one's business (a session).
std::string CurlWebView::pageName() const { return mURL.substr(0, mURL.find_first_of("?#")); }

// Sets the first field with the name and leaves later ones of the same name alone. The value is
// given plain, since submitForm encodes it; problem is written only on failure.
bool CurlWebView::fillField(const std::string& name, const std::string& value, std::string& problem) {
    if (!mForm.found) {
        problem = "the page " + pageName() + " has no form";
        return false;
    }
    for (auto& field : mForm.fields) {
        if (field.first != name) continue;
        field.second = value;
        return true;
    }
    problem = "the form of the page " + pageName() + " has no field " + name;
    return false;
}

// True means the load was handed on, not that it succeeded; the outcome reaches the delegate.
bool CurlWebView::submitForm(std::string& problem) {
    if (!mForm.found) {
        problem = "the page " + pageName() + " has no form";
        return false;
    }
    // A form without an action resolves to the page's own address.
    const std::string action = resolveURL(mURL, mForm.action);
    if (action.empty()) {
        problem = "the form of the page " + pageName() + " sends to an address that does not load";
        return false;
    }
    std::string body;
    for (const auto& [name, value] : mForm.fields) {
        if (!body.empty()) body += '&';
        body += formEncoded(name);
        body += '=';
        body += formEncoded(value);
    }
    if (mForm.method == "POST")
        begin("POST", action, body, -1);
    else
        begin("GET", action.substr(0, action.find('?')) + (body.empty() ? "" : "?" + body), {}, -1);
    return true;
}

}  // namespace vnPlatform
