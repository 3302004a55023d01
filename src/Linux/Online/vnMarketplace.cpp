#include "Online/vnMarketplace.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>

#include "Online/vnMarketplaceWire.h"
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

vnMarketplace* gShared = nullptr;

constexpr long long kKeptReplyCapacity = 4 << 20;

using Headers = std::vector<std::pair<std::string, std::string>>;

std::string esc(const std::string& text) { return vnMarketplaceURLEncodeJSON(text); }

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
    auto dictionary = akPLST::asDictionary(reply);
    return dictionary ? dictionary->get(key) : vnMarketplaceReply();
}

// A reply value as text: a string as it is, a whole number without a
// fraction, anything else "".
std::string textOf(const vnMarketplaceReply& item) {
    if (auto text = akPLST::asString(item)) return text->value().c_str();
    if (auto number = akPLST::asDouble(item)) {
        const double value = number->value();
        char buffer[64];
        if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e18)
            std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
        else
            std::snprintf(buffer, sizeof buffer, "%.17g", value);
        return buffer;
    }
    return {};
}

std::string percentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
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

std::string localStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d-%H-%M-%S", &local);
    return buffer;
}

}  // namespace

vnMarketplace::vnMarketplace(vnPlatform::RunLoop& loop)
    : mLoop(loop), mHttp(std::make_unique<vnPlatform::HttpClient>(loop)) {
    gShared = this;
}

vnMarketplace::~vnMarketplace() {
    if (gShared == this) gShared = nullptr;
}

vnMarketplace* vnMarketplace::sharedInstance() { return gShared; }

void vnMarketplace::configure(const vnPlatform::UserDefaults& defaults) {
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

bool vnMarketplace::loadSession(const vnPlatform::SecretStore& store) {
    std::string session = store.get(kSessionKey), secure = store.get(kSecureSessionKey);
    if (session.empty() || secure.empty()) return false;
    mSessionID = std::move(session);
    mSecureSessionID = std::move(secure);
    return true;
}

bool vnMarketplace::storeSession(vnPlatform::SecretStore& store) const {
    const bool session = store.set(kSessionKey, mSessionID);
    const bool secure = store.set(kSecureSessionKey, mSecureSessionID);
    return session && secure;
}

void vnMarketplace::forgetSession(vnPlatform::SecretStore& store) {
    store.remove(kSessionKey);
    store.remove(kSecureSessionKey);
}

// ---- the path of a request

bool vnMarketplace::startRequest(unsigned kind) {
    if (mRequest != kIdle) return false;
    mRequest = kind;
    if (mDelegate) mDelegate->marketplaceDidStartRequest(*this);
    return true;
}

void vnMarketplace::sendOrGuest(bool guest) {
    if (guest)
        getGuestSession();
    else
        sendRequest(mRequest, mSessionID);
}

void vnMarketplace::getGuestSession() {
    if (mDomain.empty()) {
        refuseRequest("no marketplace member host is configured");
        return;
    }
    mGettingGuestSession = true;
    setUpConnection("GET", mScheme + "://" + mDomain + "/API/v1/Session", {{"X-AFC", mAffiliateCode}}, {});
}

void vnMarketplace::sendRequest(unsigned kind, const std::string& session) {
    std::string method = "GET", host, path, body;
    bool xSession = true, cookie = false, metadata = false;
    // Ids go into paths and queries: anything else is refused, not sent.
    const auto needId = [&](const std::string& id, bool list = false) {
        if (vnMarketplaceIsId(id, list)) return true;
        refuseRequest("the marketplace request was not sent: \"" + id + "\" is not an id");
        return false;
    };
    const std::string afc = esc(mAffiliateCode), sess = esc(session);
    switch (kind) {
        case kGetUser:
            host = mDomain, path = "API/v1/Member";
            break;
        case kSignOut:
            host = mDomain, path = "API/v1/Session", method = "DELETE";
            break;
        case kGetAsset:
            if (!needId(mAssetID)) return;
            host = mDomain, path = "API/v1/Asset/" + mAssetID;
            break;
        case kGetAssets:
        case kGetMemberAssets: {
            host = mDomain, path = kind == kGetAssets ? "API/v1/Search" : "API/v1/Member/Assets";
            bool first = true;
            for (const auto& [key, value] : mGetAssetsDescriptor) {
                path += (first ? "?" : "&") + esc(key) + "=" + esc(value);
                first = false;
            }
            break;
        }
        case kGetCategories:
            host = mDomain, path = "API/v1/Search?media_type_id=" + esc(mCategoryMediaTypeID);
            break;
        case kFlagAsset:
        case kLikeAsset:
        case kUnlikeAsset:
            if (!needId(mAssetID)) return;
            host = mDomain, method = "PUT";
            path = "API/v1/Asset/" + mAssetID +
                   (kind == kFlagAsset   ? "?flag=true"
                    : kind == kLikeAsset ? "?favorite=true"
                                         : "?favorite=false");
            break;
        case kGetUploadServer:
            host = mDomain, path = "API/v1/Server/upload", cookie = true;
            break;
        case kUploadFile:
        case kLumetraUploadEpsFiles: {
            host = mUploadServer, method = "POST", cookie = true;
            vnMarketplaceForm form;
            if (kind == kUploadFile) {
                path = "v1/Upload?session=" + sess;
                form.emplace_back(mFilename.empty() ? "data" : mFilename,
                                  mFilename.empty() ? vnMarketplaceFormValue::data(mData)
                                                    : vnMarketplaceFormValue::file(mFilename));
            } else {
                path = "Upload/index.php";
                for (const std::string& file : mFilenames)
                    form.emplace_back(file, vnMarketplaceFormValue::file(file));
            }
            std::string error;
            if (!vnMarketplaceMultipartBody(form, vnMarketplaceBoundary, body, &error)) {
                refuseRequest("the marketplace upload was not sent: " + error);
                return;
            }
            break;
        }
        case kGetDownloadServer:
            host = mDomain, path = "API/v1/Server/download", cookie = true;
            break;
        case kDownloadFile:
            if (!needId(mAssetID) || !needId(mFileID)) return;
            host = mDownloadServer, path = "Download/?id=" + mAssetID + "_" + mFileID, cookie = true;
            break;
        case kGlintGetPhotoList:
        case kGlintGetPhotoScenes:
            if (!needId(mAssetID)) return;
            host = mPlasticDomain, xSession = false;
            path = std::string(kind == kGlintGetPhotoList ? "Glint/v1/GetGlintPhotoList"
                                                          : "Glint/v1/GetPhotoScenesForAsset") +
                   "?afc=" + afc + "&session=" + sess + "&assetId=" + mAssetID;
            break;
        case kGlintCreateAsset:
            host = mPlasticDomain, xSession = false, method = "POST", metadata = true;
            path = "Glint/v1/CreateAsset?afc=" + afc + "&type=mobile&session=" + sess;
            break;
        case kGlintPublishAsset:
            if (!needId(mAssetID)) return;
            host = mPlasticDomain, xSession = false;
            path = "Glint/v1/PublishAsset?afc=" + afc + "&session=" + sess + "&assetId=" + mAssetID +
                   "&gallery=" + (mPublishToGallery ? "true" : "false");
            break;
        case kGlintDeleteAsset:
        case kGlintUpdateMetadata:
            if (!needId(mAssetID)) return;
            host = mPlasticDomain, xSession = false;
            path = std::string(kind == kGlintDeleteAsset ? "Glint/v1/DeleteAsset"
                                                         : "Glint/v1/UpdateAssetMetadata") +
                   "?assetId=" + mAssetID + "&session=" + sess + "&afc=" + afc;
            if (kind == kGlintUpdateMetadata) method = "POST", metadata = true;
            break;
        case kMoldraCreateAsset:
            host = mPlasticDomain, metadata = true;
            path = "Moldra/v1/CreateAsset?type=mobile&session=" + sess + "&afc=" + afc;
            break;
        case kMoldraDescribeAsset:
        case kMoldraDeleteAsset:
        case kMoldraGetFile:
        case kMoldraGetThumbnail: {
            if (!needId(mAssetID)) return;
            host = mPlasticDomain, metadata = kind == kMoldraDescribeAsset;
            const char* name = kind == kMoldraDescribeAsset ? "Moldra/v1/UpdateAssetMetadata"
                               : kind == kMoldraDeleteAsset ? "Moldra/v1/DeleteAsset"
                               : kind == kMoldraGetFile     ? "Moldra/v1/GetMoldraFile"
                                                            : "Moldra/v1/GetAssetThumbnail";
            path = std::string(name) + "?assetId=" + mAssetID + "&session=" + sess + "&afc=" + afc;
            break;
        }
        case kMoldraPublishAsset:
        case kMoldraUnpublishAsset: {
            if (!needId(mAssetID)) return;
            host = mPlasticDomain;
            const std::string flag = kind == kMoldraPublishAsset ? "true" : "false";
            path = "Moldra/v1/PublishAsset?assetId=" + mAssetID + "&gallery=" + flag + "&publish=" + flag +
                   "&session=" + sess + "&afc=" + afc;
            break;
        }
        case kMoldraAddFile:
        case kMoldraAddThumbnail:
            if (!needId(mAssetID) || !needId(mFileID)) return;
            host = mPlasticDomain;
            path = std::string(kind == kMoldraAddFile ? "Moldra/v1/AddMoldraFile"
                                                      : "Moldra/v1/AddAssetThumbnail") +
                   "?assetId=" + mAssetID + "&fileItemId=" + mFileID;
            if (kind == kMoldraAddThumbnail) path += "&thumbnailData=" + esc(mCamera);
            path += "&session=" + sess + "&afc=" + afc + "&ModelToCentimeters=-1";
            break;
        case kLumetraProcessUpload:
            if (!vnMarketplaceIsBareHost(mUploadServer)) {
                refuseRequest("the marketplace request was not sent: the upload server \"" + mUploadServer +
                              "\" is not a host name");
                return;
            }
            host = mDomain;
            path = "TokenAPI/index.cfm?package=FileSystemR2&op=Upload&afc=" + afc +
                   "&session=" + esc(mSessionID) +
                   "&format=json&notification=''&tag=''&filesystemid=0&uploadid=" + esc(mUploadID) +
                   "&uploadserver=" + esc(mUploadServer);
            break;
        case kLumetraCreateProject: {
            if (!needId(mFilename, true)) return;
            // Every sheet is ordered once, in material 220.
            std::string quantities = "1", materials = "220";
            for (size_t i = 1; i < mFilenames.size(); ++i) quantities += ",1", materials += ",220";
            host = mDomain;
            path =
                "TokenAPI/index.cfm?package=LumetraIt&op=CreateProject&project_type=2D"
                "&description=Lumetra%20Intro%20Plans&format=json&istfileitemids=" +
                esc(mFilename) + "&name=LumetraIntro-" + localStamp() + "&istquantities=" + esc(quantities) +
                "&istmaterialids=" + esc(materials) + "&session=" + sess + "&afc=" + afc;
            break;
        }
        default:
            refuseRequest("the marketplace request was not sent: unknown request");
            return;
    }
    if (host.empty()) {
        refuseRequest("the marketplace request was not sent: no marketplace host is configured for it");
        return;
    }
    if (!vnMarketplaceIsBareHost(host)) {
        refuseRequest("the marketplace request was not sent: \"" + host + "\" is not a host name");
        return;
    }
    if (metadata) {
        if (!mMetadata.empty()) path += "&metadata=" + esc(mMetadata);
        if (mMetadataDictionary) path += "&metadata=" + esc(jsonFromItem(mMetadataDictionary.get()).dump());
    }
    Headers headers{{"X-AFC", mAffiliateCode}};
    if (xSession) headers.emplace_back("X-Session", session);
    if (kind == kUploadFile || kind == kLumetraUploadEpsFiles)
        headers.emplace_back("Content-Type",
                             std::string("multipart/form-data; boundary=") + vnMarketplaceBoundary);
    if (cookie && mStaging) headers.emplace_back("Cookie", "SITECHALLENGE=" + mStagingChallenge);
    setUpConnection(method, mScheme + "://" + host + "/" + path, std::move(headers), std::move(body));
}

void vnMarketplace::setUpConnection(const std::string& method, const std::string& url, Headers headers,
                                    std::string body) {
    vnPlatform::HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = std::move(headers);
    request.body = std::move(body);
    const unsigned long long generation = ++mGeneration;
    mReceivedData.clear();
    mContentLength = 0;
    mContentType.clear();
    mLastUploadPercent = -1;

    vnPlatform::HttpHandlers handlers;
    handlers.response = [this, generation](const vnPlatform::HttpResponse& response) {
        if (!still(generation)) return;
        if (response.status != 200) {
            log("### HTTP Error: " + std::to_string(response.status) + " - " +
                vnMarketplaceMessageForHttpError(response.status));
            if (mGettingGuestSession) {
                mGuestSessionID.clear();
                mGettingGuestSession = false;
                log("### HTTP Error occurred while trying to get guest session ID");
            }
            sendError(vnMarketplaceCodeForHttpError(response.status));
            if (!still(generation)) return;
            cleanUpConnection();
            finishRequest();
            return;
        }
        const long long length = response.contentLength();
        mContentLength = length > 0 ? length : 0;
        mContentType = response.header("Content-Type");
        mReceivedData.clear();
        if (mContentLength > 0 && mContentLength <= kKeptReplyCapacity)
            mReceivedData.reserve(size_t(mContentLength));
    };
    handlers.data = [this, generation](std::string_view bytes) {
        if (!still(generation)) return;
        mReceivedData.append(bytes);
        if (mDelegate && mContentLength >= 1) {
            const long long received = static_cast<long long>(mReceivedData.size());
            mDelegate->marketplaceDownloadProgress(
                *this, static_cast<int>((received * 100 + mContentLength - 1) / mContentLength));
        }
    };
    handlers.bodyProgress = [this, generation](long long sent, long long total) {
        if (!still(generation) || total <= 0) return;
        if (mRequest != kUploadFile && mRequest != kLumetraUploadEpsFiles) return;
        const int percent = static_cast<int>(sent * 100 / total);
        if (percent == mLastUploadPercent) return;
        mLastUploadPercent = percent;
        if (mDelegate) mDelegate->marketplaceUploadProgress(*this, percent);
    };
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
        if (!still(generation)) return;
        cleanUpConnection();
        finishRequest();
    };
    handlers.finish = [this, generation]() {
        if (!still(generation)) return;
        if (mGettingGuestSession) {
            bool tooDeep = false;
            const vnMarketplaceReply reply = replyFromJSON(decodeReplyText(mReceivedData), &tooDeep);
            if (tooDeep) {
                mGuestSessionID.clear();
                mGettingGuestSession = false;
                failDeepReply(generation);
                return;
            }
            mGuestSessionID = textOf(entry(reply, "SESSION"));
            mGettingGuestSession = false;
            cleanUpConnection();
            sendRequest(mRequest, mGuestSessionID);
            return;
        }
        succeed();
    };
    mConnection = mHttp->start(request, std::move(handlers));
}

void vnMarketplace::cleanUpConnection() {
    mContentLength = 0;
    if (mConnection) mHttp->cancel(mConnection);
    mConnection = 0;
    mReceivedData.clear();
    // The room of an ordinary reply is kept for the next one.
    if (mReceivedData.capacity() > kKeptReplyCapacity) mReceivedData.shrink_to_fit();
}

void vnMarketplace::finishRequest() {
    mRequest = kIdle;
    mGettingGuestSession = false;
    ++mGeneration;
    if (mDelegate) mDelegate->marketplaceDidFinishRequest(*this);
}

void vnMarketplace::cancelRequest() {
    if (mRequest == kIdle) return;
    cleanUpConnection();
    finishRequest();
}

void vnMarketplace::refuseRequest(const std::string& why) {
    log(why);
    const unsigned long long generation = mGeneration;
    std::weak_ptr<int> alive = mAlive;
    mLoop.post([this, alive, generation] {
        if (alive.expired() || !still(generation)) return;
        sendError(0);
        if (!still(generation)) return;
        cleanUpConnection();
        finishRequest();
    });
}

void vnMarketplace::sendError(int code) {
    const vnMarketplaceError error{code};
    if (mRequest == kSignOut) mSessionID.clear(), mUser.clear(), mUserID.clear();
    if (mRequest == kUploadFile) mData.clear();
    vnMarketplaceDelegate* d = mDelegate;
    if (!d) return;
    switch (mRequest) {
        case kGetUser:
            return d->marketplaceGetUserFailed(*this, error);
        case kSignOut:
            return d->marketplaceSignOutFailed(*this, error);
        case kGetAsset:
            return d->marketplaceGetAssetFailed(*this, error);
        case kGetAssets:
            return d->marketplaceGetAssetsFailed(*this, error);
        case kGetMemberAssets:
            return d->marketplaceGetMemberAssetsFailed(*this, error);
        case kGetCategories:
            return d->marketplaceGetCategoriesFailed(*this, error);
        case kFlagAsset:
            return d->marketplaceFlagAssetFailed(*this, error);
        case kLikeAsset:
            return d->marketplaceLikeAssetFailed(*this, error);
        case kUnlikeAsset:
            return d->marketplaceUnlikeAssetFailed(*this, error);
        case kGetUploadServer:
            return d->marketplaceGetUploadServerFailed(*this, error);
        case kUploadFile:
            return d->marketplaceUploadFileFailed(*this, error);
        case kGetDownloadServer:
            return d->marketplaceGetDownloadServerFailed(*this, error);
        case kDownloadFile:
            return d->marketplaceDownloadFileFailed(*this, error);
        case kGlintGetPhotoList:
            return d->marketplaceGlintGetPhotoListFailed(*this, error);
        case kGlintGetPhotoScenes:
            return d->marketplaceGlintGetPhotoScenesFailed(*this, error);
        case kGlintCreateAsset:
            return d->marketplaceGlintCreateAssetFailed(*this, error);
        case kGlintPublishAsset:
            return d->marketplaceGlintPublishAssetFailed(*this, error);
        case kGlintDeleteAsset:
            return d->marketplaceGlintDeleteAssetFailed(*this, error);
        case kGlintUpdateMetadata:
            return d->marketplaceGlintUpdateMetadataFailed(*this, error);
        case kMoldraCreateAsset:
            return d->marketplaceMoldraCreateAssetFailed(*this, error);
        case kMoldraDescribeAsset:
            return d->marketplaceMoldraDescribeAssetFailed(*this, error);
        case kMoldraDeleteAsset:
            return d->marketplaceMoldraDeleteAssetFailed(*this, error);
        case kMoldraPublishAsset:
            return d->marketplaceMoldraPublishAssetFailed(*this, error);
        case kMoldraUnpublishAsset:
            return d->marketplaceMoldraUnpublishAssetFailed(*this, error);
        case kMoldraAddFile:
            return d->marketplaceMoldraAddFileFailed(*this, error);
        case kMoldraAddThumbnail:
            return d->marketplaceMoldraAddThumbnailFailed(*this, error);
        case kMoldraGetFile:
            return d->marketplaceMoldraGetFileFailed(*this, error);
        case kMoldraGetThumbnail:
            return d->marketplaceMoldraGetThumbnailFailed(*this, error);
        case kLumetraUploadEpsFiles:
            return d->marketplaceLumetraUploadEpsFilesFailed(*this, error);
        case kLumetraProcessUpload:
            return d->marketplaceLumetraProcessUploadFailed(*this, error);
        case kLumetraCreateProject:
            return d->marketplaceLumetraCreateProjectFailed(*this, error);
        default:
            return;
    }
}

void vnMarketplace::succeed() {
    const unsigned long long generation = mGeneration;
    if (mRequest == kDownloadFile) {
        // A text answer is the server's message in place of the file.
        const std::string type = mContentType.substr(0, mContentType.find(';'));
        if (type.rfind("text/", 0) == 0 || type.find("json") != std::string::npos) {
            sendError(1);
        } else {
            if (mDelegate) mDelegate->marketplaceDidDownloadFile(*this, mReceivedData);
        }
    } else if (mRequest == kLumetraUploadEpsFiles) {
        const std::string text = decodeReplyText(mReceivedData);
        const std::string marker = "UploadID=";
        const auto at = text.find(marker);
        if (at != std::string::npos) {
            const auto begin = at + marker.size();
            const std::string id = text.substr(begin, text.find('\n', begin) - begin);
            if (!id.empty() && mDelegate) mDelegate->marketplaceLumetraDidUploadEpsFiles(*this, id);
        }
    } else {
        bool tooDeep = false;
        const vnMarketplaceReply reply = replyFromJSON(decodeReplyText(mReceivedData), &tooDeep);
        if (tooDeep) return failDeepReply(generation);
        reportSuccess(reply);
    }
    if (!still(generation)) return;
    cleanUpConnection();
    finishRequest();
}

// Issue 160: an answer too deep to read is a broken answer, not an empty
// success: the request fails as a lost connection does.
void vnMarketplace::failDeepReply(unsigned long long generation) {
    log("### Reply nested deeper than " + std::to_string(vnPlatform::kMostJSONDepth) + " levels");
    sendError(2);
    if (!still(generation)) return;
    cleanUpConnection();
    finishRequest();
}

void vnMarketplace::reportSuccess(const vnMarketplaceReply& reply) {
    // Fields change before the delegate hears of it.
    if (mRequest == kGetUser) {
        mUser = textOf(entry(reply, "MEMBERNAME"));
        mUserID = textOf(entry(reply, "MEMBERID"));
    }
    if (mRequest == kSignOut) mSessionID.clear(), mUser.clear(), mUserID.clear();
    if (mRequest == kUploadFile) mData.clear();
    vnMarketplaceDelegate* d = mDelegate;
    if (!d) return;
    switch (mRequest) {
        case kGetUser:
            return d->marketplaceDidGetUser(*this, mUser);
        case kSignOut:
            return d->marketplaceDidSignOut(*this);
        case kGetAsset:
            return d->marketplaceDidGetAsset(*this, reply);
        case kGetAssets:
            return d->marketplaceDidGetAssets(*this, reply);
        case kGetMemberAssets:
            return d->marketplaceDidGetMemberAssets(*this, reply);
        case kGetCategories:
            return d->marketplaceDidGetCategories(*this, reply);
        case kFlagAsset:
            return d->marketplaceDidFlagAsset(*this);
        case kLikeAsset:
            return d->marketplaceDidLikeAsset(*this);
        case kUnlikeAsset:
            return d->marketplaceDidUnlikeAsset(*this);
        case kGetUploadServer:
            return d->marketplaceDidGetUploadServer(*this, reply);
        case kUploadFile:
            return d->marketplaceDidUploadFile(*this, entry(reply, "FILEITEMIDS"));
        case kGetDownloadServer:
            return d->marketplaceDidGetDownloadServer(*this, reply);
        case kGlintGetPhotoList:
            return d->marketplaceGlintDidGetPhotoList(*this, reply);
        case kGlintGetPhotoScenes:
            return d->marketplaceGlintDidGetPhotoScenes(*this, reply);
        case kGlintCreateAsset:
            return d->marketplaceGlintDidCreateAsset(*this, reply);
        case kGlintPublishAsset:
            return d->marketplaceGlintDidPublishAsset(*this);
        case kGlintDeleteAsset:
            return d->marketplaceGlintDidDeleteAsset(*this);
        case kGlintUpdateMetadata:
            return d->marketplaceGlintDidUpdateMetadata(*this);
        case kMoldraCreateAsset:
            return d->marketplaceMoldraDidCreateAsset(*this, textOf(entry(reply, "ASSETID")));
        case kMoldraDeleteAsset:
            return d->marketplaceMoldraDidDeleteAsset(*this);
        case kMoldraPublishAsset:
            return d->marketplaceMoldraDidPublishAsset(*this);
        case kMoldraAddFile:
            return d->marketplaceMoldraDidAddFile(*this, reply);
        case kMoldraAddThumbnail:
            return d->marketplaceMoldraDidAddThumbnail(*this, reply);
        case kMoldraGetFile:
            return d->marketplaceMoldraDidGetFile(*this, reply);
        case kMoldraGetThumbnail:
            return d->marketplaceMoldraDidGetThumbnail(*this, reply);
        case kLumetraProcessUpload:
            return d->marketplaceLumetraDidProcessUpload(
                *this, textOf(entry(entry(reply, "FILESYSTEMR2_UPLOAD_REPLY"), "ISTFILEITEMIDS")));
        case kLumetraCreateProject:
            return d->marketplaceLumetraDidCreateProject(
                *this,
                textOf(entry(entry(entry(reply, "LUMETRAIT_CREATEPROJECT_REPLY"), "PROJECT"), "PROJECT_ID")));
        default:
            return;  // 21 and 24 show their success by the finish alone
    }
}

// ---- the public requests

void vnMarketplace::getUser() {
    if (startRequest(kGetUser)) sendOrGuest(false);
}

void vnMarketplace::signOut() {
    mHttp->deleteAllCookies();
    if (startRequest(kSignOut)) sendRequest(kSignOut, mSessionID);
}

void vnMarketplace::getAsset(const std::string& assetID, bool asGuest) {
    if (!startRequest(kGetAsset)) return;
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
    mGetAssetsDescriptor = descriptor;
    sendOrGuest(false);
}

void vnMarketplace::getCategories(const std::string& mediaTypeID) {
    if (!startRequest(kGetCategories)) return;
    mCategoryMediaTypeID = mediaTypeID;
    sendOrGuest(true);
}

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
    mData.clear();
    mUploadServer = server;
    sendOrGuest(false);
}

void vnMarketplace::uploadData(const std::string& bytes, const std::string& server) {
    if (!startRequest(kUploadFile)) return;
    mFilename.clear();
    mData = bytes;
    mUploadServer = server;
    sendOrGuest(false);
}

void vnMarketplace::getDownloadServer() {
    if (startRequest(kGetDownloadServer)) sendOrGuest(true);
}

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
    if (!startRequest(toGallery ? kMoldraPublishAsset : kMoldraUnpublishAsset)) return;
    mAssetID = assetID;
    sendOrGuest(false);
}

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
    mFilenames = paths;
    mUploadServer = server;
    sendOrGuest(false);
}

void vnMarketplace::lumetraProcessUpload(const std::string& uploadID, const std::string& server) {
    if (!startRequest(kLumetraProcessUpload)) return;
    mUploadID = uploadID;
    mUploadServer = server;
    sendOrGuest(false);
}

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
    if (mSecure) url += "&secure=1";
    return url;
}

std::string vnMarketplace::getTransferURLForProject(const std::string& projectID) const {
    if (!mSecure) {
        log("Error: Transfer URL requested for non-secure session");
        return {};
    }
    if (!vnMarketplaceIsId(projectID)) {
        log("Error: Transfer URL requested for a project id that is no id: \"" + projectID + "\"");
        return {};
    }
    // The shop reads stgRU up to the end, PROJECT_NAME included.
    const std::string base = mScheme + "://" + mDomain;
    return base + "/Login/Index.cfm?action=transfer&Session=" + esc(mSessionID) +
           "&SecureSession=" + esc(mSecureSessionID) + "&stgRU=" + base +
           "/LumetraIt/Index.cfm/AddToCart?PROJECT_ID=" + projectID + "&PROJECT_NAME=LumetraIntroOrder";
}

std::string vnMarketplace::getThumbnailServer() const { return mScheme + "://" + mDomain + "/Preview/"; }

bool vnMarketplace::parseURLForSessionID(const std::string& url) {
    // Only a page of the member site, reached the configured way, names the session.
    const std::string origin = mScheme + "://" + mDomain;
    if (mDomain.empty() || url.compare(0, origin.size(), origin) != 0) return false;
    if (url.size() > origin.size() && url[origin.size()] != '/' && url[origin.size()] != '?') return false;
    const auto question = url.find('?');
    if (question == std::string::npos) return false;
    const std::string query = url.substr(question + 1, url.find('#', question) - question - 1);
    std::string session, secure;
    size_t at = 0;
    while (at <= query.size()) {
        const auto amp = std::min(query.find('&', at), query.size());
        const std::string pair = query.substr(at, amp - at);
        const auto equals = pair.find('=');
        if (equals != std::string::npos) {
            const std::string name = pair.substr(0, equals), value = percentDecoded(pair.substr(equals + 1));
            if (name == "Session" && session.empty()) session = value;
            if (name == "SecureSession" && secure.empty()) secure = value;
        }
        at = amp + 1;
    }
    if (session.empty()) return false;
    mSessionID = session;
    if (!mSecure) return true;
    if (secure.empty()) return false;
    mSecureSessionID = secure;
    return true;
}

// ---- text

std::string vnMarketplace::masked(std::string text) const {
    for (const std::string* secret : {&mSessionID, &mSecureSessionID, &mGuestSessionID}) {
        if (secret->empty()) continue;
        for (const std::string& form : {*secret, esc(*secret)}) {
            for (auto at = text.find(form); at != std::string::npos; at = text.find(form, at + 3))
                text.replace(at, form.size(), "***");
        }
    }
    // Whatever follows a session name in a query, held or not.
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto at = lower.find("session="); at != std::string::npos; at = lower.find("session=", at + 1)) {
        const auto begin = at + 8;
        auto end = begin;
        while (end < text.size() && std::string("&#\"' \t\r\n]").find(text[end]) == std::string::npos) ++end;
        if (end > begin && text.compare(begin, end - begin, "***") != 0) {
            text.replace(begin, end - begin, "***");
            lower.replace(begin, end - begin, "***");
        }
    }
    return text;
}

void vnMarketplace::log(const std::string& line) const { vnPlatform::Log::problem(masked(line)); }

}  // namespace vnOnline
