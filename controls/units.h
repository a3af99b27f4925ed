#pragma once

#include <optional>

// Window designs are measured in twips; 15 twips make one logical pixel.
int twips(int value);

// Nearest whole number, a value exactly halfway going to the even neighbour (2.5 -> 2, 3.5 -> 4).
// Empty when the value is not a number or does not fit a 32-bit int.
std::optional<int> roundHalfEven(double value);
