#pragma once

// What each online service's requests must be answered with, in one place
// for the clients, the screens and the fuzz targets that read the answers
// as they do (the folder listing's shape is vnCloudStorageReadListing's,
// Flickr's XML upload answer vnPhotoSharingJudgeUpload's).

#include "Online/vnOnlineAnswer.h"

namespace vnOnline::vnShareAnswers {

// Facebook: the token exchange, the user (a name to show), the albums
// (each named, with an id to upload to) and the stored photo's id.
inline const vnOnlineShape kFacebookToken{vnOnlineKind::kObject, {{"access_token", vnOnlineKind::kText}}};
inline const vnOnlineShape kFacebookUser{vnOnlineKind::kObject, {{"name", vnOnlineKind::kText}}};
inline const vnOnlineShape kFacebookAlbums{
    vnOnlineKind::kList,
    {{"[]", vnOnlineKind::kObject}, {"[].name", vnOnlineKind::kText}, {"[].aid", vnOnlineKind::kId}}};
inline const vnOnlineShape kFacebookUpload{vnOnlineKind::kObject, {{"pid", vnOnlineKind::kId}}};

// YouTube: the uploads feed, and the stored video's entry with its id.
inline const vnOnlineShape kYouTubeFeed{vnOnlineKind::kObject, {{"feed", vnOnlineKind::kObject}}};
inline const vnOnlineShape kYouTubeUpload{vnOnlineKind::kObject, {{"entry.id", vnOnlineKind::kId}}};

// Flickr: the user's groups (each named, with its id), and a call that
// only answers "stat": "ok".
inline const vnOnlineShape kFlickrGroups{vnOnlineKind::kObject,
                                         {{"groups", vnOnlineKind::kObject},
                                          {"groups.group", vnOnlineKind::kList},
                                          {"groups.group.[].name", vnOnlineKind::kText},
                                          {"groups.group.[].nsid", vnOnlineKind::kText}}};
inline const vnOnlineShape kFlickrDone{vnOnlineKind::kObject, {}};

// Dropbox: the account (a name to show) and a stored file's path.
inline const vnOnlineShape kDropboxAccount{vnOnlineKind::kObject, {{"display_name", vnOnlineKind::kText}}};
inline const vnOnlineShape kDropboxStored{vnOnlineKind::kObject, {{"path", vnOnlineKind::kText}}};

// The marketplace (its server writes a name or an id of digits as a
// number): a guest session, the member (a name to show), the upload and
// download servers, a new Moldra asset's id, a processed upload's file
// item ids and a new project's id. Requests that only say "done" (a
// sign-out, a like, the plan upload whose answer is text, a download) have
// their answers' bodies unread; those whose answer goes whole to the
// caller (assets, searches, files) answer a JSON object or list.
inline const vnOnlineShape kMarketplaceSession{vnOnlineKind::kObject, {{"SESSION", vnOnlineKind::kId}}};
inline const vnOnlineShape kMarketplaceMember{vnOnlineKind::kObject, {{"MEMBERNAME", vnOnlineKind::kName}}};
inline const vnOnlineShape kMarketplaceUploadServer{vnOnlineKind::kObject, {{"UPLOAD", vnOnlineKind::kText}}};
inline const vnOnlineShape kMarketplaceDownloadServer{vnOnlineKind::kObject,
                                                      {{"DOWNLOAD", vnOnlineKind::kText}}};
inline const vnOnlineShape kMarketplaceAsset{vnOnlineKind::kObject, {{"ASSETID", vnOnlineKind::kId}}};
inline const vnOnlineShape kMarketplaceProcessed{
    vnOnlineKind::kObject, {{"FILESYSTEMR2_UPLOAD_REPLY.ISTFILEITEMIDS", vnOnlineKind::kId}}};
inline const vnOnlineShape kMarketplaceProject{
    vnOnlineKind::kObject, {{"LUMETRAIT_CREATEPROJECT_REPLY.PROJECT.PROJECT_ID", vnOnlineKind::kId}}};
inline const vnOnlineShape kMarketplaceDone{vnOnlineKind::kUnread, {}};
inline const vnOnlineShape kMarketplaceReply{vnOnlineKind::kTree, {}};

}  // namespace vnOnline::vnShareAnswers
