/*
 * Turns the camera's directory into list texts, sort orders and requests for deletion or
 * retrieval. A listing read from the camera is moved into FileManagerDirectory, and entry indices
 * then tie the steps together: rows come out in index order, sorting permutes indices, and
 * deletion looks the selected indices up again. An index therefore refers to the listing last
 * applied and means nothing after the next one. Reading and deleting go through gCamera, and both
 * report failure when it is null.
 */
#include "view/core/FileManagerList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "camera/CameraError.h"
#include "camera/CameraText.h"
#include "camera/CameraTime.h"
#include "platform/MessageService.h"
#include "platform/NumberText.h"

namespace {

// The format value that marks a directory entry as free space rather than an image.
constexpr uint16_t kFreeSlot = 255;

// The user-notes part of an image's header copy (camera text); none for a
// free slot.
std::string EntryNotes(const CameraDirectoryEntry& e) {
  std::string notes;
  int length = 0;
  // Without a camera the notes stay empty, so rows and the sort by notes still work, just without
  // that text.
  if (gCamera && e.format != kFreeSlot) gCamera->ExtractSectorNotes(e.headerSector, notes, length, e.sector);
  return notes;
}

// A camera name's letter (ISO 8859-1) as names are compared without regard
// to case: the simple case folding of Unicode, by which the micro sign
// folds to the Greek small mu.
char32_t FoldLatin1(unsigned char c) {
  // 0xD7 is the multiplication sign, which sits among the capitals but has no small form. Example:
  // 0xC9 (E acute) becomes 0xE9, while 0xDF (sharp s) lies past the range and stays.
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20u;
  // The result does not fit in a byte, hence char32_t; the micro sign sorts after every other
  // Latin-1 character.
  if (c == 0xB5) return 0x3BC;
  return c;
}

// Three-way comparison of folded names: the first differing letter decides, otherwise the shorter
// name comes first. "IMG" against "img2" gives -1, and "IMG" against "img" gives 0, a tie that the
// stable sort leaves in place.
int CompareNames(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char32_t x = FoldLatin1(static_cast<unsigned char>(a[i])), y = FoldLatin1(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

std::string CameraEntryName(const CameraDirectoryEntry& entry) {
  // The length is bounded by the field, so a name that fills it without a terminating zero is not
  // read past its end.
  return std::string(entry.name, strnlen(entry.name, sizeof entry.name));
}

CameraListing ReadCameraListing() {
  CameraListing listing;
  // Resetting the whole listing drops whatever a failed read had already put into it.
  if (!gCamera || gCamera->ReadDirectory(listing.entries, listing.count) != 0) listing = {};
  return listing;
}

void FileManagerDirectory::Apply(CameraListing listing) {
  entries_ = std::move(listing.entries);
  // The loops below index entries_ up to count_ without a check, so the count must not exceed the
  // entries held: a count of 12 with 10 entries becomes 10.
  count_ = std::min<int>(listing.count, static_cast<int>(entries_.size()));
}

const CameraDirectoryEntry* FileManagerDirectory::Entry(int index) const {
  // The bound is the number of entries held, not the listed count.
  return index >= 0 && index < static_cast<int>(entries_.size()) ? &entries_[static_cast<size_t>(index)] : nullptr;
}

std::string FileManagerDirectory::CountText() const {
  char text[32];
  // At least two digits are shown: 7 gives "07   Items".
  std::snprintf(text, sizeof text, "%.2d   Items", count_);
  return text;
}

FileManagerRows FileManagerDirectory::Rows(bool usb) const {
  FileManagerRows out;
  double freeMB = 0, largestMB = 0;
  for (int i = 0; i < count_; ++i) {
    const CameraDirectoryEntry& e = entries_[static_cast<size_t>(i)];
    // A size of 10 is 40.0 MB over USB and 5.0 MB otherwise.
    const double mb = e.size * (usb ? 4.0 : 0.5);
    // A free slot adds to the totals but still gets a row below; skipping it would break the match
    // between row and entry index.
    if (e.format == kFreeSlot) {
      freeMB += mb;
      largestMB = std::max(largestMB, mb);
    }
    FileManagerRow row;
    const std::string name = CameraEntryName(e);
    // The placeholder depends on the name being empty, not on the format.
    row.name = name.empty() ? std::string("*** Available ***") : FromCameraText(name);
    row.size = platform::CFormat("%5.1f MB", mb);
    row.time = e.timeStamp ? FormatCameraTime(e.timeStamp) : " ";
    row.date = e.timeStamp ? FormatCameraDate(e.timeStamp) : " ";
    row.notes = FromCameraText(EntryNotes(e));
    out.rows.push_back(std::move(row));
  }
  out.freeText = platform::CFormat("Total Avaliable MB: %5.1f", freeMB);
  out.largestText = platform::CFormat("Largest Avaliable MB: %5.1f", largestMB);
  return out;
}

int FileManagerDirectory::Newest() const {
  int best = -1;
  for (int i = 0; i < count_; ++i) {
    const auto& e = entries_[static_cast<size_t>(i)];
    if (e.format == kFreeSlot) continue;
    // The strict comparison keeps the earlier of equal stamps: 5, 9, 9 gives index 1.
    if (best < 0 || e.timeStamp > entries_[static_cast<size_t>(best)].timeStamp) best = i;
  }
  return best;
}

std::vector<CameraDirectoryEntry> FileManagerDirectory::AutomaticSelection() const {
  const int newest = Newest();
  if (newest < 0) return {};
  return {entries_[static_cast<size_t>(newest)]};
}

void FileManagerDirectory::Sort(std::vector<int>& rows, int column, bool ascending) const {
  // The keys that are worked out (names, notes), once for each row.
  std::vector<std::string> keys(entries_.size());
  // Keys are stored by entry index, not by position in `rows`, so the comparison can look them up
  // directly. Each index in `rows` must be a valid entry index; none is checked here.
  if (column == 1 || column == 5)
    for (const int i : rows) {
      const auto& e = entries_[static_cast<size_t>(i)];
      keys[static_cast<size_t>(i)] = column == 1 ? CameraEntryName(e) : EntryNotes(e);
    }
  auto less = [&](int a, int b) {
    const auto& ea = entries_[static_cast<size_t>(a)];
    const auto& eb = entries_[static_cast<size_t>(b)];
    const std::string& ka = keys[static_cast<size_t>(a)];
    const std::string& kb = keys[static_cast<size_t>(b)];
    switch (column) {
      case 1: return CompareNames(ka, kb) < 0;
      case 2: return ea.size < eb.size;
      case 3: return ea.timeStamp < eb.timeStamp;
      case 5:
        // Plain char may be signed, which would put bytes from 0x80 up before the ASCII ones.
        return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end(), [](char x, char y) {
          return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
      default: return a < b;
    }
  };
  // Descending swaps the arguments instead of negating the result: a negated less would be true
  // for equal keys, which std::stable_sort does not allow. Ties thus keep their order in both
  // directions.
  std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return ascending ? less(a, b) : less(b, a); });
}

std::vector<int> FileManagerDirectory::StoreHeaderSector(const CameraDirectoryEntry& image, const uint8_t* sector) {
  std::vector<int> changed;
  for (size_t i = 0; i < entries_.size(); ++i) {
    CameraDirectoryEntry& e = entries_[i];
    // Slot and header sector must both match; the loop runs on because more than one entry may do
    // so.
    if (e.slot != image.slot || e.headerSector != image.headerSector) continue;
    // `sector` must hold at least as many bytes as the entry's copy.
    std::memcpy(e.sector, sector, sizeof e.sector);
    changed.push_back(static_cast<int>(i));
  }
  return changed;
}

std::vector<uint16_t> ConfirmDeletion(const FileManagerDirectory& directory, const std::vector<int>& selected) {
  const size_t n = selected.size();
  if (n == 0) return {};
  char text[128];
  if (n > 1) {
    std::snprintf(text, sizeof text, "Delete %d files?", static_cast<int>(n));
    if (!platform::Messages().Confirm(text)) return {};
  }
  std::vector<uint16_t> sectors;
  // The test comes before the decrement takes effect in the body, so the unsigned k runs 2, 1, 0
  // for three entries and stops without wrapping into an index.
  for (size_t k = n; k-- > 0;) {
    const CameraDirectoryEntry* e = directory.Entry(selected[k]);
    if (!e || e->format == kFreeSlot) continue;
    // A single image is asked about only here, once its entry is known to exist and not to be
    // free, so selecting just a free slot raises no question.
    if (n == 1 && !platform::Messages().Confirm("Delete " + FromCameraText(CameraEntryName(*e)) + "?")) return {};
    sectors.push_back(e->headerSector);
  }
  return sectors;
}

bool DeleteOnCamera(const std::vector<uint16_t>& sectors) {
  // An error left from earlier would otherwise make the final check report a failure.
  ClearCameraError();
  bool failed = false;
  for (const uint16_t s : sectors) {
    char command[16];
    // The low byte goes out as two hex digits: sector 10 gives "CDD0A".
    std::snprintf(command, sizeof command, "CDD%.2X\r", static_cast<unsigned>(s & 0xFF));
    // A refusal is remembered but does not stop the loop; the remaining sectors are still sent.
    if (!gCamera || !gCamera->SendCommand(command, "#OK", kDefaultReplyTicks)) failed = true;
  }
  return !failed && !HasCameraError();
}

RetrievalSettings RequestSettings(const FileManagerPreferences& prefs, const FileManagerBoxes& boxes, bool automatic,
                                  const std::function<bool(PanelCurve&)>& panelCurve) {
  RetrievalSettings settings;
  settings.autoSave = boxes.autoSave;
  settings.openAfter = boxes.openAfter;
  settings.saveFolder = prefs.saveScansFolder;
  settings.openWithApplication = prefs.openWithApplication;
  settings.programFolder = prefs.programFolder;
  settings.tags.descriptionType = prefs.fileDescriptionType;
  settings.tags.autoRotate = boxes.autoRotate;
  settings.tags.resolution = prefs.resolution;
  settings.tags.resolutionUnit = prefs.resolutionUnit;
  settings.tags.baselineISO = prefs.baselineISO;
  settings.tags.versionText = prefs.versionText;
  PanelCurve panel;
  // An automatic request never calls `panelCurve`; an empty function or a false result also leaves
  // the settings without a panel curve.
  if (!automatic && panelCurve && panelCurve(panel)) settings.panelCurve = panel;
  return settings;
}
