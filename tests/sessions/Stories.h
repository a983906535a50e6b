#pragma once

#include "sessions/Commands.h"

#include <string>
#include <vector>

// The shortest stories of the faults the sessions have found, written out
// step by step, each under the fault's name: they replay as they are,
// whatever the steps drawn from a seed become.
struct TStory
{
    std::string Name;
    std::vector<TStepPointer> Steps;
};

const std::vector<TStory> &Stories();
