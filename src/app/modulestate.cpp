/*
 * Returns the single process-wide ModuleState, created on the first call and kept until exit.
 */
#include "app/modulestate.h"

ModuleState &Module()
{
    static ModuleState state;
    return state;
}
