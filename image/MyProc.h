// Small text routines.
#pragma once

#include <cstdint>
#include <string>

// The last Count characters of Text (UTF-8 code points); all of Text when it is shorter; an
// empty text for Count 0.
std::string Right(const std::string& Text, uint16_t Count);
