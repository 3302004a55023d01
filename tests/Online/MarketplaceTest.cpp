/*
 * Drives a vnMarketplace client against a local test server and checks both ends: what the server
 * received and what the client told its delegate and the log. The MarketplaceClient fixture points
 * the client at the server, records callbacks as lines of text and keeps log lines in memory. A
 * typical test scripts a reply, starts a request, calls settle() to run the loop until the client
 * is idle, and compares takeEvents() with the expected sequence. Recorded requests, events and log
 * lines pile up, so tests clear them between steps.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "Online/OnlineTestServer.h"
#include "Online/vnMarketplace.h"
#include "Online/vnMarketplaceWire.h"
#include "Platform/vnPlatformJSON.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformRunLoop.h"
#include "Platform/vnPlatformSecretStore.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "Resources/PropertyList/akPLST.h"

namespace marketplace_test {
namespace {

using namespace vnOnline;

namespace fs = std::filesystem;

// The session value the client is given. The secure session contains it as well, so one search for
// this text finds a leak of either.
const char* const kSecret = "S3CR3T";

// Every callback as a line: "start", "finish", "name:argument".
struct MarketRecorder : vnMarketplaceDelegate {
    // Callbacks in the order they came. takeEvents() empties the list, so a comparison covers what
    // happened since the last take.
    std::vector<std::string> events;
    // Progress is kept out of events, since the number of calls depends on how the transfer is
    // split up and would upset exact comparisons.
    std::vector<int> uploads, downloads;
    // Optional hook run at each finish; it gets the client, so a test can start the next request
    // from inside the callback.
    std::function<void(vnMarketplace&)> onFinish;

    void add(const std::string& line) { events.push_back(line); }
    void marketplaceDidStartRequest(vnMarketplace&) override { add("start"); }
    // The line is added before the hook runs, so the "start" of a request begun in the hook comes
    // after this "finish".
    void marketplaceDidFinishRequest(vnMarketplace& m) override {
        add("finish");
        if (onFinish) onFinish(m);
    }
    void marketplaceUploadProgress(vnMarketplace&, int percent) override { uploads.push_back(percent); }
    void marketplaceDownloadProgress(vnMarketplace&, int percent) override { downloads.push_back(percent); }

// Builds one failure override from a name: MARKET_FAILED(GetUser) defines
// marketplaceGetUserFailed, which records "GetUserFailed:" and the error code. Because of
// override, a name the delegate does not declare fails to compile.
#define MARKET_FAILED(name)                                                                \
    void marketplace##name##Failed(vnMarketplace&, const vnMarketplaceError& e) override { \
        add(#name "Failed:" + std::to_string(e.code));                                     \
    }
    MARKET_FAILED(GetUser)
    MARKET_FAILED(SignOut)
    MARKET_FAILED(GetAsset)
    MARKET_FAILED(GetAssets)
    MARKET_FAILED(GetMemberAssets)
    MARKET_FAILED(GetCategories)
    MARKET_FAILED(FlagAsset)
    MARKET_FAILED(LikeAsset)
    MARKET_FAILED(UnlikeAsset)
    MARKET_FAILED(GetUploadServer)
    MARKET_FAILED(UploadFile)
    MARKET_FAILED(GetDownloadServer)
    MARKET_FAILED(DownloadFile)
    MARKET_FAILED(GlintGetPhotoList)
    MARKET_FAILED(GlintGetPhotoScenes)
    MARKET_FAILED(GlintCreateAsset)
    MARKET_FAILED(GlintPublishAsset)
    MARKET_FAILED(GlintDeleteAsset)
    MARKET_FAILED(GlintUpdateMetadata)
    MARKET_FAILED(MoldraCreateAsset)
    MARKET_FAILED(MoldraDescribeAsset)
    MARKET_FAILED(MoldraDeleteAsset)
    MARKET_FAILED(MoldraPublishAsset)
    MARKET_FAILED(MoldraUnpublishAsset)
    MARKET_FAILED(MoldraAddFile)
    MARKET_FAILED(MoldraAddThumbnail)
    MARKET_FAILED(MoldraGetFile)
    MARKET_FAILED(MoldraGetThumbnail)
    MARKET_FAILED(LumetraUploadEpsFiles)
    MARKET_FAILED(LumetraProcessUpload)
    MARKET_FAILED(LumetraCreateProject)
#undef MARKET_FAILED

    static std::string has(const vnMarketplaceReply& reply) { return reply ? "reply" : "none"; }
    void marketplaceDidGetUser(vnMarketplace&, const std::string& user) override {
        add("didGetUser:" + user);
    }
    void marketplaceDidSignOut(vnMarketplace&) override { add("didSignOut"); }
    void marketplaceDidGetAsset(vnMarketplace&, const vnMarketplaceReply& r) override {
        add("didGetAsset:" + has(r));
    }
    void marketplaceDidGetAssets(vnMarketplace&, const vnMarketplaceReply& r) override {
        add("didGetAssets:" + has(r));
    }
    void marketplaceDidGetMemberAssets(vnMarketplace&, const vnMarketplaceReply& r) override {
        add("didGetMemberAssets:" + has(r));
    }
    void marketplaceDidGetCategories(vnMarketplace&, const vnMarketplaceReply& r) override {
        add("didGetCategories:" + has(r));
    }
    void marketplaceDidFlagAsset(vnMarketplace&) override { add("didFlagAsset"); }
    void marketplaceDidLikeAsset(vnMarketplace&) override { add("didLikeAsset"); }
    void marketplaceDidUnlikeAsset(vnMarketplace&) override { add("didUnlikeAsset"); }
    // Records the host rather than "reply", so the test also covers uploadServerFromResults(),
    // which digs it out of the answer.
    void marketplaceDidGetUploadServer(vnMarketplace&, const vnMarketplaceReply& r) override {
        add("didGetUploadServer:" + vnMarketplace::uploadServerFromResults(r));
    }
    // The answer is converted to text, so the recorded line shows its value, such as
    // "didUploadFile:900", and not just that there was one.
    void marketplaceDidUploadFile(vnMarketplace&, const vnMarketplaceReply& r) override {
        vnString::CString ids;
        akPLST::convert(ids, vn::Reference<const akPLST::Item>(r));
        add(std::string("didUploadFile:") + ids.c_str());
    }
    void marketplaceDidGetDownloadServer(vnMarketplace&, const vnMarketplaceReply& r) override {
        add("didGetDownloadServer:" + vnMarketplace::downloadServerFromResults(r));
    }
    // Records the length alone, which keeps file contents out of the comparison.
    void marketplaceDidDownloadFile(vnMarketplace&, const std::string& bytes) override {
        add("didDownloadFile:" + std::to_string(bytes.size()));
    }
    void marketplaceGlintDidGetPhotoList(vnMarketplace&, const vnMarketplaceReply& r) override {
        add("glintDidGetPhotoList:" + has(r));
    }
    void marketplaceGlintDidGetPhotoScenes(vnMarketplace&, const vnMarketplaceReply& r) override {
        add("glintDidGetPhotoScenes:" + has(r));
    }
    void marketplaceGlintDidCreateAsset(vnMarketplace&, const vnMarketplaceReply& r) override {
        add("glintDidCreateAsset:" + has(r));
    }
    void marketplaceGlintDidPublishAsset(vnMarketplace&) override { add("glintDidPublishAsset"); }
    void marketplaceGlintDidDeleteAsset(vnMarketplace&) override { add("glintDidDeleteAsset"); }
    void marketplaceGlintDidUpdateMetadata(vnMarketplace&) override { add("glintDidUpdateMetadata"); }
    void marketplaceMoldraDidCreateAsset(vnMarketplace&, const std::string& id) override {
        add("moldraDidCreateAsset:" + id);
    }
    void marketplaceMoldraDidDeleteAsset(vnMarketplace&) override { add("moldraDidDeleteAsset"); }
    void marketplaceMoldraDidPublishAsset(vnMarketplace&) override { add("moldraDidPublishAsset"); }
    void marketplaceMoldraDidAddFile(vnMarketplace&, const vnMarketplaceReply& r) override {
        add("moldraDidAddFile:" + has(r));
    }
    void marketplaceMoldraDidAddThumbnail(vnMarketplace&, const vnMarketplaceReply& r) override {
        add("moldraDidAddThumbnail:" + has(r));
    }
    void marketplaceMoldraDidGetFile(vnMarketplace&, const vnMarketplaceReply& r) override {
        add("moldraDidGetFile:" + has(r));
    }
    void marketplaceMoldraDidGetThumbnail(vnMarketplace&, const vnMarketplaceReply& r) override {
        add("moldraDidGetThumbnail:" + has(r));
    }
    void marketplaceLumetraDidUploadEpsFiles(vnMarketplace&, const std::string& id) override {
        add("lumetraDidUploadEpsFiles:" + id);
    }
    void marketplaceLumetraDidProcessUpload(vnMarketplace&, const std::string& ids) override {
        add("lumetraDidProcessUpload:" + ids);
    }
    void marketplaceLumetraDidCreateProject(vnMarketplace&, const std::string& id) override {
        add("lumetraDidCreateProject:" + id);
    }
};

// Captures log lines while it lives. The log's sink and verbosity are set through static calls, so
// two of these at a time would displace each other.
struct MarketLogLines {
    std::vector<std::string> lines;
    MarketLogLines() {
        vnPlatform::Log::setVerbose(true);
        // The sink holds a pointer to this object, so the object must stay in place until the
        // destructor removes the sink.
        vnPlatform::Log::setSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~MarketLogLines() {
        // Without this the log would go on calling into a destroyed object. The verbosity goes to
        // false, whatever it was before.
        vnPlatform::Log::setSink(nullptr);
        vnPlatform::Log::setVerbose(false);
    }
    // A search for part of a line; it tells neither how many lines match nor where they stand.
    bool contains(const std::string& text) const {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

// A temporary directory of the test's own, deleted with its contents when the test ends.
struct MarketFolder {
    fs::path path;
    MarketFolder() {
        std::string pattern = (fs::temp_directory_path() / "market-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer. If it fails,
        // path stays empty.
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~MarketFolder() {
        // The overload with an error code does not throw on a failed delete, which matters inside
        // a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        // Binary mode keeps the bytes exactly as given. The stream is a temporary that closes at
        // the end of the statement, so the file is complete before its path is returned.
        std::ofstream(path / name, std::ios::binary) << bytes;
        return (path / name).string();
    }
};

// A port on 127.0.0.1 that nothing listens on.
int closedPort() {
    // Lets the system pick a free port, reads its number and closes the socket again without ever
    // listening. A connection attempt is then refused at once, as long as no other process takes
    // the port in the meantime.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0 from the initialiser, which asks the system to choose the port.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    // The chosen number is known only after bind, so it is read back here; it arrives in network
    // byte order and is swapped on return.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The fixture common to the client tests. Member order matters: the loop is built before the
// client that refers to it, and the log is captured before the client exists and until after it is
// gone.
struct MarketplaceClient : ::testing::Test {
    onlinetest::Server server;
    MarketLogLines log;
    vnPlatform::RunLoop loop;
    vnMarketplace market{loop};
    MarketRecorder recorder;
    MarketFolder folder;

    MarketplaceClient() {
        market.setDomain(server.host());
        // Both of the client's hosts lead to the same test server, so one list records whatever
        // goes out.
        market.setPlasticDomain(server.host());
        market.setScheme("http");
        market.setSessionID(kSecret);
        market.setSecureSessionID("SECURE-" + std::string(kSecret));
        market.setDelegate(&recorder);
    }
    // Members are destroyed in reverse order, so the recorder goes before the client. Taking the
    // delegate away first keeps the client from calling a recorder that no longer exists.
    ~MarketplaceClient() override { market.setDelegate(nullptr); }

    // Passes of the loop until the client is idle again; bounded, so a hang fails.
    void settle() {
        for (int pass = 0; pass < 4000 && market.processingRequest(); ++pass) loop.runOnce(0.5);
        EXPECT_FALSE(market.processingRequest());
        // A refusal is reported on a later pass.
        for (int pass = 0; pass < 3; ++pass) loop.runOnce(0.0);
    }
    // Hands over the recorded lines and leaves an empty list, so the next comparison starts
    // afresh.
    std::vector<std::string> takeEvents() { return std::exchange(recorder.events, {}); }
};

// Runs the request kinds in turn and compares method, path, query and headers as the server saw
// them, then the callbacks. The order of query parameters is part of the comparison, so reordering
// them in the client fails here.
TEST_F(MarketplaceClient, EveryKindSendsItsWireFormat) {
    // The host also travels as a query value in kind 30, where it has to appear percent-encoded,
    // so both forms are kept.
    const std::string host = server.host(), esHost = vnMarketplaceURLEncodeJSON(host);
    const std::string eps0 = folder.write("LayoutPlans-0.eps", "%!PS sheet 0\n");
    const std::string eps1 = folder.write("LayoutPlans-1.eps", "%!PS sheet 1\n");
    const std::string eps2 = folder.write("LayoutPlans-2.eps", "%!PS sheet 2\n");
    vn::Reference<akPLST::Dictionary> glintMeta(new akPLST::Dictionary);
    glintMeta->set("title", vn::Reference<akPLST::Item>(new akPLST::String("T")));
    // Written out by hand instead of computed, so the encoder is checked against a fixed text: {
    // is %7B, the quote %22, the colon %3A and } is %7D.
    const std::string glintJSON = "%7B%22title%22%3A%22T%22%7D";
    vnMarketplaceMoldraMetadata moldraMeta;
    moldraMeta.setTitle("Stool");
    // Here the client's own JSON and encoder make the expected text, so these rows check where the
    // metadata goes, not how it is encoded.
    const std::string moldraJSON = vnMarketplaceURLEncodeJSON(moldraMeta.asJSONString());

    // One request and its expected trace. kind is the number request() reports, and guest means a
    // separate session fetch comes first. An empty success stands for a kind that ends without a
    // success callback, as 21 and 24 do.
    struct Case {
        unsigned kind;
        std::function<void(vnMarketplace&)> start;
        std::string method, path, query;
        std::string session;  // the X-Session header; "-" none
        bool guest;
        std::string success;
    };
    // Requests made for the member carry S, guest ones carry G, which the test server hands out.
    const std::string S = kSecret, G = onlinetest::Server::kGuestSession;
    // Kind 3 stands here twice, because its flag chooses between the member's session and a guest
    // one. The Glint rows carry the session in the query and no header, hence "-"; kind 11 carries
    // it in both places.
    const Case cases[] = {
        {1, [](vnMarketplace& m) { m.getUser(); }, "GET", "/API/v1/Member", "", S, false,
         "didGetUser:Ada Lovelace"},
        {2, [](vnMarketplace& m) { m.signOut(); }, "DELETE", "/API/v1/Session", "", S, false, "didSignOut"},
        {3, [](vnMarketplace& m) { m.getAsset("42", false); }, "GET", "/API/v1/Asset/42", "", S, false,
         "didGetAsset:reply"},
        {3, [](vnMarketplace& m) { m.getAsset("42", true); }, "GET", "/API/v1/Asset/42", "", G, true,
         "didGetAsset:reply"},
        {4,
         [](vnMarketplace& m) {
             // The value holds a space and an ampersand on purpose: they must go out as %20 and
             // %26, as a bare & would start a new parameter. The pairs keep the order given.
             m.getAssets({{"q", "red box&x"}, {"page", "2"}});
         },
         "GET", "/API/v1/Search", "q=red%20box%26x&page=2", G, true, "didGetAssets:reply"},
        {5,
         [](vnMarketplace& m) {
             m.getMemberAssets({{"sort", "new"}});
         },
         "GET", "/API/v1/Member/Assets", "sort=new", S, false, "didGetMemberAssets:reply"},
        {6, [](vnMarketplace& m) { m.getCategories("7"); }, "GET", "/API/v1/Search", "media_type_id=7", G,
         true, "didGetCategories:reply"},
        {7, [](vnMarketplace& m) { m.flagAsset(); }, "PUT", "/API/v1/Asset/42", "flag=true", S, false,
         "didFlagAsset"},
        {8, [](vnMarketplace& m) { m.likeAsset(); }, "PUT", "/API/v1/Asset/42", "favorite=true", S, false,
         "didLikeAsset"},
        {9, [](vnMarketplace& m) { m.unlikeAsset(); }, "PUT", "/API/v1/Asset/42", "favorite=false", S, false,
         "didUnlikeAsset"},
        {10, [](vnMarketplace& m) { m.getUploadServer(); }, "GET", "/API/v1/Server/upload", "", S, false,
         "didGetUploadServer:" + host},
        {11, [host](vnMarketplace& m) { m.uploadData("abc", host); }, "POST", "/v1/Upload", "session=" + S, S,
         false, "didUploadFile:900"},
        {12, [](vnMarketplace& m) { m.getDownloadServer(); }, "GET", "/API/v1/Server/download", "", G, true,
         "didGetDownloadServer:" + host},
        {13, [host](vnMarketplace& m) { m.downloadFile("42", "7", host, false); }, "GET", "/Download/",
         "id=42_7", S, false, "didDownloadFile:4"},
        {14, [](vnMarketplace& m) { m.glintGetPhotoList("42"); }, "GET", "/Glint/v1/GetGlintPhotoList",
         "afc=KPT4VN&session=" + G + "&assetId=42", "-", true, "glintDidGetPhotoList:reply"},
        {15, [](vnMarketplace& m) { m.glintGetPhotoScenes("42", false); }, "GET",
         "/Glint/v1/GetPhotoScenesForAsset", "afc=KPT4VN&session=" + S + "&assetId=42", "-", false,
         "glintDidGetPhotoScenes:reply"},
        {16, [glintMeta](vnMarketplace& m) { m.glintCreateAsset(glintMeta); }, "POST",
         "/Glint/v1/CreateAsset", "afc=KPT4VN&type=mobile&session=" + S + "&metadata=" + glintJSON, "-",
         false, "glintDidCreateAsset:reply"},
        {17, [](vnMarketplace& m) { m.glintPublishAsset("42", true); }, "GET", "/Glint/v1/PublishAsset",
         "afc=KPT4VN&session=" + S + "&assetId=42&gallery=true", "-", false, "glintDidPublishAsset"},
        {18, [](vnMarketplace& m) { m.glintDeleteAsset("42"); }, "GET", "/Glint/v1/DeleteAsset",
         "assetId=42&session=" + S + "&afc=KPT4VN", "-", false, "glintDidDeleteAsset"},
        {19, [glintMeta](vnMarketplace& m) { m.glintUpdateMetadata("42", glintMeta); }, "POST",
         "/Glint/v1/UpdateAssetMetadata", "assetId=42&session=" + S + "&afc=KPT4VN&metadata=" + glintJSON,
         "-", false, "glintDidUpdateMetadata"},
        {20, [moldraMeta](vnMarketplace& m) { m.moldraCreateAssetWithMetadata(moldraMeta); }, "GET",
         "/Moldra/v1/CreateAsset", "type=mobile&session=" + S + "&afc=KPT4VN&metadata=" + moldraJSON, S,
         false, "moldraDidCreateAsset:77"},
        {21, [moldraMeta](vnMarketplace& m) { m.moldraDescribeAsset("42", moldraMeta); }, "GET",
         "/Moldra/v1/UpdateAssetMetadata", "assetId=42&session=" + S + "&afc=KPT4VN&metadata=" + moldraJSON,
         S, false, ""},
        {22, [](vnMarketplace& m) { m.moldraDeleteAsset("42"); }, "GET", "/Moldra/v1/DeleteAsset",
         "assetId=42&session=" + S + "&afc=KPT4VN", S, false, "moldraDidDeleteAsset"},
        {23, [](vnMarketplace& m) { m.moldraPublishAsset("42", true); }, "GET", "/Moldra/v1/PublishAsset",
         "assetId=42&gallery=true&publish=true&session=" + S + "&afc=KPT4VN", S, false,
         "moldraDidPublishAsset"},
        {24, [](vnMarketplace& m) { m.moldraPublishAsset("42", false); }, "GET", "/Moldra/v1/PublishAsset",
         "assetId=42&gallery=false&publish=false&session=" + S + "&afc=KPT4VN", S, false, ""},
        {25, [](vnMarketplace& m) { m.moldraAddFile("9", "42"); }, "GET", "/Moldra/v1/AddMoldraFile",
         "assetId=42&fileItemId=9&session=" + S + "&afc=KPT4VN&ModelToCentimeters=-1", S, false,
         "moldraDidAddFile:reply"},
        {26, [](vnMarketplace& m) { m.moldraAddThumbnail("9", "42", "cam 1"); }, "GET",
         "/Moldra/v1/AddAssetThumbnail",
         "assetId=42&fileItemId=9&thumbnailData=cam%201&session=" + S + "&afc=KPT4VN&ModelToCentimeters=-1",
         S, false, "moldraDidAddThumbnail:reply"},
        {27, [](vnMarketplace& m) { m.moldraGetFileFromAsset("42"); }, "GET", "/Moldra/v1/GetMoldraFile",
         "assetId=42&session=" + G + "&afc=KPT4VN", G, true, "moldraDidGetFile:reply"},
        {28, [](vnMarketplace& m) { m.moldraGetThumbnailFromAsset("42"); }, "GET",
         "/Moldra/v1/GetAssetThumbnail", "assetId=42&session=" + G + "&afc=KPT4VN", G, true,
         "moldraDidGetThumbnail:reply"},
        {29,
         [&](vnMarketplace& m) {
             // Three files go out in a single request, and one upload id, U2, comes back for them
             // together.
             m.lumetraUploadEpsFiles({eps0, eps1, eps2}, host);
         },
         "POST", "/Upload/index.php", "", S, false, "lumetraDidUploadEpsFiles:U2"},
        {30, [host](vnMarketplace& m) { m.lumetraProcessUpload("U2", host); }, "GET", "/TokenAPI/index.cfm",
         "package=FileSystemR2&op=Upload&afc=KPT4VN&session=" + S +
             "&format=json&notification=''&tag=''&filesystemid=0&uploadid=U2&uploadserver=" + esHost,
         S, false, "lumetraDidProcessUpload:101,102,103"},
        {31, [](vnMarketplace& m) { m.lumetraCreateProjectWithFiles("101,102,103"); }, "GET",
         "/TokenAPI/index.cfm",
         "package=LumetraIt&op=CreateProject&project_type=2D&description=Lumetra%20Intro%20Plans&format=json"
         "&istfileitemids=101%2C102%2C103&name=LumetraIntro-STAMP&istquantities=1%2C1%2C1"
         "&istmaterialids=220%2C220%2C220&session=" +
             S + "&afc=KPT4VN",
         S, false, "lumetraDidCreateProject:5150"},
    };
    // The id is a JSON number here, yet the delegate must receive it as the text "77".
    server.script("GET", "/Moldra/v1/CreateAsset", {200, R"({"ASSETID":77})"});
    // The project name ends in the current date and time, so that part is replaced by a fixed word
    // before the query is compared.
    const std::regex stamp("LumetraIntro-\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d");
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " " + c.path);
        // Set again for each case, because the sign-out of kind 2 empties the session and the
        // later rows expect it.
        market.setSessionID(S);
        server.clearRecorded();
        c.start(market);
        // Read before the loop has run: the kind is already the one asked for, even where a guest
        // session must be fetched first.
        EXPECT_EQ(market.request(), c.kind);
        settle();
        // The expected trace is a start, the success line if the kind has one, and a finish. A
        // guest row has the same single pair although it makes two connections.
        std::vector<std::string> expected{"start"};
        if (!c.success.empty()) expected.push_back(c.success);
        expected.push_back("finish");
        EXPECT_EQ(takeEvents(), expected);

        const auto seen = server.recorded();
        // ASSERT, because the entries are indexed below. A guest row shows the session fetch first
        // and the request itself last.
        ASSERT_EQ(seen.size(), c.guest ? 2u : 1u);
        if (c.guest) {
            EXPECT_EQ(seen[0].method, "GET");
            EXPECT_EQ(seen[0].path, "/API/v1/Session");
            EXPECT_EQ(seen[0].header("X-AFC"), "KPT4VN");
            EXPECT_EQ(seen[0].header("X-Session"), "") << "the guest fetch carries the affiliate code only";
        }
        const onlinetest::Recorded& r = seen.back();
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.path, c.path);
        // The stamp pattern matches only the name in kind 31; other queries pass through
        // unchanged.
        EXPECT_EQ(std::regex_replace(r.query, stamp, "LumetraIntro-STAMP"), c.query);
        EXPECT_EQ(r.header("X-AFC"), "KPT4VN");
        // header() gives an empty string for a header that was not sent, so "-" in the table is
        // compared as empty.
        EXPECT_EQ(r.header("X-Session"), c.session == "-" ? "" : c.session);
        EXPECT_EQ(r.header("Cookie"), "") << "no staging cookie off the staging site";
        // The two uploads are multipart with a fixed boundary, so the header can be compared
        // whole.
        if (c.kind == 11 || c.kind == 29) {
            EXPECT_EQ(r.header("Content-Type"), "multipart/form-data; boundary=0xKhTmLbOuNdArY");
        }
    }
    // The upload parts as the upload server read them: the full path as the
    // name, the last path component as the file name.
    server.clearRecorded();
    market.lumetraUploadEpsFiles({eps0, eps1, eps2}, host);
    settle();
    // at() throws if nothing was recorded, which fails the test where plain indexing would read
    // past the end.
    const auto parts = server.recorded().at(0).parts;
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1].name, eps1);
    EXPECT_EQ(parts[1].filename, "LayoutPlans-1.eps");
    EXPECT_EQ(parts[1].content, "%!PS sheet 1\n");
    // Kind 1 had set the member to Ada Lovelace and kind 2 signed out; none of the later kinds may
    // bring the name back.
    EXPECT_EQ(market.user(), "") << "a sign-out forgets the member";
}

TEST_F(MarketplaceClient, TheStagingSiteGetsTheChallengeCookieWhereTheKindCarriesIt) {
    // Staging alone is not enough for the cookie: the upload server request carries it, the member
    // request does not. The first row also shows the challenge used when none has been set.
    market.setStaging(true);
    struct Case {
        std::function<void()> start;
        std::string cookie;
    };
    const Case cases[] = {
        {[&] { market.getUploadServer(); }, "SITECHALLENGE=q4m8zkr2"},
        {[&] { market.getUser(); }, ""},
    };
    for (const Case& c : cases) {
        server.clearRecorded();
        c.start();
        settle();
        EXPECT_EQ(server.recorded().at(0).header("Cookie"), c.cookie);
    }
    // A challenge set by hand replaces the built-in one from the next request on.
    market.setStagingChallenge("other");
    server.clearRecorded();
    market.getUploadServer();
    settle();
    EXPECT_EQ(server.recorded().at(0).header("Cookie"), "SITECHALLENGE=other");
}

TEST_F(MarketplaceClient, FailuresReportTheirCodeThenFinish) {
    // The HTTP status and the delegate's code are separate numbers. 400, 401, 404 and 500 map to
    // 3, 1, 4 and 5, and other statuses to 0, among them a 201. Code 2 is kept for connections and
    // answers that fail without a usable reply.
    struct Case {
        int status, code;
        std::string logLine;
    };
    const Case cases[] = {
        {400, 3, "### HTTP Error: 400 - Error with method usage: HOST answered HTTP 400"},
        {401, 1, "### HTTP Error: 401 - User authorization error: HOST answered HTTP 401"},
        {404, 4, "### HTTP Error: 404 - Page not found: HOST answered HTTP 404"},
        {500, 5,
         "### HTTP Error: 500 - System error (contact Marketplace support for these issues): HOST answered "
         "HTTP 500: down\\x0afor now"},
        {418, 0, "### HTTP Error: 418 - HTTP error: HOST answered HTTP 418"},
        // The marketplace answers with 200: another success is none.
        {201, 0, "### HTTP Error: 201 - HTTP error: HOST answered HTTP 201"},
        // Issue 191: a redirect is told as one, never followed.
        {302, 0,
         "### HTTP Error: 302 - HTTP error: HOST answered HTTP 302, a redirect, which is not followed"},
    };
    for (const Case& c : cases) {
        // Just the 500 reply carries an error text. Its line break must show up in the log as the
        // characters \x0a, so that a reply cannot spread over several log lines.
        server.script("GET", "/API/v1/Member",
                      {c.status, c.status == 500 ? R"({"error": "down\nfor now"})" : "{}"}, 1);
        log.lines.clear();
        market.getUser();
        settle();
        EXPECT_EQ(takeEvents(),
                  (std::vector<std::string>{"start", "GetUserFailed:" + std::to_string(c.code), "finish"}));
        std::string line = c.logLine;
        // The server's port is known only at run time, so HOST in the table is replaced with the
        // real address here.
        line.replace(line.find("HOST"), 4, server.host());
        // Compares the whole list, so a failure must write exactly one line, with nothing before
        // or after it.
        EXPECT_EQ(log.lines, std::vector<std::string>{line});
    }
    // No HTTP answer at all.
    market.setDomain("127.0.0.1:" + std::to_string(closedPort()));
    log.lines.clear();
    market.getUser();
    settle();
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"start", "GetUserFailed:2", "finish"}));
    ASSERT_EQ(log.lines.size(), 1u);
    // rfind with position 0 tests for a prefix. The rest of the line is the connection's own error
    // text, which is left uncompared.
    EXPECT_EQ(log.lines[0].rfind("### [vnMarketplace connection:didFailWithError:", 0), 0u) << log.lines[0];
    // A reply cut off after its head is a failed connection too.
    market.setDomain(server.host());
    server.script("GET", "/API/v1/Server/upload",
                  onlinetest::Reply(200, std::string(4000, 'x'), "text/plain").brokenOff(), 1);
    // The status 200 had already arrived, so this shows that a good head does not count as success
    // while the body is incomplete.
    market.getUploadServer();
    settle();
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"start", "GetUploadServerFailed:2", "finish"}));
}

// Issue 160: a reply nested past the bound fails its request as a lost
// connection does and leaves the client as it was; one at the bound reads.
TEST_F(MarketplaceClient, AReplyNestedPastTheBoundFailsItsRequest) {
    // Builds an answer with the given number of arrays inside its object. The object is a level of
    // its own, so n arrays make a depth of n + 1.
    const auto member = [](int arrays) {
        return R"({"MEMBERNAME":"Bea","MEMBERID":"7","X":)" + std::string(size_t(arrays), '[') +
               std::string(size_t(arrays), ']') + "}";
    };
    const std::string deepLine = "### the marketplace's request API/v1/Member failed: the answer from " +
                                 server.host() + " is nested deeper than " +
                                 std::to_string(vnPlatform::kMostJSONDepth) + " levels";
    // Signs a member in first, so the failing cases have a name and an id that must survive them.
    market.getUser();
    settle();
    ASSERT_EQ(market.user(), "Ada Lovelace");
    const std::string userID = market.userID();
    struct Case {
        int arrays;  // inside the answer's object
        std::vector<std::string> events;
        std::string user;
    };
    // kMostJSONDepth arrays plus the object are one level too many, and one array fewer sits
    // exactly on the bound. 30,000 is a depth that a recursive reader without a bound might not
    // survive. The accepted row comes last because it replaces the member.
    const Case cases[] = {
        {vnPlatform::kMostJSONDepth, {"start", "GetUserFailed:2", "finish"}, "Ada Lovelace"},
        {30'000, {"start", "GetUserFailed:2", "finish"}, "Ada Lovelace"},
        {vnPlatform::kMostJSONDepth - 1, {"start", "didGetUser:Bea", "finish"}, "Bea"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arrays);
        takeEvents();
        log.lines.clear();
        server.script("GET", "/API/v1/Member", {200, member(c.arrays)}, 1);
        market.getUser();
        settle();
        EXPECT_EQ(takeEvents(), c.events);
        EXPECT_EQ(market.user(), c.user);
        // The log must name the depth for the two failures and stay silent about it for the answer
        // that reads.
        EXPECT_EQ(log.contains(deepLine), c.user != "Bea");
        EXPECT_EQ(market.sessionID(), kSecret);
    }
    // Set by the accepted row, which shows that the failures before it left the client able to
    // read an answer.
    EXPECT_EQ(market.userID(), "7");
    // A guest session answer too deep to read: the waiting request fails.
    server.script("GET", "/API/v1/Session", {200, std::string(100'000, '[') + std::string(100'000, ']')}, 1);
    // getCategories needs a guest session, so the deep answer hits the fetch before the request
    // itself is sent.
    market.getCategories("3");
    settle();
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"start", "GetCategoriesFailed:2", "finish"}));
    // The guest state is back to idle: no session kept, no fetch pending, nothing in progress.
    EXPECT_EQ(market.guestSessionID(), "");
    EXPECT_FALSE(market.gettingGuestSession());
    EXPECT_FALSE(market.processingRequest());
}

// An answer that is not the shape its request expects fails the request,
// told in the log, and changes nothing the client holds.
TEST_F(MarketplaceClient, AnAnswerNotOfTheShapeItsRequestExpectsFailsSayingSo) {
    // A known member to start from, so the rejected answers can be seen to leave it alone.
    market.getUser();
    settle();
    ASSERT_EQ(market.user(), "Ada Lovelace");
    takeEvents();
    const std::string said =
        "### the marketplace's request API/v1/Member failed: the answer from " + server.host() + " is ";
    const std::string notAsked = "not what was asked for: ";
    // Rows with an empty reason are accepted answers. The first body holds a zero byte, so it is
    // built with an explicit length; from a plain literal the string would end there. Among
    // numbers, 42.5 and 1e300 are refused as names while the whole number 1815 is taken as text. A
    // name made of control characters alone is refused, but one that merely contains some is kept
    // with them escaped.
    const struct {
        std::string body;
        std::string event;
        std::string reason;  // after said
    } cases[] = {
        {std::string("\x9c\xff\x00\x13\x37", 5), "GetUserFailed:2", "no JSON"},
        {R"("Ada Lovelace")", "GetUserFailed:2", notAsked + "not a JSON object"},
        {R"([{"MEMBERNAME": "Ada"}])", "GetUserFailed:2", notAsked + "not a JSON object"},
        {R"({"MEMBERNAME": ["Ada"], "MEMBERID": {"a": 1}})", "GetUserFailed:2",
         notAsked + "not name at MEMBERNAME"},
        {R"({"MEMBERNAME": 1e300, "MEMBERID": 1e300})", "GetUserFailed:2",
         notAsked + "not name at MEMBERNAME"},
        {R"({"MEMBERNAME": 42.5})", "GetUserFailed:2", notAsked + "not name at MEMBERNAME"},
        {R"({"MEMBERNAME": ""})", "GetUserFailed:2", notAsked + "not name at MEMBERNAME"},
        {R"({"MEMBERNAME": "\u001b\u0007\r\u0085"})", "GetUserFailed:2", notAsked + "not name at MEMBERNAME"},
        {R"({"MEMBERID": 7})", "GetUserFailed:2", notAsked + "no name at MEMBERNAME"},
        // Issue 191: a name is cleaned as all service text is, its control characters shown escaped.
        {R"({"MEMBERNAME": "Ada\u001b[31m Byron\nlumetra: x"})",
         "didGetUser:Ada\\x1b[31m Byron\\x0alumetra: x", ""},
        // The server writes a name of digits as a number.
        {R"({"MEMBERNAME": 1815})", "didGetUser:1815", ""},
    };
    for (const auto& c : cases) {
        log.lines.clear();
        // Copied before each request, since an accepted row changes the member and the next row
        // must be compared with that one.
        const std::string user = market.user(), id = market.userID();
        server.script("GET", "/API/v1/Member", {200, c.body}, 1);
        market.getUser();
        settle();
        EXPECT_EQ(takeEvents(), (std::vector<std::string>{"start", c.event, "finish"})) << c.body;
        // For an accepted row the reason is empty, so this checks that no failure of the member
        // request was logged at all.
        EXPECT_EQ(log.contains(said + c.reason), c.event == "GetUserFailed:2") << c.body;
        if (c.event == "GetUserFailed:2") {
            EXPECT_EQ(market.user(), user) << c.body;
            EXPECT_EQ(market.userID(), id) << c.body;
        }
    }
    // A guest session that cannot be one fails the request waiting for it.
    server.script("GET", "/API/v1/Session", {200, R"({"SESSION": "G \r\n1"})"}, 1);
    // The scripted session holds a space and a line break. It would go out in the X-Session
    // header, where a line break ends the header, so it must be refused before use.
    market.getCategories("3");
    settle();
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"start", "GetCategoriesFailed:2", "finish"}));
    EXPECT_EQ(market.guestSessionID(), "");
    // The part of the log line common to the rejected answers below; what differs is the request's
    // path before it and the reason after it.
    const std::string from = "the answer from " + server.host() + " is not what was asked for: ";
    EXPECT_TRUE(log.contains("### the marketplace's request API/v1/Session failed: " + from +
                             "no SESSION that can be a session"));
    // A project answer without its id, a plan upload's without its UploadID,
    // an upload server's without its host.
    server.script("GET", "/TokenAPI/index.cfm",
                  {200, R"({"LUMETRAIT_CREATEPROJECT_REPLY": {"PROJECT": {}}})"}, 1);
    // PROJECT is present but empty, so the log must give the full path down to the missing key.
    market.lumetraCreateProjectWithFiles("1,2");
    settle();
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"start", "LumetraCreateProjectFailed:2", "finish"}));
    EXPECT_TRUE(log.contains("### the marketplace's request TokenAPI/index.cfm failed: " + from +
                             "no id at LUMETRAIT_CREATEPROJECT_REPLY.PROJECT.PROJECT_ID"));
    server.script("POST", "/Upload/index.php", {200, "Status=OK\nUpload=U1\n", "text/plain"}, 1);
    // The reply has a line "Upload=U1", which resembles the marker but is not "UploadID=".
    market.lumetraUploadEpsFiles({folder.write("a.eps", "%!PS\n")}, server.host());
    settle();
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"start", "LumetraUploadEpsFilesFailed:2", "finish"}));
    EXPECT_TRUE(
        log.contains("### the marketplace's request Upload/index.php failed: " + from + "no UploadID"));
    server.script("GET", "/API/v1/Server/upload", {200, R"({"DOWNLOAD": "files.example"})"}, 1);
    // The scripted reply names a DOWNLOAD host; that must not pass for the UPLOAD one.
    market.getUploadServer();
    settle();
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"start", "GetUploadServerFailed:2", "finish"}));
    EXPECT_TRUE(log.contains("### the marketplace's request API/v1/Server/upload failed: " + from +
                             "no text at UPLOAD"));
    // A request that only says "done" takes any answer of 200, an empty one too.
    server.script("PUT", "/API/v1/Asset/5", {200, ""}, 1);
    // likeAsset takes no id and works on the asset last asked for, so this request comes first and
    // makes it asset 5.
    market.getAsset("5", false);
    settle();
    // Drops the lines of getAsset, so the comparison below sees the like request alone.
    takeEvents();
    market.likeAsset();
    settle();
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"start", "didLikeAsset", "finish"}));
}

TEST_F(MarketplaceClient, ARequestWhileBusyIsDroppedWithoutAWord) {
    // The delay holds the first request open, so the three calls after it meet a busy client.
    server.script("GET", "/API/v1/Member", onlinetest::Reply(200, R"({"MEMBERNAME":"Ada"})").delayed(100), 1);
    market.getUser();
    market.getUploadServer();
    market.downloadFile("5", "6", "files.example", false);
    market.glintGetPhotoScenes("8", false);
    // Still the first kind: a refused call must not take over the request in progress.
    EXPECT_EQ(market.request(), unsigned(vnMarketplace::kGetUser));
    settle();
    // One start and one finish for four calls; the three refused ones report neither a start nor a
    // failure.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"start", "didGetUser:Ada", "finish"}));
    ASSERT_EQ(server.recorded().size(), 1u);
    // These two keep what they were given even when refused.
    EXPECT_EQ(market.fileID(), "6");
    EXPECT_EQ(market.downloadServer(), "files.example");
    // The value comes from the refused glintGetPhotoScenes call, the last one to name an asset.
    EXPECT_EQ(market.assetID(), "8");
}

TEST_F(MarketplaceClient, AGuestRequestIsOneStartAndOneFinishOverTwoConnections) {
    // No search parameters at all are allowed; the request still goes out, after its guest
    // session.
    market.getAssets({});
    settle();
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"start", "didGetAssets:reply", "finish"}));
    // The session fetch and the search. The delegate saw a single start and finish for the pair.
    EXPECT_EQ(server.recorded().size(), 2u);
    EXPECT_EQ(market.guestSessionID(), onlinetest::Server::kGuestSession);

    // A failed guest fetch is the failure of the request waiting for it.
    server.clearRecorded();
    // The fetch is refused this time, so the categories request has no session to go out with.
    server.script("GET", "/API/v1/Session", {500, "{}"}, 1);
    log.lines.clear();
    market.getCategories("3");
    settle();
    // The failure carries the name of the request that was waiting, GetCategories, and the code of
    // the fetch, 5 for HTTP 500.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"start", "GetCategoriesFailed:5", "finish"}));
    // One connection, the fetch; the waiting request was not sent.
    EXPECT_EQ(server.recorded().size(), 1u);
    // The guest session held from the first half is gone as well, so a failed fetch does not leave
    // an old one in use.
    EXPECT_EQ(market.guestSessionID(), "");
    EXPECT_FALSE(market.gettingGuestSession());
    EXPECT_TRUE(log.contains("### HTTP Error occurred while trying to get guest session ID"));
}

TEST_F(MarketplaceClient, TheNextRequestStartedInsideTheFinishRuns) {
    int finishes = 0;
    recorder.onFinish = [&](vnMarketplace& m) {
        EXPECT_FALSE(m.processingRequest()) << "the finish comes with the client idle";
        // The hook starts another request after the first finish only; without the count each
        // finish would start one more and the client would not come to rest.
        if (++finishes == 1) m.getUploadServer();
    };
    market.getUser();
    settle();
    settle();
    // The full second sequence follows the first finish, so the request made inside the callback
    // was neither refused as busy nor lost.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"start", "didGetUser:Ada Lovelace", "finish", "start",
                                                      "didGetUploadServer:" + server.host(), "finish"}));
}

TEST_F(MarketplaceClient, CancellingEndsTheRequestWithAFinishAndNoFailure) {
    server.script("GET", "/API/v1/Member", onlinetest::Reply(200, "{}").delayed(200), 1);
    market.getUser();
    // One pass lets the request get under way while its answer is still being held back.
    loop.runOnce(0.05);
    market.cancelRequest();
    // Checked with no further pass of the loop: the client is idle as soon as cancelRequest()
    // returns.
    EXPECT_FALSE(market.processingRequest());
    // Runs the loop well beyond the server's delay, so a late answer still connected to the client
    // would show up as an extra event.
    for (int pass = 0; pass < 10; ++pass) loop.runOnce(0.05);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"start", "finish"}));
}

TEST_F(MarketplaceClient, UploadProgressReachesAHundredAndDownloadProgressNeedsALength) {
    // 3 << 20 is 3,145,728 bytes, large enough that the upload should not go out in one piece.
    const std::string big = folder.write("LayoutPlans.eps", std::string(3 << 20, 'e'));
    market.lumetraUploadEpsFiles({big}, server.host());
    settle();
    ASSERT_FALSE(recorder.uploads.empty());
    EXPECT_EQ(recorder.uploads.back(), 100);
    // is_sorted accepts equal neighbours: a percentage may be reported twice but must not go down.
    EXPECT_TRUE(std::is_sorted(recorder.uploads.begin(), recorder.uploads.end()));

    const std::string reply = R"({"MEMBERNAME":")" + std::string(200000, 'a') + R"("})";
    struct Case {
        bool chunked;
        bool progress;
    };
    // The same body is sent twice, first with its length announced and then chunked. A chunked
    // reply has no Content-Length, so there is no total to take a percentage of.
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        // Emptied for each case, or the chunked one would still see the numbers of the first.
        recorder.downloads.clear();
        server.script("GET", "/API/v1/Member", onlinetest::Reply(200, reply).chunked(c.chunked), 1);
        market.getUser();
        settle();
        if (c.progress) {
            ASSERT_FALSE(recorder.downloads.empty());
            EXPECT_EQ(recorder.downloads.back(), 100);
            EXPECT_TRUE(std::is_sorted(recorder.downloads.begin(), recorder.downloads.end()));
        } else {
            EXPECT_TRUE(recorder.downloads.empty()) << "no Content-Length, no percentage";
        }
    }
}

TEST_F(MarketplaceClient, TheUploadIdIsTheTextAfterItsMarker) {
    const std::string eps = folder.write("LayoutPlans.eps", "%!PS\n");
    // The reply is plain text with one key=value pair to a line. The id runs from the marker to
    // the end of its line or of the text, so "UploadID=U9" without a line break gives U9. An empty
    // id and one with an escape character are refused like a missing marker.
    struct Case {
        std::string reply;
        std::string event;
    };
    // An answer that names no upload is a broken answer.
    const Case cases[] = {
        {"Status=OK\nUploadID=U77\nMore=1\n", "lumetraDidUploadEpsFiles:U77"},
        {"UploadID=U9", "lumetraDidUploadEpsFiles:U9"},
        {"Status=OK\n", "LumetraUploadEpsFilesFailed:2"},
        {"Status=OK\nUploadID=", "LumetraUploadEpsFilesFailed:2"},
        {"UploadID=\x1b[2J\n", "LumetraUploadEpsFilesFailed:2"},
    };
    for (const Case& c : cases) {
        server.script("POST", "/Upload/index.php", {200, c.reply, "text/plain"}, 1);
        market.lumetraUploadEpsFiles({eps}, server.host());
        settle();
        EXPECT_EQ(takeEvents(), (std::vector<std::string>{"start", c.event, "finish"})) << c.reply;
    }
}

TEST_F(MarketplaceClient, HostsAndIdsFromRepliesAreCheckedBeforeAnythingIsSent) {
    const std::string eps = folder.write("LayoutPlans.eps", "%!PS\n");
    struct Case {
        std::function<void()> start;
        std::string failure;
    };
    // The values hold characters with a meaning of their own in an address: / and @ in a host, &
    // in a list of ids, .. in an asset id. The last row names a file that does not exist. The five
    // calls fail with code 0, and the start and finish are still reported around the failure.
    const Case cases[] = {
        {[&] { market.lumetraUploadEpsFiles({eps}, "evil.example/x@y"); }, "LumetraUploadEpsFilesFailed:0"},
        {[&] { market.lumetraProcessUpload("U1", "evil.example/x@y"); }, "LumetraProcessUploadFailed:0"},
        {[&] { market.lumetraCreateProjectWithFiles("1,2&x=3"); }, "LumetraCreateProjectFailed:0"},
        {[&] { market.getAsset("../Member", false); }, "GetAssetFailed:0"},
        {[&] { market.lumetraUploadEpsFiles({(folder.path / "missing.eps").string()}, server.host()); },
         "LumetraUploadEpsFilesFailed:0"},
    };
    for (const Case& c : cases) {
        c.start();
        settle();
        EXPECT_EQ(takeEvents(), (std::vector<std::string>{"start", c.failure, "finish"}));
    }
    // No connection was made for any of them, so the checks come before sending and not after an
    // error from the server.
    EXPECT_TRUE(server.recorded().empty());
}

TEST_F(MarketplaceClient, RepliesReadAsUTF8FirstAndLatin1Otherwise) {
    // In the first row \xe9 stands alone, which is not valid UTF-8 although the header claims it,
    // so it is read as Latin-1 and reported as a proper UTF-8 é. The second row is valid UTF-8 and
    // must not be converted a second time.
    struct Case {
        std::string body, event;
    };
    // An answer that is no JSON names no member: a broken answer.
    const Case cases[] = {
        {"{\"MEMBERNAME\":\"Jos\xe9\",\"MEMBERID\":3}", "didGetUser:Jos\u00e9"},
        {"{\"MEMBERNAME\":\"Zo\u00eb \u00c5\",\"MEMBERID\":3}", "didGetUser:Zo\u00eb \u00c5"},
        {"not json", "GetUserFailed:2"},
    };
    for (const Case& c : cases) {
        server.script("GET", "/API/v1/Member", {200, c.body, "application/json; charset=utf-8"}, 1);
        market.getUser();
        settle();
        EXPECT_EQ(takeEvents(), (std::vector<std::string>{"start", c.event, "finish"}));
    }
    // The id was a JSON number and is held as text.
    EXPECT_EQ(market.userID(), "3") << "the last reply failed and changed nothing";
}

TEST_F(MarketplaceClient, SignInAndTransferAddresses) {
    // No request is sent in this test; it only compares the addresses the client builds, so the
    // made-up host is never contacted.
    market.setDomain("members.example");
    struct Case {
        // Without a value the relative_css_path parameter is left out altogether instead of being
        // sent empty.
        std::optional<std::string> css;
        bool secure;
        std::string url;
    };
    // The second row checks the encoding as well: the slash in css/m.css goes out as %2F. A secure
    // client adds secure=1 at the end.
    const Case cases[] = {
        {std::nullopt, false, "http://members.example/TokenAPI/login.cfm?afc=KPT4VN&display=mobile"},
        {"css/m.css", true,
         "http://members.example/TokenAPI/"
         "login.cfm?afc=KPT4VN&display=mobile&relative_css_path=css%2Fm.css&secure=1"},
    };
    for (const Case& c : cases) {
        market.setRelativeCssPath(c.css);
        market.setSecure(c.secure);
        EXPECT_EQ(market.getSignInURL(), c.url);
    }
    // An empty scheme stands for https. The css path set by the last case is still in place, so it
    // shows up in the address below.
    market.setScheme("");
    market.setSecure(false);
    EXPECT_EQ(
        market.getSignInURL(),
        "https://members.example/TokenAPI/login.cfm?afc=KPT4VN&display=mobile&relative_css_path=css%2Fm.css");

    // The values contain a space, an ampersand and a slash, which must come out as %20, %26 and
    // %2F to stay inside their parameters.
    market.setSessionID("a b&c");
    market.setSecureSessionID("d/e");
    log.lines.clear();
    // Refused while the client is not set to secure, even though a secure session is present: the
    // result is an empty string and one log line.
    EXPECT_EQ(market.getTransferURLForProject("5150"), "");
    EXPECT_EQ(log.lines, std::vector<std::string>{"Error: Transfer URL requested for non-secure session"});
    market.setSecure(true);
    // The return address is one value of the outer query, so its own ?, = and & are encoded as
    // %3F, %3D and %26; left bare, its PROJECT_NAME would be read as a parameter of the login
    // page.
    EXPECT_EQ(market.getTransferURLForProject("5150"),
              "https://members.example/Login/Index.cfm?action=transfer&Session=a%20b%26c&SecureSession=d%2Fe"
              "&stgRU=https%3A%2F%2Fmembers.example%2FLumetraIt%2FIndex.cfm%2FAddToCart%3FPROJECT_ID%3D5150"
              "%26PROJECT_NAME%3DLumetraIntroOrder");
    EXPECT_EQ(market.getThumbnailServer(), "https://members.example/Preview/");
}

TEST_F(MarketplaceClient, TheSessionIsTakenOnlyFromTheMemberSiteByExactNames) {
    market.setDomain("members.example");
    market.setScheme("https");
    struct Case {
        // Whether the client needs both sessions. If so, a landing address with just one of them
        // is not accepted.
        bool secure;
        std::string url;
        bool accepted;
        std::string session, secureSession;
    };
    // The order of the parameters does not matter, but their names, the scheme and the host must
    // match exactly: a longer host, http in place of https, MySession, or the site's address
    // quoted in another site's query gives nothing. In the fourth row the Session value is kept
    // although the call returns false, because the secure one is missing.
    const Case cases[] = {
        {true, "https://members.example/landing?Session=A1&SecureSession=B2", true, "A1", "B2"},
        {true, "https://members.example/landing?SecureSession=B2&Session=A1&x=1", true, "A1", "B2"},
        {true, "https://members.example/landing?SecureSession=B2", false, "", ""},
        {true, "https://members.example/landing?Session=A1", false, "A1", ""},
        {false, "https://members.example/landing?Session=A%201", true, "A 1", ""},
        {false, "https://members.example.evil/landing?Session=A1", false, "", ""},
        {false, "http://members.example/landing?Session=A1", false, "", ""},
        {false, "https://evil.example/?u=https://members.example/?Session=A1", false, "", ""},
        {false, "https://members.example/landing?MySession=A1", false, "", ""},
    };
    for (const Case& c : cases) {
        // Both sessions are emptied first, so a value left by the row before cannot pass for one
        // read from this address.
        market.setSessionID("");
        market.setSecureSessionID("");
        market.setSecure(c.secure);
        EXPECT_EQ(market.parseURLForSessionID(c.url), c.accepted) << c.url;
        EXPECT_EQ(market.sessionID(), c.session) << c.url;
        EXPECT_EQ(market.secureSessionID(), c.secureSession) << c.url;
    }
}

TEST_F(MarketplaceClient, NoSessionValueReachesALogLine) {
    // A failing request of every sort, each with the session in its address.
    const std::string dead = "127.0.0.1:" + std::to_string(closedPort());
    // Connection failures come first: a host is pointed at the dead port, and the request that
    // fails has the session in its query.
    market.setPlasticDomain(dead);
    market.glintGetPhotoScenes("1", false);
    settle();
    market.setDomain(dead);
    market.lumetraProcessUpload("U1", server.host());
    settle();
    market.setDomain(server.host());
    // Next a failure reported by the server itself, which is logged along a different path than a
    // lost connection.
    server.script("GET", "/TokenAPI/index.cfm", {500, "{}"}, 1);
    market.lumetraCreateProjectWithFiles("1");
    settle();
    market.setSecure(false);
    // A refused transfer address logs a line too, and the result is not needed here.
    market.getTransferURLForProject("3");
    // Makes sure there is something to check: the loop below would pass on an empty log.
    EXPECT_GE(log.lines.size(), 3u);
    for (const std::string& line : log.lines) EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
    // libcurl's own texts may quote the address: masked whatever they hold.
    const std::string line = market.masked(
        "Could not resolve: http://h/x?afc=K&session=S3CR3T&Session=other&SecureSession=SECURE-S3CR3T");
    EXPECT_EQ(line.find("S3CR3T"), std::string::npos) << line;
    // "other" is not a session the client holds, so masking has to go by the parameter's name and
    // not just by the known values.
    EXPECT_EQ(line.find("other"), std::string::npos) << line;
    // The rest of the address stays readable; blanking the whole line would fail here.
    EXPECT_NE(line.find("afc=K"), std::string::npos) << line;
}

TEST_F(MarketplaceClient, SignOutSendsTheEndingSessionAndEmptiesTheCookieJarEvenWhenBusy) {
    // The reply sets a cookie, and the next request sends it back, which proves the jar works
    // before the test looks for it to be emptied.
    server.script("GET", "/API/v1/Member",
                  onlinetest::Reply(200, R"({"MEMBERNAME":"Ada"})").withHeader("Set-Cookie", "sid=1; Path=/"),
                  1);
    market.getUser();
    settle();
    server.clearRecorded();
    market.getUser();
    settle();
    EXPECT_EQ(server.recorded().at(0).header("Cookie"), "sid=1");

    // Delayed, so that the sign-out below meets a client that is still busy.
    server.script("GET", "/API/v1/Member", onlinetest::Reply(200, R"({"MEMBERNAME":"Ada"})").delayed(100), 1);
    server.clearRecorded();
    market.getUser();
    market.signOut();  // refused: busy
    settle();
    ASSERT_EQ(server.recorded().size(), 1u);
    // The recorded request is the member GET, so no DELETE was sent for the refused sign-out.
    EXPECT_EQ(server.recorded()[0].method, "GET");
    // The refused sign-out leaves the session itself alone, unlike the cookies.
    EXPECT_EQ(market.sessionID(), kSecret);
    server.clearRecorded();
    market.getUser();
    settle();
    EXPECT_EQ(server.recorded().at(0).header("Cookie"), "") << "the refused sign-out still emptied the jar";

    server.clearRecorded();
    // The requests above left their events behind, so they are dropped before the real sign-out is
    // compared.
    takeEvents();
    market.signOut();
    settle();
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"start", "didSignOut", "finish"}));
    EXPECT_EQ(server.recorded().at(0).header("X-Session"), kSecret) << "the server learns which session ends";
    // The session is emptied after a sign-out that went through, but not before its request has
    // carried the value.
    EXPECT_EQ(market.sessionID(), "");
}

TEST_F(MarketplaceClient, ConfigurationComesFromTheUserDefaults) {
    const std::string path = (folder.path / "defaults.json").string();
    {
        // The block ends this UserDefaults object before another one opens the same file further
        // down.
        vnPlatform::UserDefaults defaults(path);
        defaults.setString(vnMarketplace::kMemberHostKey, "members.example:8443");
        // A host followed by a path and a user part is not a plain host; the setting is refused as
        // a whole instead of being trimmed to its beginning.
        defaults.setString(vnMarketplace::kAPIHostKey, "api.example/x@y");
        defaults.setString(vnMarketplace::kUploadHostKey, "upload.example");
        defaults.setString(vnMarketplace::kSchemeKey, "ftp");
        log.lines.clear();
        market.configure(defaults);
    }
    EXPECT_EQ(market.domain(), "members.example:8443");
    EXPECT_EQ(market.plasticDomain(), "") << "a host with a path or user is refused";
    // The log names the key of the refused setting, so that the wrong entry can be found.
    EXPECT_TRUE(log.contains(vnMarketplace::kAPIHostKey));
    EXPECT_EQ(market.uploadDomain(), "upload.example");
    EXPECT_EQ(market.scheme(), "https") << "only \"http\" turns TLS off";
    // Neither this nor the challenge was set in the defaults, so both keep their built-in values.
    EXPECT_EQ(market.affiliateCode(), "KPT4VN");
    EXPECT_EQ(market.stagingChallenge(), "q4m8zkr2");

    // A second configuration over the first one: the host, the scheme and the affiliate code are
    // replaced, and a real request shows that the new values are the ones used.
    vnPlatform::UserDefaults defaults(path);
    defaults.setString(vnMarketplace::kMemberHostKey, server.host());
    defaults.setString(vnMarketplace::kSchemeKey, "http");
    defaults.setString(vnMarketplace::kAffiliateCodeKey, "AFF2");
    market.configure(defaults);
    market.getUser();
    settle();
    EXPECT_EQ(server.recorded().at(0).header("X-AFC"), "AFF2");
    EXPECT_EQ(vnMarketplace::sharedInstance(), &market);
}

TEST_F(MarketplaceClient, TheSessionLivesInTheSecretStoreOnly) {
    const std::string file = (folder.path / "secrets.json").string();
    // The file backend keeps the test inside its own folder and away from the secret store of
    // whoever runs it.
    vnPlatform::SecretStore store("lumetra", vnPlatform::SecretStore::Backend::File, file);
    EXPECT_TRUE(market.storeSession(store));
    // A fresh client, so the sessions it ends up with can have come only through the store.
    vnMarketplace other(loop);
    EXPECT_TRUE(other.loadSession(store));
    EXPECT_EQ(other.sessionID(), kSecret);
    // Both sessions are stored and come back apart from each other, not merged into one value.
    EXPECT_EQ(other.secureSessionID(), "SECURE-" + std::string(kSecret));
    // Called on the class: forgetting needs the store alone and does not touch the clients that
    // hold the session already.
    vnMarketplace::forgetSession(store);
    vnMarketplace third(loop);
    // With nothing stored, loading returns false and leaves the session empty.
    EXPECT_FALSE(third.loadSession(store));
    EXPECT_EQ(third.sessionID(), "");
    // Storing, loading and forgetting must not write the value to the log; the search covers the
    // secure session too, which contains the same text.
    for (const std::string& line : log.lines) EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
}

}  // namespace
}  // namespace marketplace_test
