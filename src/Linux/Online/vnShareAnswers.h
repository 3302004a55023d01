#pragma once

// What each share service's requests must be answered with, in one place
// for the clients, the screens and the fuzz target that reads the answers
// as they do (the folder listing's shape is vnCloudStorageReadListing's).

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

}  // namespace vnOnline::vnShareAnswers
