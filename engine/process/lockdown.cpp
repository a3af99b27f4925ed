#include "engine/process/lockdown.h"

std::string lockDown(int)
{
    return {};
}
