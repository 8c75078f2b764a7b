#pragma once
// Texts of the numeric read-outs that the exposure and size models feed, in the
// fixed formats the panels show.  The decimal point is always "." whatever the
// user's locale.

#include <cstdint>
#include <string>

namespace imaging {

// printf "%W.Pf": at least `width` characters, right-aligned, `precision`
// decimals, rounded as printf rounds.  Non-finite values give "inf", "-inf"
// or "nan".
std::string FormatFixed(double value, int width, int precision);

// ISO read-out: "%3.0f" of BaselineISO x step / 100 in integer arithmetic.
std::string FormatIsoText(uint16_t step, int baselineIso);
// Neutral, Filter and Adjust values in hundredths of density: "%2.1f".
std::string FormatDensityUnits(double value);
// Minutes and seconds, the seconds always two digits and the minutes at least
// `minuteDigits`: the time read-outs' "%2.2u:%2.2u" (2), the file manager's
// remaining time "%d:%2.2d" (1).  Negative counts as 0.
std::string FormatMinutesSeconds(int64_t seconds, int minuteDigits = 2);
// File size: "%3.1lf Kb" of bytes / 1024 below one megabyte, else "%3.1lf Mb".
std::string FormatFileSize(double bytes);
// Scan-area and resolution percentages: "%3.0f%".
std::string FormatPercent(double percent);
// Width and height edits: "%4.0f" in pixel units, else "%4.2f".
std::string FormatSizeDimension(double value, bool pixelUnits);
// Resolution edit: two blanks in pixel units, else "%7.2f" of the value in
// single precision.
std::string FormatResolution(double value, bool pixelUnits);
// Pixel dimensions: "%5.0d h x %5.0d v".
std::string FormatPixelDimensions(int horizontal, int vertical);
// Image size: "%5.0f x %5.0f" in pixel units, else "%5.2f x %5.2f at %5.1f".
std::string FormatImageSize(double width, double height, double resolution, bool pixelUnits);
// Scene page preview dimensions: "%d pixels x %d lines".
std::string FormatPreviewDimensions(int pixels, int lines);

}  // namespace imaging
