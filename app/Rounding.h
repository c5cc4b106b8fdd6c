// Rounding to the nearest integer with halves going to the even neighbour (2.5 gives 2, 3.5
// gives 4), the rule of every conversion to an integer in the tool's pixel and geometry code.
#pragma once

// V must lie within +-2^51. Adding 1.5 * 2^52 leaves no fraction bits, so the sum is rounded in
// the FPU's round-to-nearest-even mode; far cheaper than a library call per pixel. Without
// fast-math options the compiler keeps both steps.
inline double RoundHalfEven(double V) {
  constexpr double Shift = 6755399441055744.0;
  return (V + Shift) - Shift;
}

// RoundHalfEven of V limited to Lo..Hi (integers); NaN gives Lo.
// Clamping before rounding gives the same as after it, the bounds being integers; written as
// selections so that the compiler can use branch-free min and max.
inline int RoundHalfEvenClamped(double V, int Lo, int Hi) {
  const double low = V > Lo ? V : Lo;
  return static_cast<int>(RoundHalfEven(low < Hi ? low : Hi));
}
