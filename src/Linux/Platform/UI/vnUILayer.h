#pragma once

// The layer tree the painter draws: each layer has a position (where its
// anchor point lies in the superlayer), bounds, a transform about the
// anchor, an opacity, a background colour, an image by name and sublayers.
// Every view owns one layer; screens may add bare layers of their own.
//
// A Transaction groups changes: the model has no frames in between, so the
// final values hold at once, and the completion runs on the next pass of
// the screen's run loop, as when the animation has ended.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/vnUIGeometry.h"

namespace vnPlatform {

class View;
class RunLoop;

class Layer {
public:
    using Ptr = std::shared_ptr<Layer>;

    Layer() = default;
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    Point position() const { return mPosition; }
    void setPosition(Point p);
    Rect bounds() const { return mBounds; }
    void setBounds(const Rect& r);
    // (0.5, 0.5): the centre.
    Point anchorPoint() const { return mAnchor; }
    void setAnchorPoint(Point p);
    const Affine& transform() const { return mTransform; }
    void setTransform(const Affine& t);
    // The box around the transformed bounds, in the superlayer. Setting it
    // keeps the transform and places the untransformed bounds.
    Rect frame() const;
    void setFrame(const Rect& r);

    float opacity() const { return mOpacity; }
    void setOpacity(float o);
    bool isHidden() const { return mHidden; }
    void setHidden(bool h);
    Color backgroundColor() const { return mBackground; }
    void setBackgroundColor(Color c);
    // An image by name, stretched over the bounds; empty: none.
    const std::string& contentsImage() const { return mContents; }
    void setContentsImage(std::string name);
    bool masksToBounds() const { return mMasks; }
    void setMasksToBounds(bool m) { mMasks = m; }
    double borderWidth() const { return mBorderWidth; }
    void setBorderWidth(double w) { mBorderWidth = w; }
    Color borderColor() const { return mBorderColor; }
    void setBorderColor(Color c) { mBorderColor = c; }
    double cornerRadius() const { return mCornerRadius; }
    void setCornerRadius(double r) { mCornerRadius = r; }

    // The duration of the transaction that last changed a property here.
    double lastAnimationDuration() const { return mLastDuration; }

    Layer* superlayer() const { return mSuperlayer; }
    const std::vector<Ptr>& sublayers() const { return mSublayers; }
    // Moves the layer here from wherever it was, in front of the others;
    // this layer and those above it are refused.
    void addSublayer(Ptr layer);
    // At index (clamped), 0 being the back.
    void insertSublayer(Ptr layer, std::size_t index);
    void removeFromSuperlayer();

    // Local point -> superlayer point, and back.
    Affine toSuperlayer() const;
    Point convertToSuperlayer(Point p) const { return toSuperlayer().apply(p); }
    Point convertFromSuperlayer(Point p) const { return toSuperlayer().inverted().apply(p); }
    // Local point -> the root layer's point.
    Affine toRoot() const;

    // The frontmost layer, this one or below it, whose bounds hold p (given
    // in the superlayer); hidden and transparent layers and theirs are
    // skipped. Null when none.
    Layer* hitTest(Point p);

    // The view owning this layer, when it is a view's.
    View* view() const { return mView; }

private:
    friend class View;
    void changed();

    Point mPosition;
    Rect mBounds;
    Point mAnchor{0.5, 0.5};
    Affine mTransform;
    float mOpacity = 1.0f;
    bool mHidden = false;
    Color mBackground;
    std::string mContents;
    bool mMasks = false;
    double mBorderWidth = 0;
    Color mBorderColor = Color::black();
    double mCornerRadius = 0;
    double mLastDuration = 0;
    Layer* mSuperlayer = nullptr;
    std::vector<Ptr> mSublayers;
    View* mView = nullptr;
};

class Transaction {
public:
    // Transactions nest; the outermost commit ends the group.
    static void begin();
    static void commit();
    // Inside a transaction; outside one, the changes take no time.
    static void setAnimationDuration(double seconds);
    static double animationDuration();
    // Runs on the next run-loop pass after the commit of this transaction.
    static void setCompletionBlock(std::function<void()> block);

    // Where completions run. Without a run loop a completion runs at its
    // commit.
    static void setRunLoop(RunLoop* loop);
    static RunLoop* runLoop();

    // Runs block inside a transaction of the duration with the completion.
    static void animate(double seconds, const std::function<void()>& block,
                        std::function<void()> completion = {});
};

}  // namespace vnPlatform
