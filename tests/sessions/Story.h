#pragma once

#include <QByteArray>

#include <cstdint>
#include <string>

// How a session is told: bytes as a person would type them into a shell's
// printf, and a bound on each step, past which the step is taken for a hang
// and the program ends, saying which step of which seed it was.

// The bytes in double quotes, with C escapes for what is not printable;
// a long text shows its length, its start and its end.
std::string Escaped(const QByteArray &bytes);

// The seed that the sessions running now come from, for the hang report.
void SetStorySeed(std::uint64_t seed);
// Each step of a session runs between these two calls; a step that has not
// ended `bound` seconds after it began ends the program.
void StepBegins(const std::string &step);
void StepEnds();
inline constexpr int StepBoundSeconds = 120;
// The steps run so far by every session, shrinking included.
std::uint64_t StepsRun();
