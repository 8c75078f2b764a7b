/*
 * Moves tone curves between three forms: the record block of a settings file, the one-line text of
 * a curve file, and the live curve editor. Both text readers collect the numbers in local arrays
 * and hand them over only after the shared handle check passes, so a refused text leaves the
 * target's handles as they were. The editor fills records from its handles and flags; applying a
 * record goes the other way and then refreshes what depends on the curve.
 */
#include "imaging/CurveSetting.h"

#include <algorithm>
#include <charconv>
#include <ostream>

#include "imaging/ModelSeams.h"
#include "imaging/QVCameraSetting.h"
#include "imaging/QVCurveEditor.h"
#include "imaging/QVSize.h"

namespace {

// x must rise strictly while y may go either way; starting previous at -1 lets the first x be 0,
// and x values 0, 64, 64 fail at the third.
bool ValidHandles(const uint16_t* xs, const uint16_t* ys, int count) {
  if (count != 5 && count != 7) return false;
  int previous = -1;
  for (int i = 0; i < count; ++i) {
    if (xs[i] > 255 || ys[i] > 255 || xs[i] <= previous) return false;
    previous = xs[i];
  }
  return true;
}

// The handle line's numbers: the count, then count pairs; taken only when
// the whole set was read and is valid.
void ReadToneCurve(std::string_view value, CurveSetting& record) {
  uint16_t count = 0;
  // The count is bounded before the loop because it decides how far xs and ys are written.
  if (!QVSetting::ParseNumber(value, count) || count > CurveSetting::kMaxHandles) return;
  std::array<uint16_t, CurveSetting::kMaxHandles> xs{}, ys{};
  for (int i = 0; i < count; ++i) {
    if (!QVSetting::ParseNumber(value, xs[static_cast<size_t>(i)]) ||
        !QVSetting::ParseNumber(value, ys[static_cast<size_t>(i)]))
      return;
  }
  if (!ValidHandles(xs.data(), ys.data(), count)) return;
  record.count = count;
  record.x = xs;
  record.y = ys;
}

}  // namespace

bool CurveSetting::HasValidHandles() const { return ValidHandles(x.data(), y.data(), count); }

void CurveSetting::Read(std::istream& in) {
  ReadBlock(in, "EndCurveSetting", [&](const std::string& key, const std::string& value) {
    if (key == "BlackOnTop") return BlackOnTop = ReadBool(value), true;
    if (key == "None14") return None14 = ReadBool(value), true;
    if (key == "Negative") return Negative = ReadBool(value), true;
    // Reports the key as taken even when the numbers were refused; the record then keeps its
    // earlier handles.
    if (key == "ToneCurve") return ReadToneCurve(value, *this), true;
    return false;
  });
}

std::string CurveSetting::HandleText() const {
  // count is printed as it stands, but the pairs are capped so that an oversized count cannot read
  // past the arrays.
  const int n = std::min<int>(count, kMaxHandles);
  std::string text = std::to_string(count) + "  ";
  for (int i = 0; i < n; ++i) {
    text += std::to_string(x[static_cast<size_t>(i)]) + ' ' + std::to_string(y[static_cast<size_t>(i)]) + "  ";
  }
  return text;
}

void CurveSetting::Write(std::ostream& out) const {
  WriteKeyword(out, "BeginCurveSetting");
  QVSetting::Write(out);
  WriteQuotedText(out, "Comment:", "Number of handles followed by x, y coords for each handle");
  WriteRawText(out, "ToneCurve", HandleText());
  WriteBool(out, "BlackOnTop", BlackOnTop);
  WriteBool(out, "None14", None14);
  WriteBool(out, "Negative", Negative);
  WriteKeyword(out, "EndCurveSetting");
}

// --- the curve file ------------------------------------------------------------------------

std::string FormatCurveFile(const CurvePoint* handles, int count) {
  // Single blanks matter: ParseCurveFile refuses the empty token a double blank would make, so
  // HandleText's spacing does not fit here. The blank after the last number does no harm, as
  // nothing remains behind it to parse.
  std::string text = std::to_string(count) + ' ';
  for (int i = 0; i < count; ++i) text += std::to_string(handles[i].x) + ' ' + std::to_string(handles[i].y) + ' ';
  return text;
}

bool ParseCurveFile(std::string_view bytes, CurveFileHandles& out) {
  if (bytes.size() > kMaxCurveFileBytes) return false;
  // The text ends at the first zero byte.
  bytes = bytes.substr(0, bytes.find('\0'));
  int numbers[1 + 2 * CurveSetting::kMaxHandles];
  int read = 0;
  while (!bytes.empty()) {
    const size_t blank = bytes.find(' ');
    const std::string_view token = bytes.substr(0, blank);
    bytes.remove_prefix(blank == std::string_view::npos ? bytes.size() : blank + 1);
    int value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    // The whole token has to be a number: 12a stops at the a, a line break stays in its token and
    // is refused, and a value too large for int sets error.
    if (token.empty() || error != std::errc() || end != token.data() + token.size()) return false;
    if (read == static_cast<int>(std::size(numbers))) return false;
    numbers[read++] = value;
  }
  if (read < 1) return false;
  const int count = numbers[0];
  // Five handles need exactly 11 numbers and seven need 15, the count included.
  if ((count != 5 && count != 7) || read != 1 + 2 * count) return false;
  uint16_t xs[CurveSetting::kMaxHandles], ys[CurveSetting::kMaxHandles];
  for (int i = 0; i < count; ++i) {
    const int hx = numbers[1 + 2 * i], hy = numbers[2 + 2 * i];
    // Tested as int, because narrowing first would turn 65536 into a valid 0.
    if (hx < 0 || hx > 255 || hy < 0 || hy > 255) return false;
    xs[i] = static_cast<uint16_t>(hx);
    ys[i] = static_cast<uint16_t>(hy);
  }
  if (!ValidHandles(xs, ys, count)) return false;
  out.count = count;
  for (int i = 0; i < count; ++i) out.pairs[i][0] = xs[i], out.pairs[i][1] = ys[i];
  return true;
}

// --- the curve editor's side ------------------------------------------------------------------

void QVCurveEditor::StoreInSetting(CurveSetting& record) const {
  CurvePoint handles[CurveSetting::kMaxHandles];
  const int n = GetHandles(handles);
  // Slots from n on, and None14, keep what the record held.
  for (int i = 0; i < n; ++i) {
    record.x[static_cast<size_t>(i)] = static_cast<uint16_t>(handles[i].x);
    record.y[static_cast<size_t>(i)] = static_cast<uint16_t>(handles[i].y);
  }
  record.BlackOnTop = GetBlackOnTop();
  record.count = static_cast<uint16_t>(n);
  record.Negative = GetNegative();
}

std::unique_ptr<CurveSetting> QVCurveEditor::CreateSetting() const {
  auto record = std::make_unique<CurveSetting>();
  StoreInSetting(*record);
  return record;
}

std::unique_ptr<CurveSetting> QVCurveEditor::CreateNoCurveSetting() const {
  auto record = std::make_unique<CurveSetting>();
  record->None14 = true;
  record->ClearChangeable();
  StoreInSetting(*record);
  // Has to follow StoreInSetting, which copies the editor's negative flag into the record.
  record->Negative = false;
  return record;
}

bool QVCurveEditor::ApplySetting(const CurveSetting* record) {
  if (!record) return false;
  // A no-curve record passes whatever its handles are, because that branch does not read them.
  if (!record->None14 && !record->HasValidHandles()) return false;
  // Read before the mode is switched, so that the end of the method can tell whether it changed.
  const bool wasNoCurve = IsNoCurve();
  if (record->None14) {
    // The handles, flags and table stay as they are.
    SetNoCurve(true);
    Redraw();
    RedrawScale();
  } else {
    SetNoCurve(false);
    CurvePoint handles[CurveSetting::kMaxHandles];
    for (int i = 0; i < record->count; ++i) {
      handles[i].x = static_cast<int16_t>(record->x[static_cast<size_t>(i)]);
      handles[i].y = static_cast<int16_t>(record->y[static_cast<size_t>(i)]);
    }
    curve_->SetPoints(handles, record->count);
    // A shorter curve can leave the selection past its end: index 6 of seven handles becomes 4 on
    // a five-handle curve.
    selected_ = static_cast<int16_t>(std::min<int>(selected_, record->count - 1));
    UpdateShiftButtons();
    SetBlackOnTop(record->BlackOnTop);
    SetNegative(record->Negative);  // builds the curve, redraws, rebuilds the table and the preview
  }
  if (gSize) gSize->RefreshReadouts();  // the file size follows the no-curve mode
  // The display maps 16 bits exactly while both the no-curve mode and the
  // embedded profile are on.
  if (IsNoCurve() != wasNoCurve && imaging::Preferences().EmbedICCProfile) {
    if (imaging::ModelView* view = imaging::ModelViewSeam().Get()) view->RestartRendering();
  }
  return true;
}

bool QVCurveEditor::ImportCurveText(std::string_view bytes) {
  CurveFileHandles handles;
  // Text that fails to parse returns here, before the editor is touched.
  if (!ParseCurveFile(bytes, handles)) return false;
  return SetHandles(handles.pairs, handles.count);
}

std::string QVCurveEditor::ExportCurveText() const {
  CurvePoint handles[CurveSetting::kMaxHandles];
  const int n = GetHandles(handles);
  return FormatCurveFile(handles, n);
}
