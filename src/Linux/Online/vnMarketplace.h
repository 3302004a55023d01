#pragma once

// The marketplace's web client: one request at a time, asynchronous on the
// program's run loop, every start, progress, result, failure and finish
// reported to one delegate. Requests carry the affiliate code; member
// requests carry the session. Hosts, scheme, affiliate code and staging
// challenge are configuration (configure reads them from the user
// defaults); session values never reach a log line.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Base/vnReference.h"
#include "Online/vnMarketplaceMoldraMetadata.h"
#include "Online/vnMarketplaceMultipart.h"
#include "Platform/vnPlatformValue.h"

namespace akPLST {
class Item;
class Dictionary;
}  // namespace akPLST

namespace vnPlatform {
class HttpClient;
class RunLoop;
class SecretStore;
class UserDefaults;
}  // namespace vnPlatform

namespace vnOnline {

class vnMarketplace;

// What a failure callback receives. The codes: 0 another HTTP status or a
// request the client refused to send, 1 HTTP 401 (or a download answered
// with text), 2 no HTTP answer, 3 HTTP 400, 4 HTTP 404, 5 HTTP 500.
struct vnMarketplaceError {
    static constexpr const char* domain = "com.torvanex.marketplace";
    int code = 0;
};

// A reply read as JSON (usually a dictionary); empty when the reply was no
// JSON.
using vnMarketplaceReply = vn::Reference<akPLST::Item>;

// Every method is optional: the defaults do nothing.
class vnMarketplaceDelegate {
public:
    virtual ~vnMarketplaceDelegate() = default;

    virtual void marketplaceDidStartRequest(vnMarketplace&) {}
    virtual void marketplaceDidFinishRequest(vnMarketplace&) {}
    virtual void marketplaceUploadProgress(vnMarketplace&, int /*percent*/) {}
    virtual void marketplaceDownloadProgress(vnMarketplace&, int /*percent*/) {}

    virtual void marketplaceDidGetUser(vnMarketplace&, const std::string& /*user*/) {}
    virtual void marketplaceGetUserFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceDidSignOut(vnMarketplace&) {}
    virtual void marketplaceSignOutFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceDidGetAsset(vnMarketplace&, const vnMarketplaceReply&) {}
    virtual void marketplaceGetAssetFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceDidGetAssets(vnMarketplace&, const vnMarketplaceReply&) {}
    virtual void marketplaceGetAssetsFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceDidGetMemberAssets(vnMarketplace&, const vnMarketplaceReply&) {}
    virtual void marketplaceGetMemberAssetsFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceDidGetCategories(vnMarketplace&, const vnMarketplaceReply&) {}
    virtual void marketplaceGetCategoriesFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceDidFlagAsset(vnMarketplace&) {}
    virtual void marketplaceFlagAssetFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceDidLikeAsset(vnMarketplace&) {}
    virtual void marketplaceLikeAssetFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceDidUnlikeAsset(vnMarketplace&) {}
    virtual void marketplaceUnlikeAssetFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceDidGetUploadServer(vnMarketplace&, const vnMarketplaceReply&) {}
    virtual void marketplaceGetUploadServerFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceDidUploadFile(vnMarketplace&, const vnMarketplaceReply& /*FILEITEMIDS*/) {}
    virtual void marketplaceUploadFileFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceDidGetDownloadServer(vnMarketplace&, const vnMarketplaceReply&) {}
    virtual void marketplaceGetDownloadServerFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceDidDownloadFile(vnMarketplace&, const std::string& /*bytes*/) {}
    virtual void marketplaceDownloadFileFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceGlintDidGetPhotoList(vnMarketplace&, const vnMarketplaceReply&) {}
    virtual void marketplaceGlintGetPhotoListFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceGlintDidGetPhotoScenes(vnMarketplace&, const vnMarketplaceReply&) {}
    virtual void marketplaceGlintGetPhotoScenesFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceGlintDidCreateAsset(vnMarketplace&, const vnMarketplaceReply&) {}
    virtual void marketplaceGlintCreateAssetFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceGlintDidPublishAsset(vnMarketplace&) {}
    virtual void marketplaceGlintPublishAssetFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceGlintDidDeleteAsset(vnMarketplace&) {}
    virtual void marketplaceGlintDeleteAssetFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceGlintDidUpdateMetadata(vnMarketplace&) {}
    virtual void marketplaceGlintUpdateMetadataFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceMoldraDidCreateAsset(vnMarketplace&, const std::string& /*ASSETID*/) {}
    virtual void marketplaceMoldraCreateAssetFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceMoldraDescribeAssetFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceMoldraDidDeleteAsset(vnMarketplace&) {}
    virtual void marketplaceMoldraDeleteAssetFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceMoldraDidPublishAsset(vnMarketplace&) {}
    virtual void marketplaceMoldraPublishAssetFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceMoldraUnpublishAssetFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceMoldraDidAddFile(vnMarketplace&, const vnMarketplaceReply&) {}
    virtual void marketplaceMoldraAddFileFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceMoldraDidAddThumbnail(vnMarketplace&, const vnMarketplaceReply&) {}
    virtual void marketplaceMoldraAddThumbnailFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceMoldraDidGetFile(vnMarketplace&, const vnMarketplaceReply&) {}
    virtual void marketplaceMoldraGetFileFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceMoldraDidGetThumbnail(vnMarketplace&, const vnMarketplaceReply&) {}
    virtual void marketplaceMoldraGetThumbnailFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceLumetraDidUploadEpsFiles(vnMarketplace&, const std::string& /*uploadID*/) {}
    virtual void marketplaceLumetraUploadEpsFilesFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceLumetraDidProcessUpload(vnMarketplace&, const std::string& /*fileItemIDs*/) {}
    virtual void marketplaceLumetraProcessUploadFailed(vnMarketplace&, const vnMarketplaceError&) {}
    virtual void marketplaceLumetraDidCreateProject(vnMarketplace&, const std::string& /*projectID*/) {}
    virtual void marketplaceLumetraCreateProjectFailed(vnMarketplace&, const vnMarketplaceError&) {}
};

class vnMarketplace {
public:
    // The request kinds; 0 is idle.
    enum Kind : unsigned {
        kIdle = 0,
        kGetUser = 1,
        kSignOut = 2,
        kGetAsset = 3,
        kGetAssets = 4,
        kGetMemberAssets = 5,
        kGetCategories = 6,
        kFlagAsset = 7,
        kLikeAsset = 8,
        kUnlikeAsset = 9,
        kGetUploadServer = 10,
        kUploadFile = 11,
        kGetDownloadServer = 12,
        kDownloadFile = 13,
        kGlintGetPhotoList = 14,
        kGlintGetPhotoScenes = 15,
        kGlintCreateAsset = 16,
        kGlintPublishAsset = 17,
        kGlintDeleteAsset = 18,
        kGlintUpdateMetadata = 19,
        kMoldraCreateAsset = 20,
        kMoldraDescribeAsset = 21,
        kMoldraDeleteAsset = 22,
        kMoldraPublishAsset = 23,
        kMoldraUnpublishAsset = 24,
        kMoldraAddFile = 25,
        kMoldraAddThumbnail = 26,
        kMoldraGetFile = 27,
        kMoldraGetThumbnail = 28,
        kLumetraUploadEpsFiles = 29,
        kLumetraProcessUpload = 30,
        kLumetraCreateProject = 31,
    };

    // Query keys and values in the order they are sent (search descriptors).
    using Descriptor = std::vector<std::pair<std::string, std::string>>;

    // The user-default keys of the configuration and the built-in values of
    // the settings that have one.
    static constexpr const char* kMemberHostKey = "MarketplaceMemberHost";
    static constexpr const char* kAPIHostKey = "MarketplaceAPIHost";
    static constexpr const char* kUploadHostKey = "MarketplaceUploadHost";
    static constexpr const char* kSchemeKey = "MarketplaceScheme";
    static constexpr const char* kAffiliateCodeKey = "MarketplaceAffiliateCode";
    static constexpr const char* kStagingChallengeKey = "MarketplaceStagingChallenge";
    static constexpr const char* kDefaultAffiliateCode = "KPT4VN";
    static constexpr const char* kDefaultStagingChallenge = "q4m8zkr2";
    // The secret-store keys of the member session and its secure twin.
    static constexpr const char* kSessionKey = "HomeNookSessionID";
    static constexpr const char* kSecureSessionKey = "HomeNookSecureSessionID";

    // Records the new client as the shared one. Throws std::runtime_error
    // when the HTTP client cannot be set up.
    explicit vnMarketplace(vnPlatform::RunLoop& loop);
    // Cancels what is in flight without callbacks.
    ~vnMarketplace();
    vnMarketplace(const vnMarketplace&) = delete;
    vnMarketplace& operator=(const vnMarketplace&) = delete;

    // The most recently made client still alive; null when there is none.
    static vnMarketplace* sharedInstance();

    // The loop the client works on, and its HTTP client, whose cookie jar
    // the member's web pages share.
    vnPlatform::RunLoop& runLoop() const { return mLoop; }
    vnPlatform::HttpClient& httpClient() const { return *mHttp; }
    // The same client for a web view to hold: a page in flight keeps it.
    const std::shared_ptr<vnPlatform::HttpClient>& sharedHttpClient() const { return mHttp; }
    // Expires when this client goes: what may outlive it (a screen, a page
    // in flight) checks it before each use.
    std::weak_ptr<const void> lifetime() const { return mAlive; }

    // Hosts, scheme, affiliate code and staging challenge from the user
    // defaults. A host that is not a bare host[:port] is left empty, with a
    // line to the log naming the key, so nothing is sent to it.
    void configure(const vnPlatform::UserDefaults& defaults);

    // The member session and its secure twin from the secret store; false,
    // with the fields untouched, unless both are stored.
    bool loadSession(const vnPlatform::SecretStore& store);
    // Stores the two session fields; false when one could not be kept.
    bool storeSession(vnPlatform::SecretStore& store) const;
    // Removes both keys from the store.
    static void forgetSession(vnPlatform::SecretStore& store);

    // Not owned: the owner clears it before it goes away.
    vnMarketplaceDelegate* delegate() const { return mDelegate; }
    void setDelegate(vnMarketplaceDelegate* delegate) { mDelegate = delegate; }

    const std::string& domain() const { return mDomain; }
    void setDomain(std::string host) { mDomain = std::move(host); }
    const std::string& plasticDomain() const { return mPlasticDomain; }
    void setPlasticDomain(std::string host) { mPlasticDomain = std::move(host); }
    const std::string& uploadDomain() const { return mUploadDomain; }
    void setUploadDomain(std::string host) { mUploadDomain = std::move(host); }
    // "https" unless set to "http".
    const std::string& scheme() const { return mScheme; }
    void setScheme(const std::string& scheme) { mScheme = scheme == "http" ? "http" : "https"; }
    const std::string& affiliateCode() const { return mAffiliateCode; }
    void setAffiliateCode(std::string code) { mAffiliateCode = std::move(code); }
    const std::string& stagingChallenge() const { return mStagingChallenge; }
    void setStagingChallenge(std::string value) { mStagingChallenge = std::move(value); }
    const std::optional<std::string>& relativeCssPath() const { return mRelativeCssPath; }
    void setRelativeCssPath(std::optional<std::string> path) { mRelativeCssPath = std::move(path); }
    const std::string& sessionID() const { return mSessionID; }
    void setSessionID(std::string id) { mSessionID = std::move(id); }
    const std::string& secureSessionID() const { return mSecureSessionID; }
    void setSecureSessionID(std::string id) { mSecureSessionID = std::move(id); }
    const std::string& guestSessionID() const { return mGuestSessionID; }
    const std::string& user() const { return mUser; }
    void setUser(std::string user) { mUser = std::move(user); }
    const std::string& userID() const { return mUserID; }
    void setUserID(std::string id) { mUserID = std::move(id); }
    bool staging() const { return mStaging; }
    void setStaging(bool staging) { mStaging = staging; }
    bool secure() const { return mSecure; }
    void setSecure(bool secure) { mSecure = secure; }

    // Request parameters, kept after the request as the fields they are.
    const std::string& assetID() const { return mAssetID; }
    const std::string& fileID() const { return mFileID; }
    const std::string& uploadServer() const { return mUploadServer; }
    const std::string& downloadServer() const { return mDownloadServer; }
    const std::string& uploadID() const { return mUploadID; }
    const std::string& data() const { return mData; }
    const std::vector<std::string>& filenames() const { return mFilenames; }

    unsigned request() const { return mRequest; }
    bool processingRequest() const { return mRequest != kIdle; }
    bool gettingGuestSession() const { return mGettingGuestSession; }
    long long contentLength() const { return mContentLength; }

    // The requests. Each does nothing at all while another is in flight.
    void getUser();
    // Also empties the cookie jar, even when another request is in flight.
    void signOut();
    void getAsset(const std::string& assetID, bool asGuest);
    void getAssets(const Descriptor& descriptor);
    void getMemberAssets(const Descriptor& descriptor);
    void getCategories(const std::string& mediaTypeID);
    // On the asset of the last asset request.
    void flagAsset();
    void likeAsset();
    void unlikeAsset();
    void getUploadServer();
    void uploadFile(const std::string& path, const std::string& server);
    void uploadData(const std::string& bytes, const std::string& server);
    void getDownloadServer();
    // Stores the ids and the server even when refused.
    void downloadFile(const std::string& assetID, const std::string& fileID, const std::string& server,
                      bool asGuest);
    void glintGetPhotoList(const std::string& assetID);
    // Stores the id even when refused.
    void glintGetPhotoScenes(const std::string& assetID, bool asGuest);
    void glintCreateAsset(const vn::Reference<akPLST::Dictionary>& metadata);
    void glintPublishAsset(const std::string& assetID, bool toGallery);
    void glintDeleteAsset(const std::string& assetID);
    void glintUpdateMetadata(const std::string& assetID, const vn::Reference<akPLST::Dictionary>& metadata);
    void moldraCreateAssetWithMetadata(const vnMarketplaceMoldraMetadata& metadata);
    void moldraDescribeAsset(const std::string& assetID, const vnMarketplaceMoldraMetadata& metadata);
    void moldraDeleteAsset(const std::string& assetID);
    void moldraPublishAsset(const std::string& assetID, bool toGallery);
    void moldraAddFile(const std::string& fileItemID, const std::string& assetID);
    void moldraAddThumbnail(const std::string& fileItemID, const std::string& assetID,
                            const std::string& camera);
    void moldraGetFileFromAsset(const std::string& assetID);
    void moldraGetThumbnailFromAsset(const std::string& assetID);
    void lumetraUploadEpsFiles(const std::vector<std::string>& paths, const std::string& server);
    void lumetraProcessUpload(const std::string& uploadID, const std::string& server);
    void lumetraCreateProjectWithFiles(const std::string& fileItemIDs);

    // Ends the request in flight: no failure callback, then the finish.
    void cancelRequest();

    // Reply readers; an empty reply or a missing key gives an empty value.
    static vnMarketplaceReply assetsFromResults(const vnMarketplaceReply& reply);
    static int totalAssetCountFromResults(const vnMarketplaceReply& reply);
    static int totalPageCountFromResults(const vnMarketplaceReply& reply);
    static vnMarketplaceReply assetFromResults(const vnMarketplaceReply& reply);
    static vnMarketplaceReply categoriesFromResults(const vnMarketplaceReply& reply);
    static vnMarketplaceReply filesFromResults(const vnMarketplaceReply& reply);
    static std::string uploadServerFromResults(const vnMarketplaceReply& reply);
    static std::string downloadServerFromResults(const vnMarketplaceReply& reply);

    // Addresses built without a request.
    std::string getSignInURL() const;
    // "" (and a line to the log) unless the session is secure.
    std::string getTransferURLForProject(const std::string& projectID) const;
    std::string getThumbnailServer() const;
    // Takes the query values named exactly "Session" and, for a secure
    // session, "SecureSession" from an address on the member host with the
    // configured scheme. False when they are missing.
    bool parseURLForSessionID(const std::string& url);

    // The reply text as UTF-8: kept when it is valid UTF-8, else read as
    // Latin-1.
    static std::string decodeReplyText(const std::string& bytes);

    // A finished answer judged as its request's, by the one answer model
    // (vnOnlineJudgeAnswer, the shapes of vnShareAnswers): the status, then
    // the body its request's kind states. kind kIdle stands for the guest
    // session fetched before a guest request. A plan upload's answer is the
    // text "UploadID=ID" on its line; a download's is the file, which fails
    // with code 1 when its type is text (the server's message instead).
    struct Answer {
        // Why the answer is no success of its shape, naming the host of the
        // address; "" when it is.
        std::string fault;
        // The failure's code: the status's (vnMarketplaceCodeForHttpError),
        // 1 for a download answered with text, else 2, as a lost connection.
        int code = 0;
        // The answer read, and the entry its request reports (the whole
        // answer when it reports no entry) with its text; the plan upload's
        // id as text.
        vnPlatform::Value value;
        vnMarketplaceReply reply;
        std::string text;
    };
    static Answer judgeAnswer(unsigned kind, const std::string& address, int status,
                              const std::string& contentType, const std::string& bytes);
    // The id after "UploadID=" on its line; "" when none that can be one.
    static std::string readUploadID(const std::string& bytes);
    // The value at key of a dictionary reply; empty for anything else.
    static vnMarketplaceReply replyEntry(const vnMarketplaceReply& reply, const char* key);
    // A string as it is, a whole number below 10^18 as its digits, anything
    // else (a fraction, a huge number, a list) "".
    static std::string replyText(const vnMarketplaceReply& item);

    // text with every session value the client holds masked, for log lines.
    std::string masked(std::string text) const;

private:
    // The table of request kinds.
    struct Impl;

    bool startRequest(unsigned kind);
    void sendRequest(unsigned kind, const std::string& session);
    void getGuestSession();
    void sendOrGuest(bool guest);
    bool still(unsigned long long generation) const { return generation == mGeneration; }
    void setUpConnection(const std::string& method, const std::string& url,
                         std::vector<std::pair<std::string, std::string>> headers, std::string body);
    void cleanUpConnection();
    void finishRequest();
    void sendError(int code);
    // Fails the request in flight with code 0 on the next pass: nothing was sent.
    void refuseRequest(const std::string& why);
    void succeed();
    // Fails the request in flight with the answer's code and reason.
    void failAnswer(unsigned long long generation, const Answer& answer);
    void reportSuccess(const Answer& answer);
    void log(const std::string& line) const;

    vnPlatform::RunLoop& mLoop;
    std::shared_ptr<vnPlatform::HttpClient> mHttp;
    vnMarketplaceDelegate* mDelegate = nullptr;

    std::string mDomain, mPlasticDomain, mUploadDomain, mScheme = "https";
    std::string mAffiliateCode = kDefaultAffiliateCode, mStagingChallenge = kDefaultStagingChallenge;
    std::optional<std::string> mRelativeCssPath;
    std::string mSessionID, mSecureSessionID, mGuestSessionID, mUser, mUserID;
    Descriptor mGetAssetsDescriptor;
    std::string mAssetID, mFileID, mProjectID, mUploadID, mUploadServer, mDownloadServer;
    std::string mMetadata;
    vn::Reference<akPLST::Dictionary> mMetadataDictionary;
    std::string mCategoryMediaTypeID, mFilename, mData, mCamera;
    std::vector<std::string> mFilenames;
    bool mStaging = false, mPublishToGallery = false, mSecure = false;
    bool mGettingGuestSession = false;
    unsigned mRequest = kIdle;
    unsigned long long mConnection = 0;  // the HTTP client's request id; 0 when none
    std::string mReceivedData;
    // The address of the connection in flight and its answer's status.
    std::string mAddress;
    int mStatus = 0;
    long long mContentLength = 0;
    std::string mContentType;
    int mLastUploadPercent = -1;
    // Posted steps hold it weakly, so one that runs after the client is
    // gone does nothing.
    std::shared_ptr<int> mAlive = std::make_shared<int>(0);
    // Counts connections and endings, so a step queued for one request
    // never touches the next.
    unsigned long long mGeneration = 0;
};

}  // namespace vnOnline
