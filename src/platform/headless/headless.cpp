// The virtual-display backend. Keys come from a ScriptPlayer; shots are written when the
// program blocks for a key; the clock is virtual unless a real one is asked for.
//
// Ending a run: the script running out while the program waits ends it with code 4; no
// progress (a key read or a poll answered) for the timeout ends it with code 3, checked at
// every call and, for a program that stops calling at all, by a watchdog thread.
// A program can also wait for a key by polling between delays (palette cycling). When it
// has spent the timeout in delays since a key last reached it and no poll can ever find
// one (the script is out, or its next key is typed only at a blocking read), it is
// waiting for good: the run ends then, with 4 or 3, instead of spinning for ever.
#include "platform/headless/headless.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/headless/keyscript.h"
#include "platform/screenshot.h"

namespace vesper {
namespace {

using Clock = std::chrono::steady_clock;

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// 18.2 ticks a second, as the PC timer counts.
uint32_t ticksFromMs(int64_t ms) { return static_cast<uint32_t>(ms * 91 / 5000); }

void reportTimeout(int seconds) {
    std::fprintf(stderr, "vesperlyn: no progress for %d seconds, ending the run (exit code 3)\n",
                 seconds);
}

// Ends the process when the program stops calling the backend altogether (a loop that
// neither polls nor reads); there is nothing to unwind into from here.
class Watchdog {
public:
    Watchdog(int timeoutSeconds, const std::atomic<int64_t>& lastProgressMs,
             std::atomic<int64_t>& coarseNowMs)
        : timeoutMs_(int64_t{timeoutSeconds} * 1000),
          lastProgressMs_(lastProgressMs),
          coarseNowMs_(coarseNowMs) {
        thread_ = std::thread([this] { watch(); });
    }
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    void watch() {
        // A grace beyond the timeout lets the check inside the calls end the run in order
        // whenever the program still calls.
        const int64_t limit = timeoutMs_ + 2000;
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            wake_.wait_for(lock, std::chrono::milliseconds(250));
            if (stop_) break;
            const int64_t now = nowMs();
            coarseNowMs_.store(now, std::memory_order_relaxed);
            if (now - lastProgressMs_.load() > limit) {
                reportTimeout(static_cast<int>(timeoutMs_ / 1000));
                std::fflush(stderr);
                std::_Exit(3);
            }
        }
    }

    int64_t timeoutMs_;
    const std::atomic<int64_t>& lastProgressMs_;
    std::atomic<int64_t>& coarseNowMs_;  // published at every wake
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

constexpr int64_t kQuietPollsAtOnce = 4096;

class HeadlessHostImpl final : public HeadlessHost {
public:
    HeadlessHostImpl(Video& video, const HeadlessOptions& options, std::vector<ScriptItem> items)
        : video_(video), options_(options), player_(std::move(items)), startMs_(nowMs()) {
        lastProgressMs_.store(startMs_);
        coarseNowMs_.store(startMs_);
        if (options_.timeoutSeconds > 0)
            watchdog_ =
                std::make_unique<Watchdog>(options_.timeoutSeconds, lastProgressMs_, coarseNowMs_);
    }

    bool keyPressed() override {
        checkProgress();
        const bool waiting = player_.poll();
        progress();
        if (waiting) delayedSinceKeyMs_ = 0;
        return waiting;
    }

    uint32_t quietPolls() override {
        // A bounded number, so that taking them goes on marking progress.
        return static_cast<uint32_t>(player_.quietPolls(kQuietPollsAtOnce));
    }

    void skipPolls(uint32_t n) override {
        player_.skipPolls(n);
        progress();
    }

    uint8_t readKey() override {
        checkProgress();
        const auto code = player_.read([this](const std::string& name) { shot(name); });
        if (!code) throw SessionEnd{4};
        progress();
        delayedSinceKeyMs_ = 0;
        return *code;
    }

    InputEvent readInput() override {
        checkProgress();
        const auto input = player_.readInput([this](const std::string& name) { shot(name); });
        if (!input) throw SessionEnd{4};
        progress();
        delayedSinceKeyMs_ = 0;
        return *input;
    }

    uint8_t keyModifiers() override { return player_.modifiers(); }

    void setTitle(std::string_view title) override { title_ = std::string(title); }

    void delayMs(int ms) override {
        checkProgress();
        if (ms <= 0) return;
        if (options_.realClock)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        else
            virtualMs_ += ms;
        delayedSinceKeyMs_ += ms;
        if (options_.timeoutSeconds > 0 &&
            delayedSinceKeyMs_ > int64_t{options_.timeoutSeconds} * 1000 &&
            !player_.pollCanDeliver()) {
            if (player_.exhausted()) throw SessionEnd{4};
            std::fprintf(stderr,
                         "vesperlyn: the program waited %d seconds for a key that the script types "
                         "only at a blocking read (use {after N} to type it while the program "
                         "polls); ending the run (exit code 3)\n",
                         options_.timeoutSeconds);
            throw SessionEnd{3};
        }
    }

    uint32_t tickCount() override {
        checkProgress();
        return ticksFromMs(options_.realClock ? nowMs() - startMs_ : virtualMs_);
    }

    int mouseReset() override { return options_.mouse ? 2 : 0; }

    uint64_t clockSeed() override {
        if (!options_.realClock) return static_cast<uint64_t>(virtualMs_);
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
    }

    void finish(int) override {
        watchdog_.reset();
        // The program ended without blocking again: say so, or the missing file puzzles.
        for (const std::string& name : player_.pendingShots())
            std::fprintf(stderr, "vesperlyn: the run ended before shot %s was taken\n",
                         name.c_str());
        shot("final");
    }

    bool shotFailed() const override { return shotFailed_; }

private:
    // The renderer polls after every pixel, so these read the watchdog's quarter-second
    // clock rather than the system clock (whose reading would cost more than the pixel).
    void progress() {
        lastProgressMs_.store(coarseNowMs_.load(std::memory_order_relaxed),
                              std::memory_order_relaxed);
    }

    void checkProgress() {
        if (options_.timeoutSeconds <= 0) return;
        if (coarseNowMs_.load(std::memory_order_relaxed) -
                lastProgressMs_.load(std::memory_order_relaxed) >
            int64_t{options_.timeoutSeconds} * 1000) {
            reportTimeout(options_.timeoutSeconds);
            throw SessionEnd{3};
        }
    }

    void shot(const std::string& name) {
        if (options_.shotsDir.empty()) return;
        const std::string base = (std::filesystem::path(options_.shotsDir) / name).string();
        std::string error;
        if (!writeShot(video_, base, &error) || !writeTitle(base + ".title", &error)) {
            std::fprintf(stderr, "vesperlyn: shot %s not written: %s\n", name.c_str(),
                         error.c_str());
            shotFailed_ = true;
        }
    }

    // What a window's title bar would say with the shot, once the program has set one.
    bool writeTitle(const std::string& path, std::string* error) {
        if (!title_) return true;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        bool ok = file != nullptr;
        if (ok) {
            ok = std::fprintf(file, "%s\n", title_->c_str()) >= 0;
            ok = std::fclose(file) == 0 && ok;
        }
        if (!ok && error != nullptr) *error = path + ": " + std::strerror(errno);
        return ok;
    }

    Video& video_;
    HeadlessOptions options_;
    ScriptPlayer player_;
    int64_t startMs_;
    int64_t virtualMs_ = 0;
    int64_t delayedSinceKeyMs_ = 0;  // time spent in delays since a key last reached the program
    bool shotFailed_ = false;
    std::optional<std::string> title_;  // set by the program; none until then
    std::atomic<int64_t> lastProgressMs_{0};
    std::atomic<int64_t> coarseNowMs_{0};  // the watchdog's clock, 250 ms steps
    std::unique_ptr<Watchdog> watchdog_;   // last member: stops before the rest goes
};

}  // namespace

std::unique_ptr<HeadlessHost> HeadlessHost::create(Video& video, const HeadlessOptions& options,
                                                   std::string* error) {
    auto items = parseKeyScript(options.keys, error);
    if (!items) return nullptr;
    if (!options.mouse) {
        for (const ScriptItem& item : *items) {
            if (item.kind == ScriptItem::Kind::Mouse) {
                if (error != nullptr)
                    *error =
                        "the key script uses the mouse ({move}, {click}, {rclick}, {drag}, "
                        "{wheel}): add --mouse";
                return nullptr;
            }
        }
    }
    if (!options.shotsDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.shotsDir, ec);
        if (ec || !std::filesystem::is_directory(options.shotsDir)) {
            if (error != nullptr)
                *error = "cannot make the shots folder " + options.shotsDir + ": " +
                         (ec ? ec.message() : std::string("not a folder"));
            return nullptr;
        }
    }
    return std::make_unique<HeadlessHostImpl>(video, options, std::move(*items));
}

}  // namespace vesper
