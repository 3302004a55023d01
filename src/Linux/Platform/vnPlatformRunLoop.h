#pragma once

// The program's main loop. Each pass runs, in this order: the blocks posted
// before the pass began (any thread may post; an eventfd wakes a loop that
// waits), the timers that are due, then the I/O sources that poll finds
// ready. A repeating timer of interval 0 fires once in every pass. Time is
// read from a clock the owner may replace, so tests and scripts drive the
// timers exactly. Everything but post runs on the thread that made the
// loop.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vnPlatform {

class RunLoop {
public:
    using Block = std::function<void()>;
    // Seconds on a steady scale. Read on the loop's thread, and by post with
    // a delay on the posting thread.
    using Clock = std::function<double()>;
    using TimerId = std::uint64_t;
    using SourceId = std::uint64_t;
    // Called with the events poll reported for the source's descriptor.
    using SourceHandler = std::function<void(short events)>;

    // An empty clock reads the system's steady clock. Throws
    // std::system_error when no eventfd can be made.
    explicit RunLoop(Clock clock = Clock());
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Any thread. With delay 0 the block runs in the next pass (posted from
    // inside a pass, the one after it); with a delay it becomes a one-shot
    // timer due delay seconds after the post.
    void post(Block block, double delay = 0.0);

    // The loop's thread. Where frames are shown (showFrames), the block runs
    // in the pass after the next frame is shown, so what a screen put up
    // before starting long work on this thread (a busy wheel) is on screen
    // while the work runs; elsewhere it runs as post's would.
    void postAfterFrame(Block block);
    // Whoever shows the program's frames says so, and tells of each frame
    // shown, or of a turn that had nothing to show; the blocks waiting for
    // it then run in the next pass.
    void showFrames(bool shows) { mShowsFrames = shows; }
    void frameShown();

    // A timer due interval seconds from now. A repeating timer runs again
    // at the next multiple of the interval after its last due time; one
    // that fell behind fires once and skips the times it missed. Interval 0
    // and repeating: once in every pass.
    TimerId addTimer(double interval, bool repeats, Block fire);
    // A timer removed while its pass runs does not fire; an unknown id
    // changes nothing.
    void removeTimer(TimerId id);
    bool hasTimer(TimerId id) const { return mTimers.count(id) != 0; }
    int timerCount() const { return int(mTimers.size()); }

    // A descriptor polled for events (POLLIN, POLLOUT) in every pass. The
    // loop does not own the descriptor.
    SourceId addSource(int fd, short events, SourceHandler handler);
    void removeSource(SourceId id);

    // One pass. When the pass found nothing to run it waits for a post, an
    // I/O source or the next timer, at most timeout seconds (below 0: no
    // limit), and runs what woke it. True when a posted block or an I/O
    // source was handled; timers alone answer false.
    bool runOnce(double timeout);

    // Blocks are waiting, or a timer other than an interval-0 repeating
    // one is due: another pass would run something besides the pumps.
    bool hasDueWork() const;

    // How often the passes so far ran something besides the pumps: a posted
    // block, a timer other than an interval-0 repeating one, an I/O
    // source's handler, or a pump that told of what it did (noteWork). A
    // change here is a change of what the program holds, whatever made it:
    // one who shows it looks here to know when to show it again.
    std::uint64_t workCount() const { return mWorkCount; }
    // A pump (an interval-0 repeating timer) that did something besides
    // looking for it, such as handing over what it found, tells it here.
    void noteWork() { ++mWorkCount; }

    // Work under way outside the loop that ends through it, such as a
    // request in flight: its owner holds it from start to end, so one who
    // waits for the program to go quiet knows to keep running passes.
    void holdWork() { ++mHeldWork; }
    void releaseWork() {
        if (mHeldWork > 0) --mHeldWork;
    }
    int heldWork() const { return mHeldWork; }

    double now() const;
    bool isLoopThread() const { return std::this_thread::get_id() == mThread; }

private:
    struct Delayed {
        double due;
        Block block;
    };
    struct Timer {
        double interval;
        double due;
        bool repeats;
        std::shared_ptr<Block> fire;  // shared so a firing survives its own removal
        // Repeating with interval 0: fires once in every pass.
        bool isPump() const { return repeats && interval == 0.0; }
    };
    struct Source {
        int fd;
        short events;
        std::shared_ptr<SourceHandler> handler;
    };

    // The blocks posted before now; delayed ones become timers. Answers
    // whether a block ran.
    bool runPosted();
    // Fires every timer due now once; answers whether one fired.
    bool fireTimers();
    // The wait in milliseconds for poll: 0 when work is waiting.
    int waitMilliseconds(double timeout) const;
    bool hasPumpTimer() const;

    Clock mClock;
    std::thread::id mThread;
    int mWakeFd = -1;

    mutable std::mutex mMutex;
    // Guarded by mMutex. A deque: a burst of posts never moves what is queued.
    std::deque<Block> mPosted;
    std::vector<Delayed> mDelayed;

    bool mShowsFrames = false;
    std::vector<Block> mAfterFrame;

    std::map<TimerId, Timer> mTimers;
    std::map<SourceId, Source> mSources;
    std::uint64_t mNextId = 1;
    int mHeldWork = 0;
    std::uint64_t mWorkCount = 0;
};

}  // namespace vnPlatform
