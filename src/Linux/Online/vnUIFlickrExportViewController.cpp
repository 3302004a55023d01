/*
 * Drives an export on one reusable request object, whose tag tells the reply handlers which step
 * has ended. Images go up one at a time: each completed upload stores the new photo's identifier
 * and starts the next image. After the last, every usable ticked group is paired with every photo
 * in a queue, and each reply sends the next pair. The end of the export dismisses the screen and
 * informs the delegate. Methods change the members and then call updateUI, which works out the
 * look of the controls from them. Since a presenter or delegate may destroy the screen during a
 * call, a shared alive flag is tested before members are used again.
 */
#include "Online/vnUIFlickrExportViewController.h"
#include "Online/vnShareAnswers.h"

#include <algorithm>

#include "Online/vnOnlineJPEG.h"
#include "Online/vnOnlineLoopback.h"
#include "Online/vnOnlineTitleBar.h"
#include "Platform/vnPlatformLog.h"

using namespace vnPlatform;

namespace vnOnline {

namespace {

// The request carries one of these as its tag, and the completion and failure handlers branch on
// it. Each must be set before its call is made, or the reply is handled as another step's.
constexpr const char* kUploading = "uploading";
constexpr const char* kGettingGroups = "gettingGroups";
constexpr const char* kAddingToGroup = "addingToGroup";
// Only group rows are recycled, under this identifier; the form and privacy rows are kept as
// members.
constexpr const char* kGroupCell = "GroupCellIdentifier";

// "is_public", "is_family", "is_friend" for each privacy level; any other
// level sends the first row.
constexpr const char* kPrivacyFlags[5][3] = {
    {"0", "0", "0"}, {"1", "1", "1"}, {"0", "1", "0"}, {"0", "0", "1"}, {"0", "1", "1"}};
// Indexed by the same level as kPrivacyFlags, so the two tables must keep one order: level 3 reads
// "Friends" here and sets only is_friend there.
constexpr const char* kPrivacyNames[5] = {"Private", "Public", "Family", "Friends", "Family & Friends"};

// Returns the first direct child that casts to T, or null, without looking deeper. A group cell
// holds one button and one image view, so the type alone picks each out. The view keeps ownership
// of what is returned.
template <typename T>
T* firstSubview(View& view) {
    for (const auto& sub : view.subviews())
        if (auto* found = dynamic_cast<T*>(sub.get())) return found;
    return nullptr;
}

}  // namespace

// openURL starts as the static openInBrowser, and a presenter may put its own opener in its place.
vnUIFlickrExportViewController::vnUIFlickrExportViewController(NotificationCenter& centre)
    : openURL(&vnUIFlickrExportViewController::openInBrowser), mCentre(centre) {
    setTitle("Flickr");
}

// Cuts the ties through which other objects could call back into a destroyed screen. The flag
// falls first, because callbacks that hold a copy of it test it before they touch a member.
vnUIFlickrExportViewController::~vnUIFlickrExportViewController() {
    *mAlive = false;
    for (const NotificationCenter::ObserverId id : mObservers) mCentre.removeObserver(id);
    // Reset by hand because members die in reverse order of declaration: left alone, the request
    // would outlive the widgets and the alive flag while still having this screen as its delegate.
    mRequest.reset();
    // The table exists only once loadView has run. It is shared, so it may live on after the
    // screen and must not keep pointers to it.
    if (mTable) {
        mTable->setDataSource(nullptr);
        mTable->setDelegate(nullptr);
    }
    if (mAlert) mAlert->setDismissHandler(nullptr);
}

bool vnUIFlickrExportViewController::openInBrowser(const std::string& address, std::string& problem) {
    return vnOnlineOpenInBrowser(address, problem);
}

void vnUIFlickrExportViewController::loadView() {
    // Tall enough for the form, the privacy rows and a few groups in view.
    auto root = std::make_shared<View>(Rect(0, 0, 320, 600));
    root->setBackgroundColor(Color::grey(0.85f));

    vnOnlineTitleBar titleBar = vnOnlineMakeTitleBar(
        "Flickr", Color::grey(0.2f), [this] { close(); }, [this] { signInOut(); });
    mTitle = titleBar.title;
    mClose = titleBar.close;
    mSignInOut = titleBar.signInOut;
    root->addSubview(titleBar.bar);

    // These views share one strip at y 48. updateUI shows either the status alone, or the spinner
    // with the waiting label, or the spinner with the uploading label and the bar.
    mStatus = std::make_shared<Label>(Rect(10, 48, 300, 20), "Not signed in");
    mWaiting = std::make_shared<Label>(Rect(40, 48, 270, 20), "Adding to Groups");
    mUploadingLabel = std::make_shared<Label>(Rect(40, 48, 150, 20), "Uploading...");
    mActivity = std::make_shared<ActivityIndicator>(ActivityIndicator::Style::Gray);
    mActivity->setFrame(Rect(10, 48, 20, 20));
    mProgressView = std::make_shared<ProgressView>(Rect(195, 54, 115, 9));
    for (const auto& v :
         std::initializer_list<View::Ptr>{mStatus, mWaiting, mUploadingLabel, mActivity, mProgressView})
        root->addSubview(v);

    // Makes a cell and, through the reference, sets the member for the field inside it. The cells
    // are made once and kept, so typed text survives a reload of the table.
    const auto fieldCell = [](std::shared_ptr<TextField>& field, const std::string& placeholder) {
        auto cell = std::make_shared<TableViewCell>();
        field = std::make_shared<TextField>(Rect(10, 7, 300, 30));
        field->setPlaceholder(placeholder);
        cell->addSubview(field);
        return cell;
    };
    mTitleCell = fieldCell(mTitleField, "Title");
    mDescriptionCell = fieldCell(mDescriptionField, "Description");
    mTagsCell = fieldCell(mTagsField, "Tags");
    // Return walks title, description, tags, then puts the keyboard away.
    mTitleField->setReturnHandler([this](TextField& field) {
        field.endEditing();
        mDescriptionField->beginEditing();
        return true;
    });
    mDescriptionField->setReturnHandler([this](TextField& field) {
        field.endEditing();
        mTagsField->beginEditing();
        return true;
    });
    mTagsField->setReturnHandler([](TextField& field) {
        field.endEditing();
        return true;
    });
    // The whole row chooses; the check mark only shows the choice.
    for (unsigned level = 0; level < 5; ++level) {
        // Each pass captures level by value, so every chooser keeps its own number from 0 to 4.
        auto cell = std::make_shared<TableViewCell>();
        auto chooser = std::make_shared<Button>(Rect(0, 0, 260, 44), kPrivacyNames[level]);
        chooser->setTitleColor(Color::black());
        chooser->addTarget(ControlEvent::TouchUpInside, [this, level](Control&) { setPrivacy(level); });
        cell->addSubview(chooser);
        mPrivacyChecks[level] = std::make_shared<Button>(Rect(270, 7, 40, 30), "✓");
        mPrivacyChecks[level]->setTitleColor(Color::rgb(50, 79, 133));
        mPrivacyChecks[level]->setUserInteractionEnabled(false);
        cell->addSubview(mPrivacyChecks[level]);
        mPrivacyCells[level] = cell;
    }

    // The table fills the space between the status strip, which ends at 72, and the tool bar: 72 +
    // 484 = 556, and 556 + 44 gives the root's height of 600.
    mTable = std::make_shared<TableView>(Rect(0, 72, 320, 484));
    mTable->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    mTable->setDataSource(this);
    mTable->setDelegate(this);
    root->addSubview(mTable);

    // Has the table's frame and is added after it, so it covers the form with half-transparent
    // grey. updateUI hides it once the user is signed in.
    mDisable = std::make_shared<View>(Rect(0, 72, 320, 484));
    mDisable->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    mDisable->setBackgroundColor(Color::grey(0.5f, 0.5f));
    root->addSubview(mDisable);

    auto toolBar = std::make_shared<View>(Rect(0, 556, 320, 44));
    toolBar->setAutoresizingMask(View::FlexibleWidth | View::FlexibleTopMargin);
    toolBar->setBackgroundColor(Color::grey(0.2f));
    mUpload = std::make_shared<Button>(Rect(90, 7, 140, 30), "Export");
    mUpload->addTarget(ControlEvent::TouchUpInside, [this](Control&) { upload(); });
    toolBar->addSubview(mUpload);
    root->addSubview(toolBar);
    setView(root);
}

// Puts the export state back to its start and makes the request, so the data source and tags must
// be set before the view loads. Without a data source there is no request, and upload and
// requestGroups then return at once.
void vnUIFlickrExportViewController::viewDidLoad() {
    mUploading = false;
    mAddingToGroups = false;
    mPrivacy = 0;
    if (dataSource) {
        mRequest = dataSource->flickrControllerContext().makeRequest(this);
        mRequest->setTimeout(kRequestTimeout);
    } else {
        Log::problem("Flickr: the export screen has no data source, so nobody can sign in");
    }
    mPhotoIds.clear();
    mAddToGroupQueue.clear();
    mTagsField->setText(tags);
    mSelectedGroups.clear();
    // From here on the list is never empty: a fetched list replaces it only when it holds at least
    // one group.
    resetGroups();
    // A user who is already signed in gets the groups now; otherwise the fetch waits for the
    // authorisation notification.
    if (signedIn()) requestGroups();
    // The handlers capture this, so their identifiers are kept for the destructor to remove them.
    mObservers.push_back(
        mCentre.addObserver(kAuthNotification, [this](const std::string&) { authNotification(); }));
    mObservers.push_back(mCentre.addObserver(kDidEnterBackgroundNotification,
                                             [this](const std::string&) { didEnterBackground(); }));
    updateUI();
}

void vnUIFlickrExportViewController::viewWillAppear(bool) { updateUI(); }

// Section 0 holds title and description, 1 the tags, 2 the five privacy levels and 3 the groups.
// cellForRow and the loop at the end of updateUI rely on the same numbering.
int vnUIFlickrExportViewController::numberOfRows(TableView&, int section) {
    switch (section) {
        case 0:
            return 2;
        case 1:
            return 1;
        case 2:
            return 5;
        default:
            return int(mGroups.size());
    }
}

// Sections 0 to 2 hand out the cells kept from loadView. A recycled group cell still shows another
// row's content, so its title, tag and check mark are set on every call.
std::shared_ptr<TableViewCell> vnUIFlickrExportViewController::cellForRow(TableView& table, IndexPath path) {
    switch (path.section) {
        case 0:
            return path.row == 0 ? mTitleCell : mDescriptionCell;
        case 1:
            return mTagsCell;
        case 2:
            // Clamping keeps the index inside the array of five: row 7 would give the cell of
            // level 4.
            return mPrivacyCells[std::clamp(path.row, 0, 4)];
        default:
            break;
    }
    std::shared_ptr<TableViewCell> cell = table.dequeueReusableCell(kGroupCell);
    if (!cell) {
        cell = std::make_shared<TableViewCell>(kGroupCell);
        auto button = std::make_shared<Button>(Rect(37, 7, 256, 31));
        button->setFont(Font{"DejaVu Sans", 12});
        button->setTitleColor(Color::black());
        // Attached once, when the cell is made. The handler finds the group through the button's
        // tag, so a recycled cell needs only a new tag, not a new target.
        button->addTarget(ControlEvent::TouchUpInside, [this](Control& sender) { groupSelected(sender); });
        cell->addSubview(button);
        cell->addSubview(std::make_shared<ImageView>("vnUIFlickrCheckMark.png", Rect(7, 11, 22, 22)));
    }
    auto* button = firstSubview<Button>(*cell);
    auto* check = firstSubview<ImageView>(*cell);
    // A row outside the list gets an empty title instead of reading past the end of mGroups.
    const bool known = path.row >= 0 && size_t(path.row) < mGroups.size();
    if (button) {
        button->setTitle(known ? mGroups[size_t(path.row)].name : std::string());
        button->setTag(path.row);
    }
    if (check) check->setHidden(!isGroupIndexSelected(path.row));
    return cell;
}

double vnUIFlickrExportViewController::heightForRow(TableView&, IndexPath) { return 44; }

// Asks the client for its token on each call and keeps no flag, so a sign-in or sign-out made
// elsewhere is seen at the next call.
bool vnUIFlickrExportViewController::signedIn() const {
    return dataSource && dataSource->flickrControllerContext().hasAuthToken();
}

void vnUIFlickrExportViewController::close() { dismissUI(); }

void vnUIFlickrExportViewController::signInOut() {
    if (signedIn())
        signOut();
    else
        signIn();
}

// Shows one alert at a time and passes the pressed button's index to answer; both callers act only
// on 1, the button beside Cancel. An alert still up from before loses its handler, so its answer
// is never delivered.
void vnUIFlickrExportViewController::showAlert(std::shared_ptr<AlertView> alert,
                                               std::function<void(int)> answer) {
    if (mAlert) mAlert->setDismissHandler(nullptr);
    mAlert = std::move(alert);
    // The handler holds its own reference to the flag, so the test stays valid after the screen
    // has gone.
    const std::shared_ptr<bool> alive = mAlive;
    mAlert->setDismissHandler([this, alive, answer](ButtonPanel&, int index) {
        if (!*alive) return;
        // Cleared before answer runs: an alert that the answer itself shows is stored in mAlert
        // and would be lost if the reset came later.
        mAlert = nullptr;
        answer(index);
    });
    // Without a window nobody can answer, so answer is not called and the step that asked does not
    // go on.
    if (!mAlert->show()) {
        Log::problem("Flickr: \"" + mAlert->message() + "\" cannot be shown without a window");
        mAlert->setDismissHandler(nullptr);
        mAlert = nullptr;
    }
}

// Asks the user first, then requests an address for write access and opens it in the browser.
// Nothing here marks the user as signed in: signedIn turns true when the client has a token, and
// the notification refreshes the screen.
void vnUIFlickrExportViewController::signIn() {
    if (!dataSource) return;
    showAlert(std::make_shared<AlertView>(
                  "", "We will now open your web browser so you can sign in and authorize this application",
                  "Cancel", std::vector<std::string>{"OK"}),
              [this](int index) {
                  if (index != 1 || !dataSource) return;
                  // The address arrives through a callback that may run after the screen has been
                  // destroyed, so it carries the flag along.
                  const std::shared_ptr<bool> alive = mAlive;
                  dataSource->flickrControllerContext().requestSignInAddress(
                      "write", [this, alive](const std::string& address, const std::string& problem) {
                          if (!*alive) return;
                          if (address.empty()) {
                              Log::problem("Flickr: " + problem);
                              return;
                          }
                          std::string why;
                          // A missing opener and an opener that fails without a reason both leave
                          // why empty and are logged as "no browser".
                          if (!openURL || !openURL(address, why))
                              Log::problem("Flickr: the sign-in page cannot be opened: " +
                                           (why.empty() ? std::string("no browser") : why));
                      });
              });
}

// The order matters: updateUI asks the client for its token, so the delegate has to drop it first.
void vnUIFlickrExportViewController::signOut() {
    if (delegate) delegate->flickrControllerDidSignOut();
    updateUI();
}

void vnUIFlickrExportViewController::authNotification() {
    requestGroups();
    updateUI();
}

// Covers the group step too, since mUploading stays true until finishUpload runs.
void vnUIFlickrExportViewController::didEnterBackground() {
    if (mUploading) cancelUpload();
}

// The groups arrive later in photoSharingRequestDidComplete. A failed fetch is only logged and
// leaves the present list in place.
void vnUIFlickrExportViewController::requestGroups() {
    // One request serves every step; an export under way keeps it.
    if (!mRequest || mUploading) return;
    mRequest->setTag(kGettingGroups);
    mRequest->callMethodWithGET("flickr.groups.pools.getGroups", {}, vnShareAnswers::kFlickrGroups);
}

// The placeholder's empty nsid is the mark by which groupSelected and the pairing of groups with
// photos pass it over.
void vnUIFlickrExportViewController::resetGroups() {
    mGroups = {Group{"You don't belong to any groups", {}}};
}

// Toggles a tick. Indices are kept in the order ticked, which becomes the posting order: ticking
// row 2 and then row 0 gives {2, 0}.
void vnUIFlickrExportViewController::groupSelected(Control& sender) {
    const int index = sender.tag();
    // The placeholder row names no group to add photos to: it cannot be ticked.
    if (index < 0 || size_t(index) >= mGroups.size() || mGroups[size_t(index)].nsid.empty()) return;
    const auto found = std::find(mSelectedGroups.begin(), mSelectedGroups.end(), index);
    if (found != mSelectedGroups.end())
        mSelectedGroups.erase(found);
    else
        mSelectedGroups.push_back(index);
    updateUI();
}

bool vnUIFlickrExportViewController::isGroupIndexSelected(int index) const {
    return std::find(mSelectedGroups.begin(), mSelectedGroups.end(), index) != mSelectedGroups.end();
}

void vnUIFlickrExportViewController::setPrivacy(unsigned level) {
    if (mPrivacy == level) return;
    mPrivacy = level;
    updateUI();
}

// One button both starts and cancels, so a running export is tested for first.
void vnUIFlickrExportViewController::upload() {
    if (mUploading) {
        cancelUpload();
        return;
    }
    // The button is disabled then; the action is refused all the same.
    if (exportItems.empty() || !signedIn() || !mRequest) return;
    // Identifiers left from an earlier export would otherwise be posted to the groups again.
    mPhotoIds.clear();
    mAddToGroupQueue.clear();
    // Level 0 with a group ticked needs the user's consent, because group members will see the
    // private photo. Any answer but "Export" leaves the export unstarted.
    if (!mSelectedGroups.empty() && mPrivacy == 0) {
        showAlert(std::make_shared<AlertView>(
                      "",
                      "This photo is private. If you export it to a group, the members of "
                      "that group will be able to view, comment on, tag and add notes to it.",
                      "Cancel", std::vector<std::string>{"Export"}),
                  [this](int index) {
                      if (index == 1) startUpload();
                  });
        return;
    }
    startUpload();
}

// The conditions are tested again because the answer to the warning comes later, and exportItems
// is open to change in the meantime.
void vnUIFlickrExportViewController::startUpload() {
    if (exportItems.empty() || !mRequest) return;
    mUploading = true;
    mExportIndex = 0;
    exportImage();
}

// Encodes and sends the image at mExportIndex, which must lie inside exportItems. It does not wait
// for the upload: the completion handler moves the index on and calls it again.
void vnUIFlickrExportViewController::exportImage() {
    mProgress = 0;
    mAddingToGroups = false;
    const vn::Reference<vnImage::Image>& image = exportItems[size_t(mExportIndex)];
    // A null image and a failed encoding both give an empty string, so one test covers them.
    std::string jpeg = image ? vnOnlineJPEG(*image, 100) : std::string();
    if (jpeg.empty()) {
        // An image that cannot be encoded fails the export as a refused upload does.
        photoSharingRequestDidFail(
            *mRequest, vnPhotoSharingError{
                           0, 0, "image " + std::to_string(mExportIndex + 1) + " cannot be encoded as JPEG"});
        return;
    }
    // An empty title field sends the word "Title", while description and tags go out as typed,
    // even when empty.
    const std::string title = mTitleField->text().empty() ? "Title" : mTitleField->text();
    // Level 4, for example, sends is_public 0, is_family 1 and is_friend 1.
    const auto& flags = kPrivacyFlags[mPrivacy < 5 ? mPrivacy : 0];
    mRequest->setTag(kUploading);
    mRequest->uploadImage(std::move(jpeg), title, "image/jpeg",
                          {{"is_public", flags[0]},
                           {"is_family", flags[1]},
                           {"is_friend", flags[2]},
                           {"description", mDescriptionField->text()},
                           {"tags", mTagsField->text()}});
    // Stays set through the remaining images and the group step, until finishUpload clears it.
    mKeepAwake = true;
    updateUI();
}

// Takes one pair off the front of the queue and posts it. Since a pair leaves before its call is
// made, an empty queue in the completion handler means that the last pair has been answered.
void vnUIFlickrExportViewController::sendAddToGroupRequest() {
    if (mAddToGroupQueue.size() < 2) return;
    // Copied out because the erase below destroys the queue's own strings.
    const std::string group = mAddToGroupQueue[0];
    const std::string photo = mAddToGroupQueue[1];
    mAddToGroupQueue.erase(mAddToGroupQueue.begin(), mAddToGroupQueue.begin() + 2);
    mRequest->setTag(kAddingToGroup);
    mRequest->callMethodWithPOST("flickr.groups.pools.add", {{"photo_id", photo}, {"group_id", group}},
                                 vnShareAnswers::kFlickrDone);
}

// Either call may destroy the screen. The flag is therefore held in a local copy and tested before
// delegate is read, and callers must test their own copy before they use a member.
void vnUIFlickrExportViewController::uploadSuccess() {
    const std::shared_ptr<bool> alive = mAlive;
    dismissUI();
    if (*alive && delegate && delegate->flickrControllerDidExport) delegate->flickrControllerDidExport();
}

// Clears the running state but neither cancels the request nor redraws, so callers follow it with
// updateUI. The ticked groups and the typed text stay for another export.
void vnUIFlickrExportViewController::finishUpload() {
    mUploading = false;
    mKeepAwake = false;
    mPhotoIds.clear();
    mAddToGroupQueue.clear();
}

// Stops either step and leaves the screen up. The request object is kept, since the next export
// uses it again.
void vnUIFlickrExportViewController::cancelUpload() {
    if (mRequest) mRequest->cancel();
    finishUpload();
    updateUI();
}

void vnUIFlickrExportViewController::dismissUI() {
    if (dismiss) dismiss();
}

// Moves the work on by one step for each reply, chosen by the tag: a group list fills the table,
// an upload leads to the next image or the group step, and a group reply leads to the next pair or
// the end.
void vnUIFlickrExportViewController::photoSharingRequestDidComplete(vnPhotoSharingRequest& request,
                                                                    const Value& reply) {
    const std::string tag = request.tag();
    const std::shared_ptr<bool> alive = mAlive;
    if (tag == kGettingGroups) {
        std::vector<Group> found;
        // A group's name is the service's text: shown cleaned.
        for (const Value& group : reply["groups"]["group"].array())
            found.push_back(Group{vnOnlineCleanText(group["name"].string()), group["nsid"].string()});
        if (found.empty())
            resetGroups();
        else
            mGroups = std::move(found);
        // The number of rows may have changed, which updateUI does not deal with: it only sets
        // marks on existing cells.
        if (mTable) mTable->reloadData();
    } else if (tag == kUploading) {
        mPhotoIds.push_back(reply["photoid"].string());
        // Moves on only after a reply: with three images it passes 0, 1 and 2, and at 3 the group
        // step begins.
        ++mExportIndex;
        if (size_t(mExportIndex) < exportItems.size()) {
            exportImage();
            return;
        }
        // Each ticked group in the order ticked, each photo in upload order;
        // a tick that names no group (the list changed) is passed over.
        for (const int index : mSelectedGroups) {
            if (index < 0 || size_t(index) >= mGroups.size() || mGroups[size_t(index)].nsid.empty()) continue;
            // Groups A and B with photos 1 and 2 queue as A 1, A 2, B 1, B 2: four pairs, so four
            // calls.
            for (const std::string& photo : mPhotoIds) {
                mAddToGroupQueue.push_back(mGroups[size_t(index)].nsid);
                mAddToGroupQueue.push_back(photo);
            }
        }
        // Only the first pair is sent here, because the single request carries one call at a time;
        // each reply sends the next.
        if (!mAddToGroupQueue.empty()) {
            mAddingToGroups = true;
            sendAddToGroupRequest();
        } else {
            uploadSuccess();
            // The dismissal may have destroyed the screen, and finishUpload writes to its members.
            if (!*alive) return;
            finishUpload();
        }
    } else if (tag == kAddingToGroup) {
        if (!mAddToGroupQueue.empty()) {
            sendAddToGroupRequest();
        } else {
            mAddingToGroups = false;
            uploadSuccess();
            if (!*alive) return;
            finishUpload();
        }
    }
    updateUI();
}

// Treats a failure by its step. A refused upload ends the export but leaves the screen up, a group
// failure dismisses it because the photos are already uploaded, and a failed group list is only
// logged. Nothing here takes back photos already sent.
void vnUIFlickrExportViewController::photoSharingRequestDidFail(vnPhotoSharingRequest& request,
                                                                const vnPhotoSharingError& error) {
    const std::string tag = request.tag();
    const std::shared_ptr<bool> alive = mAlive;
    if (tag == kUploading) {
        Log::problem("Flickr: image " + std::to_string(mExportIndex + 1) + " of " +
                     std::to_string(exportItems.size()) + " was not exported: " + error.message);
        if (delegate && delegate->flickrControllerExportFailedWithError)
            delegate->flickrControllerExportFailedWithError(error);
        // The delegate may take the screen away in answer to the error.
        if (!*alive) return;
        finishUpload();
    } else if (tag == kAddingToGroup) {
        Log::problem("Flickr: the photos were exported but not all were added to the groups: " +
                     error.message);
        mAddingToGroups = false;
        dismissUI();
        if (!*alive) return;
        if (delegate && delegate->flickrControllerDidExportWithGroupError)
            delegate->flickrControllerDidExportWithGroupError(error);
        if (!*alive) return;
        finishUpload();
    } else if (tag == kGettingGroups) {
        Log::problem("Flickr: the list of groups could not be fetched: " + error.message);
    }
    updateUI();
}

// Measures the current image only: exportImage sets the progress back to 0, so the bar runs once
// for each image. A total of zero or less gives no fraction and is passed over.
void vnUIFlickrExportViewController::photoSharingRequestDidSendBytes(vnPhotoSharingRequest&, long long sent,
                                                                     long long total) {
    if (total <= 0) return;
    // Divided as doubles: 1 of 4 bytes gives 0.25, where whole-number division would stay at 0
    // until the end.
    mProgress = float(double(sent) / double(total));
    updateUI();
}

// Derives the controls from the members and the client's token, so it can be called after any
// change and repeated at will.
void vnUIFlickrExportViewController::updateUI() {
    // The privacy setters are public and may be called before the view loads, while the widgets
    // are still null.
    if (!isViewLoaded()) return;
    const bool in = signedIn();
    mSignInOut->setTitle(in ? "Sign Out" : "Sign In");
    mStatus->setText(in ? "User: " + (dataSource ? dataSource->flickrControllerUsername() : std::string())
                        : "Not signed in");
    mDisable->setHidden(in);
    if (mUploading) {
        mSignInOut->setEnabled(false);
        // With Close and Sign Out disabled, the upload button, now "Cancel Upload", is the way to
        // stop.
        mClose->setEnabled(false);
        mActivity->startAnimating();
        mStatus->setHidden(true);
        mWaiting->setText("Adding to Groups");
        mWaiting->setHidden(!mAddingToGroups);
        mUploadingLabel->setHidden(mAddingToGroups);
        mProgressView->setHidden(mAddingToGroups);
        if (!mAddingToGroups) mProgressView->setProgress(mProgress);
    } else {
        mActivity->stopAnimating();
        mSignInOut->setEnabled(true);
        mClose->setEnabled(true);
        mStatus->setHidden(false);
        mWaiting->setHidden(true);
        mUploadingLabel->setHidden(true);
        mProgressView->setHidden(true);
    }
    mUpload->setTitle(mUploading ? "Cancel Upload" : "Export");
    mUpload->setEnabled(mUploading || (!exportItems.empty() && in));
    for (unsigned level = 0; level < 5; ++level) mPrivacyChecks[level]->setHidden(level != mPrivacy);
    // A group row without a cell at the moment is skipped; cellForRow sets its mark when the table
    // asks for it.
    for (int row = 0; row < int(mGroups.size()); ++row)
        if (TableViewCell* cell = mTable->cellForRow(IndexPath{3, row}))
            if (auto* check = firstSubview<ImageView>(*cell)) check->setHidden(!isGroupIndexSelected(row));
}

}  // namespace vnOnline
