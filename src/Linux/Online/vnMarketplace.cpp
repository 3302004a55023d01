/*
 * Talks to the marketplace over HTTP, one request at a time, and tells a delegate how each one
 * ended. A public call claims the client through startRequest and leaves its arguments in fields,
 * then sends with the member's session or first fetches a guest session. sendRequest takes the
 * kind's row from a table, builds address, body and headers from those fields, and setUpConnection
 * installs the handlers that gather the reply. The end runs through succeed, failAnswer or
 * refuseRequest to finishRequest, which frees the client. A generation number, raised by each new
 * connection and each finish, makes handlers of an earlier one drop out.
 */
#include "Online/vnMarketplace.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "Online/vnMarketplaceWire.h"
#include "Online/vnOnlineAnswer.h"
#include "Online/vnOnlineHttp.h"
#include "Platform/vnPlatformHttpClient.h"
#include "Platform/vnPlatformJSON.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformRunLoop.h"
#include "Platform/vnPlatformSecretStore.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "Platform/vnPlatformValue.h"
#include "Resources/PropertyList/akPLST.h"

namespace vnOnline {

namespace {

// The client constructed last, not owned. Its destructor sets this back to null, so a client must
// outlive its users.
vnMarketplace* gShared = nullptr;

// 4 MiB, used twice: the most room reserved on the word of a reply's declared length, and the most
// room the reply buffer keeps between requests.
constexpr long long kKeptReplyCapacity = 4 << 20;
// A file from the download server is a model, larger than an API answer.
constexpr long long kMostDownloadBytes = 64ll << 20;

using Headers = std::vector<std::pair<std::string, std::string>>;

// The address builder and masked share this one escape, so the escaped form masked looks for in
// log lines is the form that was put into the addresses.
std::string esc(const std::string& text) { return vnMarketplaceURLEncodeJSON(text); }

// Walks the property list recursively and rebuilds it as JSON for the metadata parameter. A null
// pointer, or an item of none of the tested kinds, becomes JSON null, so its key or list position
// is kept and later list elements do not move up.
nlohmann::json jsonFromItem(const akPLST::Item* item) {
    if (!item) return nullptr;
    vn::Reference<const akPLST::Item> ref(item);
    if (auto dictionary = akPLST::asConstDictionary(ref)) {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, value] : dictionary->entries())
            object[key.c_str()] = jsonFromItem(value.get());
        return object;
    }
    if (auto array = akPLST::asConstArray(ref)) {
        nlohmann::json list = nlohmann::json::array();
        for (int i = 0; i < array->size(); ++i) list.push_back(jsonFromItem(array->get(i).get()));
        return list;
    }
    if (auto text = akPLST::asConstString(ref)) return std::string(text->value().c_str());
    if (auto number = akPLST::asConstDouble(ref)) return number->value();
    if (auto flag = akPLST::asBool(ref)) return flag->value();
    return nullptr;
}

vnMarketplaceReply entry(const vnMarketplaceReply& reply, const char* key) {
    return vnMarketplace::replyEntry(reply, key);
}

std::string textOf(const vnMarketplaceReply& item) { return vnMarketplace::replyText(item); }

// Decodes a query value: "a%20b+c" gives "a b c". A "%" without two hex digits after it is copied
// as it stands, so malformed input neither fails nor loses characters.
std::string percentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The bound i + 2 < size makes sure both digits exist before they are read. The hex test
        // keeps std::stoi from throwing on other characters.
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

// Local time as digits and hyphens, 19 characters for a four-digit year, which fits the buffer.
// The project's name goes into the address with this stamp unescaped, so a new format must stay
// within characters a query takes as they are.
std::string localStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d-%H-%M-%S", &local);
    return buffer;
}

// Appends text; true, for the address builder's "filled in".
bool append(std::string& out, const std::string& text) {
    out += text;
    return true;
}

// each, then ",each" count - 1 times; each alone for a count below 2.
std::string repeated(const std::string& each, size_t count) {
    std::string text = each;
    for (size_t i = 1; i < count; ++i) text += "," + each;
    return text;
}

// A search descriptor as a query: "?k=v&k=v", keys and values escaped; ""
// when empty.
std::string descriptorQuery(const vnMarketplace::Descriptor& descriptor) {
    std::string query;
    for (const auto& [key, value] : descriptor)
        query += (query.empty() ? "?" : "&") + esc(key) + "=" + esc(value);
    return query;
}

}  // namespace

// The newest client replaces an earlier one as the shared instance. The HTTP client is held by
// shared pointer because others may keep it longer than this object lives.
vnMarketplace::vnMarketplace(vnPlatform::RunLoop& loop)
    : mLoop(loop), mHttp(std::make_shared<vnPlatform::HttpClient>(loop)) {
    gShared = this;
}

vnMarketplace::~vnMarketplace() {
    // Only the registered client clears the pointer. An older one destroyed after a newer was made
    // must leave the newer registered.
    if (gShared == this) gShared = nullptr;
    // A web page may hold the client on: nothing of this client's request
    // may reach it after this.
    if (mConnection) mHttp->cancel(mConnection);
}

// Null before the first client is made and after the registered one is destroyed; callers have to
// check.
vnMarketplace* vnMarketplace::sharedInstance() { return gShared; }

// Takes hosts, scheme and codes from the settings. The fields are read when a request is built, so
// a change made here counts from the next address built on.
void vnMarketplace::configure(const vnPlatform::UserDefaults& defaults) {
    // A value that is not a bare host empties the field instead of leaving the previous host in
    // it. getGuestSession and sendRequest then refuse for want of a host, so nothing goes to a
    // half-valid address. An empty setting does the same without a log line.
    const auto host = [&](const char* key, std::string& field) {
        const std::string value = defaults.getString(key);
        if (value.empty() || vnMarketplaceIsBareHost(value)) {
            field = value;
        } else {
            field.clear();
            vnPlatform::Log::problem(std::string("the setting ") + key +
                                     " is not a host name with an optional port; nothing is sent there");
        }
    };
    host(kMemberHostKey, mDomain);
    host(kAPIHostKey, mPlasticDomain);
    host(kUploadHostKey, mUploadDomain);
    setScheme(defaults.getString(kSchemeKey));
    const std::string code = defaults.getString(kAffiliateCodeKey);
    mAffiliateCode = code.empty() ? kDefaultAffiliateCode : code;
    const std::string challenge = defaults.getString(kStagingChallengeKey);
    mStagingChallenge = challenge.empty() ? kDefaultStagingChallenge : challenge;
}

// Both ids or neither: the fields are changed only when the store holds both, so a false answer
// leaves the client's session as it was.
bool vnMarketplace::loadSession(const vnPlatform::SecretStore& store) {
    std::string session = store.get(kSessionKey), secure = store.get(kSecureSessionKey);
    if (session.empty() || secure.empty()) return false;
    mSessionID = std::move(session);
    mSecureSessionID = std::move(secure);
    return true;
}

// Both writes are made before the results are joined. A direct && between the calls would skip the
// second write when the first fails.
bool vnMarketplace::storeSession(vnPlatform::SecretStore& store) const {
    const bool session = store.set(kSessionKey, mSessionID);
    const bool secure = store.set(kSecureSessionKey, mSecureSessionID);
    return session && secure;
}

// Clears the store only. The ids held in the fields stay in use until a sign-out ends or another
// session replaces them.
void vnMarketplace::forgetSession(vnPlatform::SecretStore& store) {
    store.remove(kSessionKey);
    store.remove(kSecureSessionKey);
}

// ---- the path of a request

bool vnMarketplace::startRequest(unsigned kind) {
    // The gate that keeps requests single: while one is running the new one is not sent, and the
    // delegate is not told of the refusal. finishRequest opens the gate again by setting kIdle.
    if (mRequest != kIdle) return false;
    mRequest = kind;
    if (mDelegate) mDelegate->marketplaceDidStartRequest(*this);
    return true;
}

// A guest request takes two connections. The first fetches a session, and its finish handler then
// sends mRequest with the id received. A new guest session is fetched each time, not taken from an
// earlier request.
void vnMarketplace::sendOrGuest(bool guest) {
    if (guest)
        getGuestSession();
    else
        sendRequest(mRequest, mSessionID);
}

// mRequest keeps the kind the caller asked for during this step, so a failure here reaches that
// request's own failure method.
void vnMarketplace::getGuestSession() {
    if (mDomain.empty()) {
        refuseRequest("no marketplace member host is configured");
        return;
    }
    // Set before setUpConnection, which reads it to choose the size limit. The fail and finish
    // handlers read it too, to tell this step from the request proper.
    mGettingGuestSession = true;
    setUpConnection("GET", mScheme + "://" + mDomain + "/API/v1/Session", {{"X-AFC", mAffiliateCode}}, {});
}

// ---- the requests, one row each

// What each request kind sends, and how its answer reaches the delegate.
// Nested in the client, so the rows may name its fields.
struct vnMarketplace::Impl {
    using D = vnMarketplaceDelegate;

    // What a request sends besides the affiliate code.
    enum : unsigned { kNone = 0, kXSession = 1, kCookie = 2, kMetadata = 4 };

    // How a finished request's answer reaches the delegate: the answer, or
    // the entry of it the request reports (judgeAnswer), or that entry's
    // text; a download's bytes. Rows without a method report by the finish
    // alone.
    struct Reply {
        // The builders below set at most one of the three. report tests each in turn, so a row
        // with two set would make two calls for one answer.
        void (D::*bare)(vnMarketplace&) = nullptr;
        void (D::*item)(vnMarketplace&, const vnMarketplaceReply&) = nullptr;
        void (D::*text)(vnMarketplace&, const std::string&) = nullptr;
    };

    struct Request {
        // Must be the row's position plus one, because find looks up by index; the assertions in
        // find hold the table to it.
        unsigned kind;
        const char* method;
        // A pointer to the field, not its text: the host is read when the request is sent, after
        // configure or the call has set it, and the table can still be a compile-time constant.
        std::string vnMarketplace::*host;
        // The address after the host; fill() writes each {name}.
        const char* path;
        // The flags above, combined. kXSession and kCookie add headers, while kMetadata lengthens
        // the address.
        unsigned sends;
        // The multipart form of an upload; null for a request without a body.
        vnMarketplaceForm (*form)(const vnMarketplace&);
        Reply reply;
        // Needed in every row: sendError calls it without a null check.
        void (D::*failed)(vnMarketplace&, const vnMarketplaceError&);
    };

    // For requests with no success method of their own. The delegate learns of success from
    // marketplaceDidFinishRequest arriving without a failure before it.
    static constexpr Reply none() { return {}; }
    // These builders are constexpr so that the rows of kRequests, which call them, can be checked
    // by static_assert.
    static constexpr Reply bare(void (D::*method)(vnMarketplace&)) {
        Reply reply;
        reply.bare = method;
        return reply;
    }
    static constexpr Reply item(void (D::*method)(vnMarketplace&, const vnMarketplaceReply&)) {
        Reply reply;
        reply.item = method;
        return reply;
    }
    static constexpr Reply text(void (D::*method)(vnMarketplace&, const std::string&)) {
        Reply reply;
        reply.text = method;
        return reply;
    }

    // The row of a kind; null for none.
    static const Request* find(unsigned kind);
    // The path with its {names} filled in; false when the request was refused.
    static bool expand(vnMarketplace& m, std::string_view pattern, const std::string& session,
                       std::string& out);
    static bool fill(vnMarketplace& m, std::string_view name, const std::string& session, std::string& out);
    static bool id(vnMarketplace& m, const std::string& value, bool list, std::string& out);
    static bool uploadServer(vnMarketplace& m, std::string& out);
    static vnMarketplaceForm fileOrData(const vnMarketplace& m);
    static vnMarketplaceForm everyFile(const vnMarketplace& m);
    static void report(vnMarketplace& m, const Reply& reply, const Answer& answer);
};

// Looks a kind up by position: kind 11 answers kRequests[10], the row of kUploadFile. Zero and
// numbers past the table give null, which the callers test for.
const vnMarketplace::Impl::Request* vnMarketplace::Impl::find(unsigned kind) {
    // The member and api hosts come from configure. The upload and download hosts are set by the
    // call that starts the transfer, usually from an earlier server reply, which is why
    // sendRequest checks the host again.
    constexpr auto member = &vnMarketplace::mDomain, api = &vnMarketplace::mPlasticDomain,
                   upload = &vnMarketplace::mUploadServer, download = &vnMarketplace::mDownloadServer;
    // Rows are initialised by position, in the order of Request's fields. Each {name} in a path
    // has to be one that fill knows. A row with kMetadata needs a "?" in its path already, because
    // the metadata is appended with "&".
    static constexpr Request kRequests[] = {
        {kGetUser, "GET", member, "API/v1/Member", kXSession, nullptr, text(&D::marketplaceDidGetUser),
         &D::marketplaceGetUserFailed},
        {kSignOut, "DELETE", member, "API/v1/Session", kXSession, nullptr, bare(&D::marketplaceDidSignOut),
         &D::marketplaceSignOutFailed},
        {kGetAsset, "GET", member, "API/v1/Asset/{asset}", kXSession, nullptr,
         item(&D::marketplaceDidGetAsset), &D::marketplaceGetAssetFailed},
        {kGetAssets, "GET", member, "API/v1/Search{descriptor}", kXSession, nullptr,
         item(&D::marketplaceDidGetAssets), &D::marketplaceGetAssetsFailed},
        {kGetMemberAssets, "GET", member, "API/v1/Member/Assets{descriptor}", kXSession, nullptr,
         item(&D::marketplaceDidGetMemberAssets), &D::marketplaceGetMemberAssetsFailed},
        {kGetCategories, "GET", member, "API/v1/Search?media_type_id={mediaType}", kXSession, nullptr,
         item(&D::marketplaceDidGetCategories), &D::marketplaceGetCategoriesFailed},
        {kFlagAsset, "PUT", member, "API/v1/Asset/{asset}?flag=true", kXSession, nullptr,
         bare(&D::marketplaceDidFlagAsset), &D::marketplaceFlagAssetFailed},
        {kLikeAsset, "PUT", member, "API/v1/Asset/{asset}?favorite=true", kXSession, nullptr,
         bare(&D::marketplaceDidLikeAsset), &D::marketplaceLikeAssetFailed},
        {kUnlikeAsset, "PUT", member, "API/v1/Asset/{asset}?favorite=false", kXSession, nullptr,
         bare(&D::marketplaceDidUnlikeAsset), &D::marketplaceUnlikeAssetFailed},
        {kGetUploadServer, "GET", member, "API/v1/Server/upload", kXSession | kCookie, nullptr,
         item(&D::marketplaceDidGetUploadServer), &D::marketplaceGetUploadServerFailed},
        {kUploadFile, "POST", upload, "v1/Upload?session={session}", kXSession | kCookie, &fileOrData,
         item(&D::marketplaceDidUploadFile), &D::marketplaceUploadFileFailed},
        {kGetDownloadServer, "GET", member, "API/v1/Server/download", kXSession | kCookie, nullptr,
         item(&D::marketplaceDidGetDownloadServer), &D::marketplaceGetDownloadServerFailed},
        {kDownloadFile, "GET", download, "Download/?id={asset}_{file}", kXSession | kCookie, nullptr,
         text(&D::marketplaceDidDownloadFile), &D::marketplaceDownloadFileFailed},
        {kGlintGetPhotoList, "GET", api,
         "Glint/v1/GetGlintPhotoList?afc={afc}&session={session}&assetId={asset}", kNone, nullptr,
         item(&D::marketplaceGlintDidGetPhotoList), &D::marketplaceGlintGetPhotoListFailed},
        {kGlintGetPhotoScenes, "GET", api,
         "Glint/v1/GetPhotoScenesForAsset?afc={afc}&session={session}&assetId={asset}", kNone, nullptr,
         item(&D::marketplaceGlintDidGetPhotoScenes), &D::marketplaceGlintGetPhotoScenesFailed},
        {kGlintCreateAsset, "POST", api, "Glint/v1/CreateAsset?afc={afc}&type=mobile&session={session}",
         kMetadata, nullptr, item(&D::marketplaceGlintDidCreateAsset), &D::marketplaceGlintCreateAssetFailed},
        {kGlintPublishAsset, "GET", api,
         "Glint/v1/PublishAsset?afc={afc}&session={session}&assetId={asset}&gallery={gallery}", kNone,
         nullptr, bare(&D::marketplaceGlintDidPublishAsset), &D::marketplaceGlintPublishAssetFailed},
        {kGlintDeleteAsset, "GET", api, "Glint/v1/DeleteAsset?assetId={asset}&session={session}&afc={afc}",
         kNone, nullptr, bare(&D::marketplaceGlintDidDeleteAsset), &D::marketplaceGlintDeleteAssetFailed},
        {kGlintUpdateMetadata, "POST", api,
         "Glint/v1/UpdateAssetMetadata?assetId={asset}&session={session}&afc={afc}", kMetadata, nullptr,
         bare(&D::marketplaceGlintDidUpdateMetadata), &D::marketplaceGlintUpdateMetadataFailed},
        {kMoldraCreateAsset, "GET", api, "Moldra/v1/CreateAsset?type=mobile&session={session}&afc={afc}",
         kXSession | kMetadata, nullptr, text(&D::marketplaceMoldraDidCreateAsset),
         &D::marketplaceMoldraCreateAssetFailed},
        {kMoldraDescribeAsset, "GET", api,
         "Moldra/v1/UpdateAssetMetadata?assetId={asset}&session={session}&afc={afc}", kXSession | kMetadata,
         nullptr, none(), &D::marketplaceMoldraDescribeAssetFailed},
        {kMoldraDeleteAsset, "GET", api, "Moldra/v1/DeleteAsset?assetId={asset}&session={session}&afc={afc}",
         kXSession, nullptr, bare(&D::marketplaceMoldraDidDeleteAsset),
         &D::marketplaceMoldraDeleteAssetFailed},
        {kMoldraPublishAsset, "GET", api,
         "Moldra/v1/PublishAsset?assetId={asset}&gallery=true&publish=true&session={session}&afc={afc}",
         kXSession, nullptr, bare(&D::marketplaceMoldraDidPublishAsset),
         &D::marketplaceMoldraPublishAssetFailed},
        {kMoldraUnpublishAsset, "GET", api,
         "Moldra/v1/PublishAsset?assetId={asset}&gallery=false&publish=false&session={session}&afc={afc}",
         kXSession, nullptr, none(), &D::marketplaceMoldraUnpublishAssetFailed},
        {kMoldraAddFile, "GET", api,
         "Moldra/v1/AddMoldraFile?assetId={asset}&fileItemId={file}&session={session}&afc={afc}"
         "&ModelToCentimeters=-1",
         kXSession, nullptr, item(&D::marketplaceMoldraDidAddFile), &D::marketplaceMoldraAddFileFailed},
        {kMoldraAddThumbnail, "GET", api,
         "Moldra/v1/AddAssetThumbnail?assetId={asset}&fileItemId={file}&thumbnailData={camera}"
         "&session={session}&afc={afc}&ModelToCentimeters=-1",
         kXSession, nullptr, item(&D::marketplaceMoldraDidAddThumbnail),
         &D::marketplaceMoldraAddThumbnailFailed},
        {kMoldraGetFile, "GET", api, "Moldra/v1/GetMoldraFile?assetId={asset}&session={session}&afc={afc}",
         kXSession, nullptr, item(&D::marketplaceMoldraDidGetFile), &D::marketplaceMoldraGetFileFailed},
        {kMoldraGetThumbnail, "GET", api,
         "Moldra/v1/GetAssetThumbnail?assetId={asset}&session={session}&afc={afc}", kXSession, nullptr,
         item(&D::marketplaceMoldraDidGetThumbnail), &D::marketplaceMoldraGetThumbnailFailed},
        {kLumetraUploadEpsFiles, "POST", upload, "Upload/index.php", kXSession | kCookie, &everyFile,
         text(&D::marketplaceLumetraDidUploadEpsFiles), &D::marketplaceLumetraUploadEpsFilesFailed},
        {kLumetraProcessUpload, "GET", member,
         "TokenAPI/index.cfm?package=FileSystemR2&op=Upload&afc={afc}&session={memberSession}"
         "&format=json&notification=''&tag=''&filesystemid=0&uploadid={uploadID}&uploadserver={uploadServer}",
         kXSession, nullptr, text(&D::marketplaceLumetraDidProcessUpload),
         &D::marketplaceLumetraProcessUploadFailed},
        {kLumetraCreateProject, "GET", member,
         "TokenAPI/index.cfm?package=LumetraIt&op=CreateProject&project_type=2D"
         "&description=Lumetra%20Intro%20Plans&format=json&istfileitemids={fileItems}&name=LumetraIntro-{"
         "stamp}"
         "&istquantities={quantities}&istmaterialids={materials}&session={session}&afc={afc}",
         kXSession, nullptr, text(&D::marketplaceLumetraDidCreateProject),
         &D::marketplaceLumetraCreateProjectFailed},
    };
    // The last kind must equal the number of rows. A kind added after it without a row, or a row
    // without a kind, stops the build here.
    static_assert(std::size(kRequests) == kLumetraCreateProject);
    // Checks that the kinds run 1, 2, 3 in table order. Two rows swapped would otherwise send one
    // request in place of another.
    static_assert([] {
        for (unsigned i = 0; i < std::size(kRequests); ++i)
            if (kRequests[i].kind != i + 1) return false;
        return true;
    }());
    return kind >= 1 && kind <= std::size(kRequests) ? &kRequests[kind - 1] : nullptr;
}

bool vnMarketplace::Impl::expand(vnMarketplace& m, std::string_view pattern, const std::string& session,
                                 std::string& out) {
    // Copies the plain text and lets fill write each name. In "API/v1/Asset/{asset}?flag=true" the
    // brace opens at 13 and closes at 19, fill gets "asset", and copying goes on at 20 with
    // "?flag=true".
    for (size_t at = 0; at < pattern.size();) {
        // find answers npos when no brace is left; min turns that into the pattern's end, so the
        // rest is copied and the loop stops.
        const size_t open = std::min(pattern.find('{', at), pattern.size());
        out.append(pattern.substr(at, open - at));
        if (open == pattern.size()) break;
        const size_t close = std::min(pattern.find('}', open), pattern.size());
        // By the time false comes back the refusal has been posted, and out may hold half an
        // address. The caller just returns, and must not refuse a second time.
        if (!fill(m, pattern.substr(open + 1, close - open - 1), session, out)) return false;
        at = close + 1;
    }
    return true;
}

bool vnMarketplace::Impl::fill(vnMarketplace& m, std::string_view name, const std::string& session,
                               std::string& out) {
    // Text sent escaped.
    static constexpr std::pair<std::string_view, std::string vnMarketplace::*> kText[] = {
        {"afc", &vnMarketplace::mAffiliateCode},
        {"memberSession", &vnMarketplace::mSessionID},
        {"mediaType", &vnMarketplace::mCategoryMediaTypeID},
        {"camera", &vnMarketplace::mCamera},
        {"uploadID", &vnMarketplace::mUploadID},
    };
    // These five go in escaped whatever they contain, so a "&" or "=" in a value cannot start
    // another parameter.
    for (const auto& [field, member] : kText)
        if (name == field) return append(out, esc(m.*member));
    // The session this request is sent with, which may be a guest's. {memberSession} above writes
    // mSessionID instead, whichever session was passed.
    if (name == "session") return append(out, esc(session));
    if (name == "asset") return id(m, m.mAssetID, false, out);
    if (name == "file") return id(m, m.mFileID, false, out);
    // lumetraCreateProjectWithFiles keeps its list of file item ids in mFilename. The flag true
    // lets a list pass the id check.
    if (name == "fileItems") return id(m, m.mFilename, true, out);
    if (name == "uploadServer") return uploadServer(m, out);
    // The query brings its own "?", or is empty. The patterns therefore put {descriptor} straight
    // after the path.
    if (name == "descriptor") return append(out, descriptorQuery(m.mGetAssetsDescriptor));
    if (name == "gallery") return append(out, m.mPublishToGallery ? "true" : "false");
    if (name == "stamp") return append(out, localStamp());
    // Every sheet is ordered once, in material 220.
    if (name == "quantities") return append(out, esc(repeated("1", m.mFilenames.size())));
    // One material for each file of the last EPS upload: three files give "220,220,220" here and
    // "1,1,1" for the quantities.
    if (name == "materials") return append(out, esc(repeated("220", m.mFilenames.size())));
    // Reached when a row names a field that is not listed above, such as a misspelt one. It shows
    // up at run time as a failed request, not at build time.
    m.refuseRequest("the marketplace request was not sent: its address names no field \"" +
                    std::string(name) + "\"");
    return false;
}

// Ids go into paths and queries: anything else is refused, not sent.
bool vnMarketplace::Impl::id(vnMarketplace& m, const std::string& value, bool list, std::string& out) {
    if (!vnMarketplaceIsId(value, list)) {
        m.refuseRequest("the marketplace request was not sent: \"" + value + "\" is not an id");
        return false;
    }
    return append(out, list ? esc(value) : value);
}

// The upload server came in a reply: only a bare host is sent on.
bool vnMarketplace::Impl::uploadServer(vnMarketplace& m, std::string& out) {
    // sendRequest checks only the host it connects to. Here the request goes to the member host
    // and the upload server is a query value, so it needs its own check.
    if (!vnMarketplaceIsBareHost(m.mUploadServer)) {
        m.refuseRequest("the marketplace request was not sent: the upload server \"" + m.mUploadServer +
                        "\" is not a host name");
        return false;
    }
    return append(out, esc(m.mUploadServer));
}

// A file name wins over data, so uploadFile and uploadData each clear the other's field. For a
// file, the path serves as the name of the form field as well.
vnMarketplaceForm vnMarketplace::Impl::fileOrData(const vnMarketplace& m) {
    if (m.mFilename.empty()) return {{"data", vnMarketplaceFormValue::data(m.mData)}};
    return {{m.mFilename, vnMarketplaceFormValue::file(m.mFilename)}};
}

// One form field per path, in the order given, each named by its path.
vnMarketplaceForm vnMarketplace::Impl::everyFile(const vnMarketplace& m) {
    vnMarketplaceForm form;
    for (const std::string& file : m.mFilenames) form.emplace_back(file, vnMarketplaceFormValue::file(file));
    return form;
}

// Hands a successful answer to the delegate method of the request's row. It must run while
// mRequest and mReceivedData still belong to that request, thus before cleanUpConnection and
// finishRequest.
void vnMarketplace::Impl::report(vnMarketplace& m, const Reply& reply, const Answer& answer) {
    D* const d = m.mDelegate;
    if (!d) return;
    if (reply.bare) (d->*reply.bare)(m);
    if (reply.item) (d->*reply.item)(m, answer.reply);
    if (!reply.text) return;
    // A download passes on the gathered bytes themselves. For kGetUser the text is mUser, the
    // cleaned name reportSuccess has just stored, not the raw text of the answer.
    if (m.mRequest == kDownloadFile)
        (d->*reply.text)(m, m.mReceivedData);
    else
        (d->*reply.text)(m, m.mRequest == kGetUser ? m.mUser : answer.text);
}

// Builds the whole request before anything is sent. Each way out before setUpConnection has posted
// a refusal, so the delegate hears of a failure and the client does not stay claimed.
void vnMarketplace::sendRequest(unsigned kind, const std::string& session) {
    const Impl::Request* request = Impl::find(kind);
    if (!request) {
        refuseRequest("the marketplace request was not sent: unknown request");
        return;
    }
    std::string path, body;
    // The refusal was made inside expand; another here would post a second failure.
    if (!Impl::expand(*this, request->path, session, path)) return;
    if (request->form) {
        std::string error;
        // The body is put together in memory. A failure, with its reason in error, ends the
        // request before any connection is opened.
        if (!vnMarketplaceMultipartBody(request->form(*this), vnMarketplaceBoundary, body, &error)) {
            refuseRequest("the marketplace upload was not sent: " + error);
            return;
        }
    }
    // Reads the field the row points to, so this is the host as it stands now.
    const std::string& host = this->*request->host;
    if (host.empty()) {
        refuseRequest("the marketplace request was not sent: no marketplace host is configured for it");
        return;
    }
    // The address is made by joining strings, and the session goes along in it or in a header. A
    // host field holding a path, a query or a user part would send both somewhere else.
    if (!vnMarketplaceIsBareHost(host)) {
        refuseRequest("the marketplace request was not sent: \"" + host + "\" is not a host name");
        return;
    }
    // The calls that create or describe an asset set one of the two sources and clear the other,
    // so one metadata parameter goes out. The leading "&" relies on the "?" already in the row's
    // path.
    if (request->sends & Impl::kMetadata) {
        if (!mMetadata.empty()) path += "&metadata=" + esc(mMetadata);
        if (mMetadataDictionary) path += "&metadata=" + esc(jsonFromItem(mMetadataDictionary.get()).dump());
    }
    // The affiliate code goes with every request, the session header only with rows that ask for
    // it. Some rows carry the session in the address instead, some in both.
    Headers headers{{"X-AFC", mAffiliateCode}};
    if (request->sends & Impl::kXSession) headers.emplace_back("X-Session", session);
    if (request->form)
        headers.emplace_back("Content-Type",
                             std::string("multipart/form-data; boundary=") + vnMarketplaceBoundary);
    // The challenge cookie is for staging only, and only for the rows marked kCookie.
    if ((request->sends & Impl::kCookie) && mStaging)
        headers.emplace_back("Cookie", "SITECHALLENGE=" + mStagingChallenge);
    setUpConnection(request->method, mScheme + "://" + host + "/" + path, std::move(headers),
                    std::move(body));
}

// Starts one connection, either the guest step or the request proper. It resets what the last
// reply left behind, so each reply is judged from its own status, type and bytes.
void vnMarketplace::setUpConnection(const std::string& method, const std::string& url, Headers headers,
                                    std::string body) {
    vnPlatform::HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = std::move(headers);
    request.body = std::move(body);
    // The larger limit is for the file alone. The guest session fetched ahead of a guest download
    // keeps the client's usual limit, hence the second condition.
    if (mRequest == kDownloadFile && !mGettingGuestSession) request.mostBytes = kMostDownloadBytes;
    // Each handler captures this number. When a newer connection or a finish has raised
    // mGeneration, the handler's still test fails and it leaves the fields to their new owner.
    const unsigned long long generation = ++mGeneration;
    mAddress = url;
    mStatus = 0;
    mReceivedData.clear();
    mContentLength = 0;
    mContentType.clear();
    // No percentage equals -1, so the first upload report goes out even when it is 0.
    mLastUploadPercent = -1;

    vnPlatform::HttpHandlers handlers;
    handlers.response = [this, generation](const vnPlatform::HttpResponse& response) {
        if (!still(generation)) return;
        // Judged whole when it has come (judgeAnswer), a failure's text included.
        mStatus = response.status;
        // Only a successful reply counts towards progress: an error page's length is taken as 0,
        // and the data handler then reports nothing. An unknown length given as a negative number
        // becomes 0 too.
        const long long length = vnMarketplaceIsSuccess(response.status) ? response.contentLength() : 0;
        mContentLength = length > 0 ? length : 0;
        mContentType = response.header("Content-Type");
        mReceivedData.clear();
        // The length is only what the server declares. Above 4 MiB nothing is reserved ahead, and
        // the buffer grows as bytes really arrive.
        if (mContentLength > 0 && mContentLength <= kKeptReplyCapacity)
            mReceivedData.reserve(size_t(mContentLength));
    };
    handlers.data = [this, generation](std::string_view bytes) {
        if (!still(generation)) return;
        // Bytes are kept for failures as well, because judgeAnswer reads the error text from them.
        mReceivedData.append(bytes);
        // Rounded up: 1 byte of 1000 gives (100 + 999) / 1000 = 1, and 1000 of 1000 gives 100. The
        // test for a length of at least 1 also keeps the division from dividing by zero.
        if (mDelegate && mContentLength >= 1) {
            const long long received = static_cast<long long>(mReceivedData.size());
            mDelegate->marketplaceDownloadProgress(
                *this, static_cast<int>((received * 100 + mContentLength - 1) / mContentLength));
        }
    };
    handlers.bodyProgress = [this, generation](long long sent, long long total) {
        // A total of 0 or less cannot be divided by, so no percentage is made of it.
        if (!still(generation) || total <= 0) return;
        // Other requests send bodies or none without an upload to show; only the two upload kinds
        // report.
        if (mRequest != kUploadFile && mRequest != kLumetraUploadEpsFiles) return;
        // Rounded down, so 999 of 1000 bytes is 99 and 100 appears only when all is sent.
        const int percent = static_cast<int>(sent * 100 / total);
        // Many small chunks fall within one percent; the delegate is called only when the number
        // changes.
        if (percent == mLastUploadPercent) return;
        mLastUploadPercent = percent;
        if (mDelegate) mDelegate->marketplaceUploadProgress(*this, percent);
    };
    // The connection broke or could not be made. A failure in the guest step ends the whole
    // request, since without a session the second step has nothing to send.
    handlers.fail = [this, generation](const std::string& message) {
        if (!still(generation)) return;
        log("### [vnMarketplace connection:didFailWithError:" + message + "]");
        if (mGettingGuestSession) {
            mGuestSessionID.clear();
            mGettingGuestSession = false;
            log("### [vnMarketplace connection:didFailWithError:] occurred while trying to get guest session "
                "ID");
        }
        sendError(2);
        // The delegate may have cancelled from inside the failure call. cancelRequest has then
        // cleaned up and finished already, and going on would report the finish twice.
        if (!still(generation)) return;
        cleanUpConnection();
        finishRequest();
    };
    // In the guest step this is only the halfway point: the id is taken from the reply and the
    // request proper is sent. Otherwise the reply is the answer and succeed judges it.
    handlers.finish = [this, generation]() {
        if (!still(generation)) return;
        if (!mGettingGuestSession) return succeed();
        // kIdle stands for the guest session here, as mRequest names the request still waiting to
        // be sent.
        const Answer answer = judgeAnswer(kIdle, mAddress, mStatus, mContentType, mReceivedData);
        if (!answer.fault.empty()) return failAnswer(generation, answer);
        mGuestSessionID = answer.text;
        // Cleared before sendRequest: the next setUpConnection chooses its size limit by it, and
        // the next finish must go to succeed rather than be read as another session.
        mGettingGuestSession = false;
        // Done after judgeAnswer has read mReceivedData, and before sendRequest stores a new
        // mConnection, which this would otherwise cancel.
        cleanUpConnection();
        sendRequest(mRequest, mGuestSessionID);
    };
    mConnection = mHttp->start(request, std::move(handlers));
}

// Drops the connection and the reply but leaves mRequest set. It is followed by finishRequest, or
// by sendRequest after the guest step.
void vnMarketplace::cleanUpConnection() {
    mContentLength = 0;
    // 0 means no connection, as after a refusal that came before any was opened.
    if (mConnection) mHttp->cancel(mConnection);
    mConnection = 0;
    mReceivedData.clear();
    // The room of an ordinary reply is kept for the next one.
    if (mReceivedData.capacity() > kKeptReplyCapacity) mReceivedData.shrink_to_fit();
}

// The single way back to idle. It does not touch the connection, so callers run cleanUpConnection
// first.
void vnMarketplace::finishRequest() {
    // The state is reset before the delegate is told, so it can start the next request from within
    // marketplaceDidFinishRequest. For the same reason nothing may follow that call here.
    mRequest = kIdle;
    mGettingGuestSession = false;
    ++mGeneration;
    if (mDelegate) mDelegate->marketplaceDidFinishRequest(*this);
}

// The delegate hears only marketplaceDidFinishRequest, neither a success nor a failure. Without a
// running request nothing happens, so cancelling twice is harmless.
void vnMarketplace::cancelRequest() {
    if (mRequest == kIdle) return;
    cleanUpConnection();
    finishRequest();
}

// Ends a request that could not be sent. The reason is logged at once, but the delegate is told
// from the run loop, so it does not get a failure while still inside the call that started the
// request.
void vnMarketplace::refuseRequest(const std::string& why) {
    log(why);
    // Remembered so that the posted step does nothing if the request was cancelled before the loop
    // came round to it.
    const unsigned long long generation = mGeneration;
    std::weak_ptr<int> alive = mAlive;
    mLoop.post([this, alive, generation] {
        // The order matters: the client may be destroyed before the loop runs this, and still
        // reads the client. Only once alive is known to hold may it be asked.
        if (alive.expired() || !still(generation)) return;
        sendError(0);
        if (!still(generation)) return;
        cleanUpConnection();
        finishRequest();
    });
}

// Tells the failure to the method in the request's row. It does not finish the request; the caller
// does that, after checking that the delegate did not.
void vnMarketplace::sendError(int code) {
    const vnMarketplaceError error{code};
    // A failed sign-out still signs this client out: the session and the user's details go,
    // whatever the server answered.
    if (mRequest == kSignOut) mSessionID.clear(), mUser.clear(), mUserID.clear();
    // The uploaded bytes are not kept for another try; the caller has to pass them again.
    if (mRequest == kUploadFile) mData.clear();
    const Impl::Request* request = Impl::find(mRequest);
    if (mDelegate && request) (mDelegate->*request->failed)(*this, error);
}

// Judges a completed reply. That the transfer ended well does not make it a success: status, type
// and content are checked together, and a fault leads to failAnswer.
void vnMarketplace::succeed() {
    const unsigned long long generation = mGeneration;
    const Answer answer = judgeAnswer(mRequest, mAddress, mStatus, mContentType, mReceivedData);
    if (!answer.fault.empty()) return failAnswer(generation, answer);
    // Comes before cleanUpConnection because a download's delegate method receives mReceivedData
    // itself, which the clean-up empties.
    reportSuccess(answer);
    // False when the delegate cancelled inside its success call; the request has then been
    // finished already.
    if (!still(generation)) return;
    cleanUpConnection();
    finishRequest();
}

// An answer that is no success of its request's shape fails the request,
// told with its reason and host: a status with its code; one too deep to
// read (issue 160), not of its shape or not naming its upload as a lost
// connection does.
void vnMarketplace::failAnswer(unsigned long long generation, const Answer& answer) {
    if (!vnMarketplaceIsSuccess(mStatus)) {
        log("### HTTP Error: " + std::to_string(mStatus) + " - " + vnMarketplaceMessageForHttpError(mStatus) +
            ": " + answer.fault);
    } else {
        // Skips past "://" and finds the slash that ends the host, so the log line names the
        // request by its path.
        const size_t host = mAddress.find('/', mAddress.find("://") + 3);
        const std::string path = host == std::string::npos ? "" : mAddress.substr(host + 1);
        // Cut at the "?": of "Glint/v1/PublishAsset?afc=..." only "Glint/v1/PublishAsset" is
        // logged, without the parameters.
        log("### the marketplace's request " + path.substr(0, path.find('?')) + " failed: " + answer.fault);
    }
    // The flag goes down first, then the failure is told under mRequest, the request that was
    // waiting for this session.
    if (mGettingGuestSession) {
        mGuestSessionID.clear();
        mGettingGuestSession = false;
        if (!vnMarketplaceIsSuccess(mStatus))
            log("### HTTP Error occurred while trying to get guest session ID");
    }
    sendError(answer.code);
    if (!still(generation)) return;
    cleanUpConnection();
    finishRequest();
}

void vnMarketplace::reportSuccess(const Answer& answer) {
    // Fields change before the delegate hears of it. The name is shown.
    if (mRequest == kGetUser) {
        // Cleaned because it is meant for display. report hands this field, not answer.text, to
        // the delegate.
        mUser = vnOnlineCleanText(answer.text);
        mUserID = vnOnlineText(answer.value["MEMBERID"]);
    }
    // The same clearing as in sendError, so both outcomes of a sign-out leave no member session
    // behind.
    if (mRequest == kSignOut) mSessionID.clear(), mUser.clear(), mUserID.clear();
    // The bytes are no longer needed once the upload is accepted, and they can be large.
    if (mRequest == kUploadFile) mData.clear();
    if (const Impl::Request* request = Impl::find(mRequest)) Impl::report(*this, request->reply, answer);
}

// ---- the public requests

void vnMarketplace::getUser() {
    if (startRequest(kGetUser)) sendOrGuest(false);
}

void vnMarketplace::signOut() {
    // The cookies are dropped first, whatever becomes of the request that follows.
    mHttp->deleteAllCookies();
    // Goes out with the member session directly, as that is the one to end. The fields holding it
    // are cleared only when the answer or a failure is in.
    if (startRequest(kSignOut)) sendRequest(kSignOut, mSessionID);
}

void vnMarketplace::getAsset(const std::string& assetID, bool asGuest) {
    if (!startRequest(kGetAsset)) return;
    // Stored only after the request is claimed. The address is filled in late, for a guest not
    // until the session has arrived, so a change during a running request would alter what that
    // request sends.
    mAssetID = assetID;
    sendOrGuest(asGuest);
}

void vnMarketplace::getAssets(const Descriptor& descriptor) {
    if (!startRequest(kGetAssets)) return;
    mGetAssetsDescriptor = descriptor;
    sendOrGuest(true);
}

void vnMarketplace::getMemberAssets(const Descriptor& descriptor) {
    if (!startRequest(kGetMemberAssets)) return;
    // Shares its field with getAssets; the row decides which address the query is added to.
    mGetAssetsDescriptor = descriptor;
    sendOrGuest(false);
}

void vnMarketplace::getCategories(const std::string& mediaTypeID) {
    if (!startRequest(kGetCategories)) return;
    mCategoryMediaTypeID = mediaTypeID;
    sendOrGuest(true);
}

// Takes no id: like likeAsset and unlikeAsset it acts on mAssetID as it stands, for instance from
// a getAsset before. If that is no id, the request is refused.
void vnMarketplace::flagAsset() {
    if (startRequest(kFlagAsset)) sendOrGuest(false);
}

void vnMarketplace::likeAsset() {
    if (startRequest(kLikeAsset)) sendOrGuest(false);
}

void vnMarketplace::unlikeAsset() {
    if (startRequest(kUnlikeAsset)) sendOrGuest(false);
}

void vnMarketplace::getUploadServer() {
    if (startRequest(kGetUploadServer)) sendOrGuest(false);
}

void vnMarketplace::uploadFile(const std::string& path, const std::string& server) {
    if (!startRequest(kUploadFile)) return;
    mFilename = path;
    // fileOrData would prefer the file anyway; clearing also lets go of bytes left from an earlier
    // upload.
    mData.clear();
    mUploadServer = server;
    sendOrGuest(false);
}

void vnMarketplace::uploadData(const std::string& bytes, const std::string& server) {
    if (!startRequest(kUploadFile)) return;
    // Must be emptied: fileOrData sends mData only when there is no file name, so a path left from
    // uploadFile would send that file instead.
    mFilename.clear();
    mData = bytes;
    mUploadServer = server;
    sendOrGuest(false);
}

void vnMarketplace::getDownloadServer() {
    if (startRequest(kGetDownloadServer)) sendOrGuest(true);
}

// Asset and file become one id in the address: 12 and 34 give "Download/?id=12_34". The bytes
// reach the delegate through marketplaceDidDownloadFile.
void vnMarketplace::downloadFile(const std::string& assetID, const std::string& fileID,
                                 const std::string& server, bool asGuest) {
    mAssetID = assetID;
    mFileID = fileID;
    mDownloadServer = server;
    if (startRequest(kDownloadFile)) sendOrGuest(asGuest);
}

void vnMarketplace::glintGetPhotoList(const std::string& assetID) {
    if (!startRequest(kGlintGetPhotoList)) return;
    mAssetID = assetID;
    sendOrGuest(true);
}

void vnMarketplace::glintGetPhotoScenes(const std::string& assetID, bool asGuest) {
    mAssetID = assetID;
    if (startRequest(kGlintGetPhotoScenes)) sendOrGuest(asGuest);
}

void vnMarketplace::glintCreateAsset(const vn::Reference<akPLST::Dictionary>& metadata) {
    if (!startRequest(kGlintCreateAsset)) return;
    // Only this request's metadata goes out, never an earlier request's.
    mMetadata.clear();
    mMetadataDictionary = metadata;
    sendOrGuest(false);
}

void vnMarketplace::glintPublishAsset(const std::string& assetID, bool toGallery) {
    if (!startRequest(kGlintPublishAsset)) return;
    mAssetID = assetID;
    mPublishToGallery = toGallery;
    sendOrGuest(false);
}

void vnMarketplace::glintDeleteAsset(const std::string& assetID) {
    if (!startRequest(kGlintDeleteAsset)) return;
    mAssetID = assetID;
    sendOrGuest(false);
}

void vnMarketplace::glintUpdateMetadata(const std::string& assetID,
                                        const vn::Reference<akPLST::Dictionary>& metadata) {
    if (!startRequest(kGlintUpdateMetadata)) return;
    mAssetID = assetID;
    mMetadata.clear();
    mMetadataDictionary = metadata;
    sendOrGuest(false);
}

void vnMarketplace::moldraCreateAssetWithMetadata(const vnMarketplaceMoldraMetadata& metadata) {
    if (!startRequest(kMoldraCreateAsset)) return;
    // The ready-made JSON goes out as it is, escaped. The dictionary is dropped so that
    // sendRequest does not append a second metadata parameter.
    mMetadata = metadata.asJSONString();
    mMetadataDictionary = nullptr;
    sendOrGuest(false);
}

void vnMarketplace::moldraDescribeAsset(const std::string& assetID,
                                        const vnMarketplaceMoldraMetadata& metadata) {
    if (!startRequest(kMoldraDescribeAsset)) return;
    mAssetID = assetID;
    mMetadata = metadata.asJSONString();
    mMetadataDictionary = nullptr;
    sendOrGuest(false);
}

void vnMarketplace::moldraDeleteAsset(const std::string& assetID) {
    if (!startRequest(kMoldraDeleteAsset)) return;
    mAssetID = assetID;
    sendOrGuest(false);
}

void vnMarketplace::moldraPublishAsset(const std::string& assetID, bool toGallery) {
    // Publishing and withdrawing are two kinds with their own rows. Withdrawing has its own
    // failure method and no success method, so its success shows only in
    // marketplaceDidFinishRequest.
    if (!startRequest(toGallery ? kMoldraPublishAsset : kMoldraUnpublishAsset)) return;
    mAssetID = assetID;
    sendOrGuest(false);
}

// The file's id comes first here and the asset's second, the reverse of downloadFile. Both are
// plain strings, so the compiler will not notice a swap.
void vnMarketplace::moldraAddFile(const std::string& fileItemID, const std::string& assetID) {
    if (!startRequest(kMoldraAddFile)) return;
    mFileID = fileItemID;
    mAssetID = assetID;
    sendOrGuest(false);
}

void vnMarketplace::moldraAddThumbnail(const std::string& fileItemID, const std::string& assetID,
                                       const std::string& camera) {
    if (!startRequest(kMoldraAddThumbnail)) return;
    mFileID = fileItemID;
    mAssetID = assetID;
    mCamera = camera;
    sendOrGuest(false);
}

void vnMarketplace::moldraGetFileFromAsset(const std::string& assetID) {
    if (!startRequest(kMoldraGetFile)) return;
    mAssetID = assetID;
    sendOrGuest(true);
}

void vnMarketplace::moldraGetThumbnailFromAsset(const std::string& assetID) {
    if (!startRequest(kMoldraGetThumbnail)) return;
    mAssetID = assetID;
    sendOrGuest(true);
}

void vnMarketplace::lumetraUploadEpsFiles(const std::vector<std::string>& paths, const std::string& server) {
    if (!startRequest(kLumetraUploadEpsFiles)) return;
    // Kept after the upload: lumetraCreateProjectWithFiles takes the number of quantities and
    // materials from this list.
    mFilenames = paths;
    mUploadServer = server;
    sendOrGuest(false);
}

void vnMarketplace::lumetraProcessUpload(const std::string& uploadID, const std::string& server) {
    if (!startRequest(kLumetraProcessUpload)) return;
    mUploadID = uploadID;
    // Not the host of this request, which goes to the member site; the server is named in the
    // query, after the check in uploadServer.
    mUploadServer = server;
    sendOrGuest(false);
}

// Comes after lumetraUploadEpsFiles on the same client. The ids should match the files uploaded
// there, since the quantities and materials are counted from that list and not from this one.
void vnMarketplace::lumetraCreateProjectWithFiles(const std::string& fileItemIDs) {
    if (!startRequest(kLumetraCreateProject)) return;
    mFilename = fileItemIDs;
    sendOrGuest(false);
}

// ---- readers

vnMarketplaceReply vnMarketplace::assetsFromResults(const vnMarketplaceReply& reply) {
    return entry(entry(reply, "ASSETS"), "ASSET");
}

int vnMarketplace::totalAssetCountFromResults(const vnMarketplaceReply& reply) {
    // Starts at 0, which is also the answer when the conversion writes nothing.
    int count = 0;
    akPLST::convert(count, vn::Reference<const akPLST::Item>(entry(reply, "TOTAL_RESULT_COUNT")));
    return count;
}

int vnMarketplace::totalPageCountFromResults(const vnMarketplaceReply& reply) {
    int count = 0;
    akPLST::convert(count, vn::Reference<const akPLST::Item>(entry(reply, "TOTAL_PAGE_COUNT")));
    return count;
}

vnMarketplaceReply vnMarketplace::assetFromResults(const vnMarketplaceReply& reply) {
    return entry(reply, "ASSET");
}

vnMarketplaceReply vnMarketplace::categoriesFromResults(const vnMarketplaceReply& reply) {
    return entry(entry(reply, "SUMMARY"), "CATEGORIES");
}

vnMarketplaceReply vnMarketplace::filesFromResults(const vnMarketplaceReply& reply) {
    // The reply is a list, and only its first element is read. Anything that is not a list, or an
    // empty one, gives a null reference.
    auto array = akPLST::asArray(reply);
    if (!array || array->size() == 0) return {};
    return entry(array->get(0), "files");
}

std::string vnMarketplace::uploadServerFromResults(const vnMarketplaceReply& reply) {
    return textOf(entry(reply, "UPLOAD"));
}

std::string vnMarketplace::downloadServerFromResults(const vnMarketplaceReply& reply) {
    return textOf(entry(reply, "DOWNLOAD"));
}

// ---- addresses

std::string vnMarketplace::getSignInURL() const {
    std::string url =
        mScheme + "://" + mDomain + "/TokenAPI/login.cfm?afc=" + esc(mAffiliateCode) + "&display=mobile";
    if (mRelativeCssPath) url += "&relative_css_path=" + esc(*mRelativeCssPath);
    // Asks for the secure session as well, without which parseURLForSessionID refuses the result
    // in secure mode.
    if (mSecure) url += "&secure=1";
    return url;
}

std::string vnMarketplace::getTransferURLForProject(const std::string& projectID) const {
    if (!mSecure) {
        log("Error: Transfer URL requested for non-secure session");
        return {};
    }
    // The id is put into the cart's address as it is, so its form is checked first; another "&" in
    // it would add a parameter there.
    if (!vnMarketplaceIsId(projectID)) {
        log("Error: Transfer URL requested for a project id that is no id: \"" + projectID + "\"");
        return {};
    }
    // The cart's address is one value of the transfer's query, escaped: left
    // bare, its "?" and its PROJECT_NAME would be read as the transfer's own
    // (and servers refuse an address with a second "?").
    const std::string base = mScheme + "://" + mDomain;
    // Built as a complete address of its own and escaped as a whole on the way into stgRU.
    const std::string cart =
        base + "/LumetraIt/Index.cfm/AddToCart?PROJECT_ID=" + projectID + "&PROJECT_NAME=LumetraIntroOrder";
    return base + "/Login/Index.cfm?action=transfer&Session=" + esc(mSessionID) +
           "&SecureSession=" + esc(mSecureSessionID) + "&stgRU=" + esc(cart);
}

std::string vnMarketplace::getThumbnailServer() const { return mScheme + "://" + mDomain + "/Preview/"; }

bool vnMarketplace::parseURLForSessionID(const std::string& url) {
    // Only a page of the member site, reached the configured way, names the session.
    const std::string origin = mScheme + "://" + mDomain;
    // An empty member host would leave only the scheme as a prefix, which nearly every page would
    // match; so it is ruled out first.
    if (mDomain.empty() || url.compare(0, origin.size(), origin) != 0) return false;
    // A matching prefix is not yet the same host: the member host with a further label or a port
    // behind it also begins this way. Only the end, "/" or "?" may follow.
    if (url.size() > origin.size() && url[origin.size()] != '/' && url[origin.size()] != '?') return false;
    const auto question = url.find('?');
    if (question == std::string::npos) return false;
    // Ends at the fragment. Without a "#" the length comes out larger than the string, and substr
    // stops at its end.
    const std::string query = url.substr(question + 1, url.find('#', question) - question - 1);
    std::string session, secure;
    size_t at = 0;
    // Splits at "&". For "a=1&b=2", 7 long, the pairs start at 0 and 4, then at becomes 8 and the
    // loop ends. The min stands in for an "&" after the last pair.
    while (at <= query.size()) {
        const auto amp = std::min(query.find('&', at), query.size());
        const std::string pair = query.substr(at, amp - at);
        const auto equals = pair.find('=');
        // Split at the first "=" only, so a value containing one stays whole: "Session=ab=cd"
        // gives "ab=cd". A pair without "=" is passed over.
        if (equals != std::string::npos) {
            const std::string name = pair.substr(0, equals), value = percentDecoded(pair.substr(equals + 1));
            // The first value that is not empty counts and later repeats are ignored. Names are
            // compared exactly, upper and lower case included.
            if (name == "Session" && session.empty()) session = value;
            if (name == "SecureSession" && secure.empty()) secure = value;
        }
        at = amp + 1;
    }
    if (session.empty()) return false;
    // Sessions are kept and sent back: bytes that cannot be one are refused.
    if (!vnOnlineIsToken(session) || (mSecure && !secure.empty() && !vnOnlineIsToken(secure))) {
        log("the marketplace's sign-in named a session that is not printable text; it was not kept");
        return false;
    }
    mSessionID = session;
    // Without secure mode a SecureSession in the address is neither checked nor kept.
    if (!mSecure) return true;
    if (secure.empty()) return false;
    mSecureSessionID = secure;
    return true;
}

// ---- text

std::string vnMarketplace::masked(std::string text) const {
    // First the sessions held now, wherever they stand in the text, then whatever follows a
    // session name, which also covers a session this client does not hold.
    for (const std::string* secret : {&mSessionID, &mSecureSessionID, &mGuestSessionID}) {
        // An empty string is found at every position and would fill the text with stars.
        if (secret->empty()) continue;
        // A session stands escaped in addresses and may stand plain in a server's message, so both
        // forms are looked for.
        for (const std::string& form : {*secret, esc(*secret)}) {
            // The search resumes behind the three stars just written, so a replacement is not
            // searched again and the loop ends.
            for (auto at = text.find(form); at != std::string::npos; at = text.find(form, at + 3))
                text.replace(at, form.size(), "***");
        }
    }
    // Whatever follows a session name in a query, held or not.
    std::string lower = text;
    // Lowered byte by byte, so both strings have the same length and a position found in lower
    // holds in text.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Matches any letter case, and "SecureSession=" too, since it ends the same way.
    for (auto at = lower.find("session="); at != std::string::npos; at = lower.find("session=", at + 1)) {
        const auto begin = at + 8;
        // The value runs to a delimiter or the end. "]" is among them because the connection
        // failure line closes its message with one.
        auto end = begin;
        while (end < text.size() && std::string("&#\"' \t\r\n]").find(text[end]) == std::string::npos) ++end;
        // Values masked above are left alone. Both strings are changed alike to keep their
        // positions in step: "Session=abc&x" has begin 8 and end 11 and becomes "Session=***&x".
        if (end > begin && text.compare(begin, end - begin, "***") != 0) {
            text.replace(begin, end - begin, "***");
            lower.replace(begin, end - begin, "***");
        }
    }
    return text;
}

// Messages from servers and connections can quote an address with its session, so these lines are
// masked before they reach the platform's log.
void vnMarketplace::log(const std::string& line) const { vnPlatform::Log::problem(masked(line)); }

}  // namespace vnOnline
