/*
 * TSingleRect's operations read the stored floats, compute in double and cast each result back to
 * float. Width and SetWidth use only Left and Right, and Height and SetHeight use only Top and
 * Bottom. Move shifts both edges of an axis by the same amount.
 */
#include "app/Fnc_Init.h"

#include <climits>
#include <cmath>

#include "app/Rounding.h"

float TSingleRect::Width() const {
  return static_cast<float>(double(Right) - double(Left));
}

float TSingleRect::Height() const {
  return static_cast<float>(double(Bottom) - double(Top));
}

void TSingleRect::SetWidth(float Value) {
  Right = static_cast<float>(double(Left) + double(Value));
}

void TSingleRect::SetHeight(float Value) {
  Bottom = static_cast<float>(double(Top) + double(Value));
}

bool TSingleRect::IsEmpty(bool AllowMinusValue) const {
  if (AllowMinusValue) {
    const double limit = double(1e-4f);
    return std::fabs(double(Width())) <= limit || std::fabs(double(Height())) <= limit;
  }
  // Without AllowMinusValue a reversed rectangle is empty; e.g. Left 10, Right 5 gives width -5,
  // which counts as empty here but not with AllowMinusValue.
  return Width() <= 0 || Height() <= 0;
}

void TSingleRect::SetRect(const TRect& Value) {
  Left = static_cast<float>(Value.Left);
  Top = static_cast<float>(Value.Top);
  Right = static_cast<float>(Value.Right);
  Bottom = static_cast<float>(Value.Bottom);
}

TRect TSingleRect::Round() const {
  // An edge of 2.5 becomes 2 and 3.5 becomes 4; an edge beyond the int range becomes INT_MIN or
  // INT_MAX.
  auto edge = [](float V) { return RoundHalfEvenClamped(V, INT_MIN, INT_MAX); };
  return {edge(Left), edge(Top), edge(Right), edge(Bottom)};
}

void TSingleRect::Move(float X, float Y) {
  Left = static_cast<float>(double(Left) + double(X));
  Right = static_cast<float>(double(Right) + double(X));
  Top = static_cast<float>(double(Top) + double(Y));
  Bottom = static_cast<float>(double(Bottom) + double(Y));
}
