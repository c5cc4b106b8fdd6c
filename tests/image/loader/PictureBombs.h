// Small files, one or more for each format, whose headers ask for pictures far larger than their
// data could fill, and a few whose data backs a picture of some megapixels.
#pragma once

#include <string>
#include <vector>

// What the loader makes of a bomb: a picture; a refusal (False or the decoder's error) before
// anything of the declared size is allocated; or a refusal once decoding has begun.
enum class TBombOutcome { Loads, Refused, RefusedWhenDecoded };

struct TPictureBomb {
  const char* Name;
  std::string Bytes;  // under 4 KiB
  TBombOutcome Outcome;
};

std::vector<TPictureBomb> PictureBombs();
