// Random editing sessions on the real window, checked after every step
// against a model of what the user is owed (tests/sessions). A failing
// session is shrunk to the shortest story that still fails, and told with
// the seed that reproduces it.
//
//   tst_sessions [--seed N] [--seconds S] [--sessions K] [--steps C] [--batch B]
//                [--unfixed FAULT,...|none] [--expect-failure] [--no-shrink]
//                [--shrink-seconds T]
//   tst_sessions --story NAME|all
//
// Sessions come in batches of B (10), batch k from seed N + k. It runs
// batches until S seconds have passed (0: no limit) or K sessions have run
// (0: no limit), each session of at most C steps (40). Exit status 0 when
// every check held. --unfixed names the known faults whose steps are left
// out (by default those still open, StillOpen below). --expect-failure
// turns the status round, for the rows that show a known fault;
// --no-shrink tells the failing session as it ran; otherwise it is shrunk
// for at most T seconds (60). --story replays the
// written-out story of a fault found (sessions/Stories.cpp), or all of them.
#include "sessions/Commands.h"
#include "sessions/Stories.h"
#include "sessions/Story.h"

#include "support/FormFixture.h"
#include "support/RealCopy.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <rapidcheck.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>

namespace {

// The known faults not fixed on this branch yet: the sessions leave out
// the steps that meet them unless told otherwise (--unfixed none looks for
// every one). Take a fault off once its fix is in.
constexpr int StillOpen = 0;

struct TOptions
{
    std::uint64_t Seed = 1;
    double Seconds = 0;
    long Sessions = 0;
    int Steps = 40;
    int Batch = 10;
    int ShrinkSeconds = 60;
    int Unfixed = StillOpen;
    bool ExpectFailure = false;
    bool Shrink = true;
    std::string Story;
};

// The known faults by the names the options give them.
const std::map<std::string, TKnownFault> faultNames{};

bool parseFaults(const std::string &list, int &faults)
{
    faults = 0;
    if (list == "none")
        return true;
    std::size_t start = 0;
    while (start < list.size()) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        const auto fault = faultNames.find(list.substr(start, end - start));
        if (fault == faultNames.end())
            return false;
        faults |= fault->second;
        start = end + 1;
    }
    return true;
}

bool parse(int argc, char *argv[], TOptions &options)
{
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--expect-failure" || name == "--no-shrink") {
            (name == "--no-shrink" ? options.Shrink : options.ExpectFailure) =
                name == "--expect-failure";
            --i;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const char *value = argv[i + 1];
        if (name == "--seed")
            options.Seed = std::strtoull(value, nullptr, 10);
        else if (name == "--seconds")
            options.Seconds = std::strtod(value, nullptr);
        else if (name == "--sessions")
            options.Sessions = std::strtol(value, nullptr, 10);
        else if (name == "--steps")
            options.Steps = int(std::strtol(value, nullptr, 10));
        else if (name == "--story")
            options.Story = value;
        else if (name == "--shrink-seconds")
            options.ShrinkSeconds = int(std::strtol(value, nullptr, 10));
        else if (name == "--batch")
            options.Batch = int(std::strtol(value, nullptr, 10));
        else if (name == "--unfixed") {
            if (!parseFaults(value, options.Unfixed))
                return false;
        } else
            return false;
    }
    return options.Steps > 0 && options.Batch > 0;
}

// A check's own words, without where in the test it was made.
std::string checksWords(std::string description)
{
    if (const auto cut = description.find("\n\n"); cut != std::string::npos)
        description = description.substr(cut + 2);
    return description;
}

long sessionsRun = 0;
int unfixed = 0;
// Once a session of the batch has failed, its shorter stories are tried
// until the deadline; after it, each further try is taken as holding, so
// that the shortest story found by then is told.
std::optional<QDeadlineTimer> shrinkDeadline;
int shrinkSeconds = 60;

void session()
{
    if (shrinkDeadline && shrinkDeadline->hasExpired())
        return;
    ++sessionsRun;
    TSession sut;
    try {
        rc::state::check(TSessionModel::Initial(sut.CanFailSaves(), unfixed), sut,
                         [](const TSessionModel &model) { return AnyStep(model); });
    } catch (const rc::detail::CaseResult &result) {
        if (result.type == rc::detail::CaseResult::Type::Failure && !shrinkDeadline) {
            // Said at once: the shortest story may take a while to find.
            std::cout << "\nA session failed: " << checksWords(result.description)
                      << "\nLooking for its shortest story (at most " << shrinkSeconds << " s)..."
                      << std::endl;
            shrinkDeadline = QDeadlineTimer(std::chrono::seconds(shrinkSeconds));
        }
        throw;
    }
}

std::string unfixedOption()
{
    std::string names;
    for (const auto &[name, fault] : faultNames) {
        if (unfixed & fault)
            names += (names.empty() ? "" : ",") + name;
    }
    return " --unfixed " + (names.empty() ? std::string("none") : names);
}

// Replays one written-out story on a window of its own, checked after
// every step as a session is; false, with the story told, when a check
// failed or a step no longer fits.
bool replay(const TStory &story)
{
    TSession sut;
    TSessionModel model = TSessionModel::Initial(sut.CanFailSaves(), 0);
    for (std::size_t i = 0; i < story.Steps.size(); ++i) {
        const TStepPointer &step = story.Steps[i];
        try {
            step->checkPreconditions(model);
            step->run(model, sut);
        } catch (const rc::detail::CaseResult &result) {
            std::cout << "\nThe story " << story.Name << " failed at step " << i + 1 << ": "
                      << (result.type == rc::detail::CaseResult::Type::Discard
                              ? "the step does not fit the state the story is in"
                              : checksWords(result.description))
                      << "\nThe story:\n";
            for (const TStepPointer &told : story.Steps) {
                std::cout << "  ";
                told->show(std::cout);
                std::cout << '\n';
            }
            return false;
        }
        step->apply(model);
    }
    std::cout << "The story " << story.Name << ": " << story.Steps.size()
              << " steps, every check held\n";
    return true;
}

int replayStories(const std::string &name)
{
    bool found = false;
    bool held = true;
    for (const TStory &story : Stories()) {
        if (name == "all" || story.Name == name) {
            found = true;
            held = replay(story) && held;
        }
    }
    if (!found) {
        std::fprintf(stderr, "no story is named %s; the stories:", name.c_str());
        for (const TStory &story : Stories())
            std::fprintf(stderr, " %s", story.Name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    return held ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    PrepareTestApplication();
    TOptions options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: tst_sessions [--seed N] [--seconds S] [--sessions K] "
                             "[--steps C] [--batch B] [--unfixed FAULT,...|none] "
                             "[--expect-failure] [--no-shrink] [--shrink-seconds T]\n"
                             "       tst_sessions --story NAME|all\nfaults:");
        for (const auto &fault : faultNames)
            std::fprintf(stderr, " %s", fault.first.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    // For the copies of the program that are typed into for real; without
    // Xvfb and xdotool the steps that need them are left out.
    XServer display;
    TSession::SetDisplay(&display);
    if (!options.Story.empty())
        return replayStories(options.Story);
    unfixed = options.Unfixed;
    shrinkSeconds = options.ShrinkSeconds;
    QElapsedTimer clock;
    clock.start();
    std::uint64_t seed = options.Seed;
    for (;;) {
        if (options.Seconds > 0 && clock.elapsed() >= options.Seconds * 1000)
            break;
        if (options.Sessions > 0 && sessionsRun >= options.Sessions)
            break;
        SetStorySeed(seed);
        shrinkDeadline.reset();
        rc::detail::TestParams params;
        params.seed = seed;
        params.maxSuccess = options.Batch;
        params.maxSize = options.Steps;
        params.disableShrinking = !options.Shrink;
        rc::detail::TestMetadata metadata;
        metadata.id = "sessions";
        metadata.description = "editing sessions";
        const rc::detail::TestResult result =
            rc::detail::checkProperty(rc::detail::toProperty(session), metadata, params);
        rc::detail::FailureResult failure;
        if (result.match(failure)) {
            std::cout << "\nA session failed: " << checksWords(failure.description)
                      << "\nThe shortest story found:\n";
            for (const auto &[type, value] : failure.counterExample)
                std::cout << value << '\n';
            std::cout << "\nReproduce with: tst_sessions --seed " << seed << " --steps "
                      << options.Steps << " --batch " << options.Batch << " --sessions "
                      << options.Batch << unfixedOption() << '\n';
            if (options.ExpectFailure)
                std::cout << "Failed as expected: a known fault not fixed yet.\n";
            return options.ExpectFailure ? 0 : 1;
        }
        rc::detail::Error error;
        rc::detail::GaveUpResult gaveUp;
        if (result.match(error) || result.match(gaveUp)) {
            rc::detail::printResultMessage(result, std::cout);
            std::cout << "\nseed " << seed << '\n';
            return 1;
        }
        ++seed;
    }
    if (options.ExpectFailure) {
        std::printf("Every check held where a failure was expected: the fault looks fixed; take "
                    "it off StillOpen and drop --expect-failure from its row.\n");
        return 1;
    }
    const double seconds = clock.elapsed() / 1000.0;
    std::printf("%ld sessions, %llu steps in %.0f s (%.1f steps per second), seeds %llu to %llu: "
                "every check held\n",
                sessionsRun, static_cast<unsigned long long>(StepsRun()), seconds,
                seconds > 0 ? double(StepsRun()) / seconds : 0.0,
                static_cast<unsigned long long>(options.Seed),
                static_cast<unsigned long long>(seed - 1));
    std::printf("Steps by kind: %s\n", StepTally().c_str());
    return 0;
}
