/*
 * Turns bytes into quoted, printable text and ends the process when a session's step hangs. One
 * watchdog, created at its first use, keeps the running step's text, the seed and the step count
 * under a single mutex. Its thread sleeps until StepBegins arms it, then waits for StepEnds or the
 * next StepBegins, and ends the process when neither comes within the bound. A seed has to be set
 * before its steps begin, or a hang report names the earlier one.
 */
#include "sessions/Story.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

std::string Escaped(const QByteArray &bytes)
{
    const auto escape = [](QByteArrayView part) {
        std::string out;
        for (const char c : part) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else if (c == '"' || c == '\\')
                out += std::string("\\") + c;
            else if (u < 0x20 || u >= 0x7f) {
                char code[8];
                std::snprintf(code, sizeof code, "\\x%02X", u);
                out += code;
            } else
                out += c;
        }
        return out;
    };
    constexpr qsizetype Shown = 80;
    if (bytes.size() <= Shown)
        return '"' + escape(bytes) + '"';
    // From 81 bytes on, the first 60 and the last 20 are shown, so a text of 81 loses one byte
    // from its middle.
    return std::to_string(bytes.size()) + " bytes \"" + escape(bytes.first(Shown - 20)) +
           "\"...\"" + escape(bytes.last(20)) + '"';
}

namespace {

struct TWatchdog
{
    std::mutex Lock;
    std::condition_variable Wake;
    std::string Step;
    bool Armed = false;
    // Tells one step from the next: when a step ends and another begins before the thread wakes,
    // Armed is true again and only the changed number shows that the old wait is over.
    std::uint64_t Generation = 0;
    std::uint64_t Seed = 0;
    std::uint64_t Steps = 0;
    std::thread Thread;

    TWatchdog()
    {
        Thread = std::thread([this] { watch(); });
        Thread.detach();
    }

    void watch()
    {
        std::unique_lock<std::mutex> lock(Lock);
        for (;;) {
            Wake.wait(lock, [this] { return Armed; });
            const std::uint64_t generation = Generation;
            if (Wake.wait_for(lock, std::chrono::seconds(StepBoundSeconds),
                              [&] { return !Armed || Generation != generation; }))
                continue;
            std::fprintf(stderr, "\nA step did not return within %d s (seed %llu): %s\n",
                         StepBoundSeconds, static_cast<unsigned long long>(Seed), Step.c_str());
            std::fflush(stderr);
            _exit(3);
        }
    }
};

TWatchdog &watchdog()
{
    // Never deleted, since the detached thread uses the mutex and the condition until the process
    // ends.
    static TWatchdog *dog = new TWatchdog;
    return *dog;
}

} // namespace

void SetStorySeed(std::uint64_t seed)
{
    TWatchdog &dog = watchdog();
    const std::lock_guard<std::mutex> lock(dog.Lock);
    dog.Seed = seed;
}

void StepBegins(const std::string &step)
{
    TWatchdog &dog = watchdog();
    {
        const std::lock_guard<std::mutex> lock(dog.Lock);
        dog.Step = step;
        dog.Armed = true;
        ++dog.Generation;
        ++dog.Steps;
    }
    dog.Wake.notify_all();
}

void StepEnds()
{
    TWatchdog &dog = watchdog();
    {
        const std::lock_guard<std::mutex> lock(dog.Lock);
        dog.Armed = false;
    }
    dog.Wake.notify_all();
}

std::uint64_t StepsRun()
{
    TWatchdog &dog = watchdog();
    const std::lock_guard<std::mutex> lock(dog.Lock);
    return dog.Steps;
}
