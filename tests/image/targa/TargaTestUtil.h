// Helpers for the Targa tests: TGA bytes built by hand.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "image/TargaImage.h"
#include "tests/image/ImageTestSupport.h"

// A colour-mapped header (image type 1, 8 bits a pixel) with a map of Length entries.
TTgaHeader MappedHeader(uint16_t Length, uint8_t EntrySize, uint16_t Width = 1);

// Bytes from a list of byte values.
std::string Bytes(std::initializer_list<int> Values);
// Loads Data into Targa from position 0.
void LoadBytes(TTarga& Targa, const std::string& Data);
