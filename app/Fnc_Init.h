// A rectangle of four single-precision edges. Every operation evaluates in double precision
// and rounds what it stores to single precision.
#pragma once

#include "platform/Graphics.h"

struct TSingleRect {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;

  float Width() const;
  float Height() const;
  void SetWidth(float Value);
  void SetHeight(float Value);
  // AllowMinusValue: empty when the absolute width or height is at most 0.0001; otherwise
  // when the width or height is at most 0.
  bool IsEmpty(bool AllowMinusValue) const;
  void SetRect(const TRect& Value);
  // Each edge rounded half to even (and limited to the integer range).
  TRect Round() const;
  void Move(float X, float Y);
};
