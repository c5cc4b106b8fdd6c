// Rectangle fitting and colour blending of the unit Fnc.
#include "app/Fnc.h"
#include "app/Rounding.h"

namespace {
// Each intermediate result is stored as a float, as TSingleRect stores its edges.
float Single(double V) {
  return static_cast<float>(V);
}
}  // namespace

bool GetFitRectWithFixedRatio(TSingleRect& DstRect, const TSingleRect& SrcRect, bool Center,
                              bool FillInside) {
  // The loose test accepts a negative size and rejects only sizes within 0.0001 of zero, so
  // neither ratio below divides by zero.
  if (SrcRect.IsEmpty(true) || DstRect.IsEmpty(true)) return false;
  // DstRect now starts at the origin; only the branches without FillInside add SrcRect's corner.
  DstRect.Move(-DstRect.Left, -DstRect.Top);
  // Width and height are read afresh at each use: each step sees the previous step's result.
  const float SrcRatio = Single(double(SrcRect.Width()) / SrcRect.Height());
  const float DstRatio = Single(double(DstRect.Width()) / DstRect.Height());
  if (FillInside) {
    if (DstRatio > SrcRatio) {
      // Wider than the frame's ratio, so the height grows; e.g. 200x100 against a square frame
      // gives delta 100, height 200 and top -50.
      const float DeltaValue = Single(double(DstRect.Width()) / SrcRatio - DstRect.Height());
      DstRect.SetHeight(Single(double(DstRect.Height()) + DeltaValue));
      DstRect.Move(0, Single(-double(DeltaValue) / 2));
    } else {
      // Also taken for equal ratios, where delta is 0; e.g. 100x100 against a 2:1 frame gives
      // width 200 and left -50.
      const float DeltaValue = Single(double(DstRect.Height()) * SrcRatio - DstRect.Width());
      DstRect.SetWidth(Single(double(DstRect.Width()) + DeltaValue));
      DstRect.Move(Single(-double(DeltaValue) / 2), 0);
    }
  } else if (DstRatio > SrcRatio) {
    // Wider than the frame; e.g. 200x100 in a 100x100 frame at (10,10) becomes 10,35,110,85.
    DstRect.SetWidth(SrcRect.Width());
    DstRect.SetHeight(Single(double(DstRect.Width()) / DstRatio));
    DstRect.Move(SrcRect.Left,
                 Single(SrcRect.Top + (double(SrcRect.Height()) - DstRect.Height()) * 0.5));
  } else {
    DstRect.SetHeight(SrcRect.Height());
    DstRect.SetWidth(Single(double(DstRect.Height()) * DstRatio));
    DstRect.Move(Single(SrcRect.Left + (double(SrcRect.Width()) - DstRect.Width()) * 0.5),
                 SrcRect.Top);
  }
  if (Center)
    DstRect.Move(Single((double(SrcRect.Width()) - DstRect.Width()) * 0.5),
                 Single((double(SrcRect.Height()) - DstRect.Height()) * 0.5));
  return true;
}

bool GetFitRectWithFixedRatio(TRect& DstRect, const TRect& SrcRect, bool Center, bool FillInside) {
  TSingleRect dst, src;
  dst.SetRect(DstRect);
  src.SetRect(SrcRect);
  if (!GetFitRectWithFixedRatio(dst, src, Center, FillInside)) return false;
  DstRect = dst.Round();
  return true;
}

TColor ColorLerp(TColor ColA, TColor ColB, float LerpVal) {
  const double LerpVal_Rev = Single(1.0 - double(LerpVal));
  TColor result = 0;
  // All four bytes are blended alike; e.g. 0 and 255 at 0.5 give 127.5, which rounds half to even
  // to 128.
  for (int shift = 0; shift < 32; shift += 8) {
    const double a = (ColA >> shift) & 0xFF, b = (ColB >> shift) & 0xFF;
    result |= static_cast<TColor>(RoundHalfEvenClamped(a * LerpVal_Rev + b * LerpVal, 0, 255))
              << shift;
  }
  return result;
}
