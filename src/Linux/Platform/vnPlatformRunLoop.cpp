/*
 * Runs one thread's work in passes built around poll. A pass drains the posted blocks, fires the
 * due timers, then polls the sources together with an eventfd; only a pass that has run nothing so
 * far may wait, and it then drains and fires a second time. Delayed posts move from their locked
 * queue into the timer map on the loop's thread, so the mutex guards just the two queues and the
 * timers need no lock.
 */
#include "Platform/vnPlatformRunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <system_error>

namespace vnPlatform {

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

RunLoop::RunLoop(Clock clock) : mClock(clock ? std::move(clock) : Clock(&steadySeconds)) {
    mThread = std::this_thread::get_id();
    // Non-blocking, so a read with nothing to fetch fails at once instead of hanging the loop.
    mWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (mWakeFd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

RunLoop::~RunLoop() { close(mWakeFd); }

double RunLoop::now() const { return mClock(); }

void RunLoop::post(Block block, double delay) {
    // The due time is fixed at the post, so the time until the loop picks the entry up counts
    // towards the delay.
    const double due = delay > 0.0 ? mClock() + delay : 0.0;
    bool wasEmpty;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        wasEmpty = mPosted.empty() && mDelayed.empty();
        if (delay > 0.0)
            mDelayed.push_back(Delayed{due, std::move(block)});
        else
            mPosted.push_back(std::move(block));
    }
    // One wake per batch: the loop takes every block queued by then.
    if (wasEmpty) {
        const std::uint64_t one = 1;
        while (write(mWakeFd, &one, sizeof one) < 0 && errno == EINTR) {}
    }
}

void RunLoop::postAfterFrame(Block block) {
    if (!mShowsFrames) return post(std::move(block));
    mAfterFrame.push_back(std::move(block));
}

void RunLoop::frameShown() {
    std::vector<Block> waiting;
    waiting.swap(mAfterFrame);
    for (Block& block : waiting) post(std::move(block));
}

RunLoop::TimerId RunLoop::addTimer(double interval, bool repeats, Block fire) {
    // Written as a negation so that NaN becomes 0 as well as negative values.
    if (!(interval > 0.0)) interval = 0.0;
    const TimerId id = mNextId++;
    mTimers.emplace(id,
                    Timer{interval, mClock() + interval, repeats, std::make_shared<Block>(std::move(fire))});
    return id;
}

void RunLoop::removeTimer(TimerId id) { mTimers.erase(id); }

RunLoop::SourceId RunLoop::addSource(int fd, short events, SourceHandler handler) {
    const SourceId id = mNextId++;
    mSources.emplace(id, Source{fd, events, std::make_shared<SourceHandler>(std::move(handler))});
    return id;
}

void RunLoop::removeSource(SourceId id) { mSources.erase(id); }

bool RunLoop::runPosted() {
    // The batch leaves the queue first: blocks it posts land there for the
    // next pass, and a block that runs a pass of its own cannot run the
    // batch again.
    std::deque<Block> batch;
    std::vector<Delayed> delayed;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        batch.swap(mPosted);
        delayed.swap(mDelayed);
    }
    // These keep the due time of their post, so one already due fires in the fireTimers call that
    // follows in the same pass. Not repeating, they are no pumps despite their interval of 0.
    for (Delayed& entry : delayed)
        mTimers.emplace(mNextId++,
                        Timer{0.0, entry.due, false, std::make_shared<Block>(std::move(entry.block))});
    mWorkCount += batch.size();
    for (Block& block : batch) block();
    return !batch.empty();
}

bool RunLoop::fireTimers() {
    if (mTimers.empty()) return false;
    const double time = mClock();
    std::vector<std::pair<double, TimerId>> due;
    // Ids are collected before anything fires, because a firing may add or remove timers and so
    // change the map. A timer added meanwhile is not in this list.
    for (const auto& [id, timer] : mTimers)
        if (timer.due <= time || timer.isPump()) due.emplace_back(timer.due, id);
    // Earliest due time first; equal times go by id, which is the order of adding.
    std::sort(due.begin(), due.end());
    bool fired = false;
    for (const auto& entry : due) {
        const auto found = mTimers.find(entry.second);
        if (found == mTimers.end()) continue;  // removed by an earlier firing
        Timer& timer = found->second;
        // The block is held, and the timer erased or moved on, before the call: the block may
        // remove its own timer, and a pass run from inside it must not find this firing still due.
        std::shared_ptr<Block> fire = timer.fire;
        if (!timer.isPump()) ++mWorkCount;
        if (!timer.repeats) {
            mTimers.erase(found);
        } else if (timer.interval == 0.0) {
            timer.due = time;
        } else {
            // The next multiple of the interval after now: missed times are skipped.
            const double missed = std::floor((time - timer.due) / timer.interval);
            timer.due += (std::max(missed, 0.0) + 1.0) * timer.interval;
        }
        fired = true;
        (*fire)();
    }
    return fired;
}

bool RunLoop::hasPumpTimer() const {
    return std::any_of(mTimers.begin(), mTimers.end(),
                       [](const auto& entry) { return entry.second.isPump(); });
}

bool RunLoop::hasDueWork() const {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mPosted.empty() || !mDelayed.empty()) return true;
    }
    const double time = mClock();
    return std::any_of(mTimers.begin(), mTimers.end(), [time](const auto& entry) {
        return !entry.second.isPump() && entry.second.due <= time;
    });
}

int RunLoop::waitMilliseconds(double timeout) const {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mPosted.empty() || !mDelayed.empty()) return 0;
    }
    if (hasPumpTimer()) return 0;
    // Any negative timeout becomes -1, which stands for no limit until a timer sets one.
    double wait = timeout < 0.0 ? -1.0 : timeout;
    if (!mTimers.empty()) {
        double next = mTimers.begin()->second.due;
        for (const auto& entry : mTimers) next = std::min(next, entry.second.due);
        const double untilNext = std::max(0.0, next - mClock());
        wait = wait < 0.0 ? untilNext : std::min(wait, untilNext);
    }
    if (wait < 0.0) return -1;
    // Rounded up, so that poll does not end before the timer is due: 0.0123 seconds become 13 ms,
    // not 12. The cap below keeps the conversion to int in range.
    const double ms = std::ceil(wait * 1000.0);
    return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}

bool RunLoop::runOnce(double timeout) {
    bool handled = runPosted();
    const bool fired = fireTimers();
    const bool busy = handled || fired;

    std::vector<pollfd> fds;
    std::vector<SourceId> ids;
    fds.reserve(mSources.size() + 1);
    fds.push_back(pollfd{mWakeFd, POLLIN, 0});
    for (const auto& [id, source] : mSources) {
        fds.push_back(pollfd{source.fd, source.events, 0});
        ids.push_back(id);
    }
    // After work was done poll only looks at what is ready, without waiting.
    const int wait = busy ? 0 : waitMilliseconds(timeout);
    int ready;
    do {
        ready = poll(fds.data(), fds.size(), wait);
    } while (ready < 0 && errno == EINTR);
    // Reading resets the eventfd's counter; left unread, it would make poll return at once in each
    // later pass. A block still queued at this point is not lost, as the next pass begins by
    // draining the queue.
    if (ready > 0 && (fds[0].revents & POLLIN)) {
        std::uint64_t count;
        while (read(mWakeFd, &count, sizeof count) < 0 && errno == EINTR) {}
    }
    // Woken from a wait: what woke it runs in this pass, which ran nothing
    // yet; the posted blocks go before the sources, whose handlers may post.
    if (!busy) {
        handled = runPosted();
        fireTimers();
    }
    // Entry 0 is the eventfd, so the descriptor at i belongs to the id at i - 1.
    for (std::size_t i = 1; ready > 0 && i < fds.size(); ++i) {
        // Poll may report POLLERR or POLLHUP without being asked for them; these reach the handler
        // too.
        if (!fds[i].revents) continue;
        const auto found = mSources.find(ids[i - 1]);
        if (found == mSources.end()) continue;  // removed by an earlier handler
        // Held here so that a handler may remove its own source while it runs.
        std::shared_ptr<SourceHandler> handler = found->second.handler;
        handled = true;
        ++mWorkCount;
        (*handler)(fds[i].revents);
    }
    return handled;
}

}  // namespace vnPlatform
