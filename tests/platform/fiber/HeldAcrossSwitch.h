// Two fibers that pass the thread to each other and suspend back to the main
// context with many values held across each switch (HeldAcrossSwitch.cpp).
#pragma once

#include <cstdint>

#include "platform/fiber/Fiber.h"

namespace fiber_probe {
struct Passer {
    fiber::Fiber* other = nullptr;
    uint64_t seed = 0;
    int wrong = 0;  // rounds that found a held value changed
};
// A fiber entry: suspends once, then for its rounds holds values across a switch
// to argument's other fiber or back; argument is a Passer.
void PassesWithValuesHeld(void* argument);
}  // namespace fiber_probe
