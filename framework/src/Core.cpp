/*
 * Defines a Core object and points globalCore at it.
 */
#include "vorn/Core.h"

namespace {
vorn::Core theCore;
}

vorn::Core* globalCore = &theCore;
