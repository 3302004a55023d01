#pragma once

// The edition information screen: the intro clip playing in a loop, a
// caption, four lines each with a check mark, and a button that opens the
// product's web page in the user's browser. The kits screen pushes it.

#include <memory>
#include <string>

#include "Platform/UI/vnUIViewController.h"
#include "Platform/vnPlatformNotificationCenter.h"

namespace vnPlatform {
class Button;
class ImageView;
class Label;
class View;
}  // namespace vnPlatform

class lmAppDelegate;
class lmMoviePlayerController;

class lmLumetraProViewController : public vnPlatform::ViewController {
public:
    // The user setting that holds the web page's address, and the address
    // without it.
    static constexpr const char* kWebPageKey = "LumetraProWebPage";
    static constexpr const char* kWebPageDefault = "https://www.torvanex.com/lumetra/";
    // Posted by a player leaving full screen.
    static constexpr const char* kWillExitFullscreen = "MPMoviePlayerWillExitFullscreenNotification";

    // The intro clip among the program's resources.
    static std::string introMoviePath();

    // The delegate outlives the screen.
    explicit lmLumetraProViewController(lmAppDelegate& app, std::string moviePath = introMoviePath());
    ~lmLumetraProViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;
    void willAnimateRotation(int orientation, double duration) override;

    // Puts the views in their places for the orientation within one
    // animation of the duration.
    void layoutForOrientation(int orientation, double duration);
    // The layout for the current orientation again, at once.
    void fullScreenExit();
    // Opens the web page's address with xdg-open, which honours $BROWSER.
    void loadWebPage();
    // The address loadWebPage opens: the user setting, else the default.
    std::string webPageAddress() const;

    lmMoviePlayerController* player() const { return mPlayer.get(); }
    vnPlatform::View* playerView() const { return mPlayerView.get(); }
    vnPlatform::Label* caption() const { return mCaption.get(); }
    vnPlatform::Label* label1() const { return mLabels[0].get(); }
    vnPlatform::Label* label2() const { return mLabels[1].get(); }
    vnPlatform::Label* label3() const { return mLabels[2].get(); }
    vnPlatform::Label* label4() const { return mLabels[3].get(); }
    vnPlatform::ImageView* check1() const { return mChecks[0].get(); }
    vnPlatform::ImageView* check2() const { return mChecks[1].get(); }
    vnPlatform::ImageView* check3() const { return mChecks[2].get(); }
    vnPlatform::ImageView* check4() const { return mChecks[3].get(); }
    vnPlatform::Button* button() const { return mButton.get(); }

private:
    // The frames laid out in the window's room when the device's do not
    // show everything whole in it; the texts smaller where it is too small
    // for them.
    void layoutInRoom(const vnPlatform::Rect& room, bool portrait, vnPlatform::Rect& player,
                      vnPlatform::Rect& caption, vnPlatform::Point& button, vnPlatform::Rect (&lines)[4],
                      vnPlatform::Size& mark);
    // One try at it with the texts as they are set; false when the lines do
    // not fit between the caption and the button, or upright leave the clip
    // less than its share. mark: the check marks' size.
    bool placeInRoom(const vnPlatform::Rect& room, bool portrait, vnPlatform::Rect& player,
                     vnPlatform::Rect& caption, vnPlatform::Point& button, vnPlatform::Rect (&lines)[4],
                     vnPlatform::Size& mark) const;
    // The check marks' pictures' own size.
    vnPlatform::Size markSize() const;
    // The caption's and the lines' fonts at this share of their sizes.
    void setTextScale(double scale);
    void releasePlayer();
    void stopObserving();

    lmAppDelegate& mApp;
    std::string mMoviePath;
    std::unique_ptr<lmMoviePlayerController> mPlayer;
    vnPlatform::NotificationCenter::ObserverId mObserver = 0;
    std::shared_ptr<vnPlatform::View> mPlayerView;
    std::shared_ptr<vnPlatform::Label> mCaption;
    std::shared_ptr<vnPlatform::Label> mLabels[4];
    std::shared_ptr<vnPlatform::ImageView> mChecks[4];
    std::shared_ptr<vnPlatform::Button> mButton;
    // The share of their full sizes the texts are set at.
    double mTextScale = 1;
};
