#include "view/DisplayColorTransform.h"

#include <lcms2.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "platform/Cores.h"
#include "platform/GuiThread.h"
#include "platform/MessageService.h"

const char* const DisplayColorTransform::kUnusableProfileText =
    "The colour profile cannot be used for the display; the picture is shown without colour management.";

namespace {

// QImage::Format_RGB32 words as bytes in memory.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr cmsUInt32Number kPixelFormat = TYPE_ARGB_8;
#else
constexpr cmsUInt32Number kPixelFormat = TYPE_BGRA_8;
#endif

// Opens a profile from bytes, or sRGB for none; null when the bytes are not a
// usable RGB profile.
cmsHPROFILE OpenRgbProfile(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return cmsCreate_sRGBProfile();
  cmsHPROFILE p = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
  if (p && cmsGetColorSpace(p) != cmsSigRgbData) {
    cmsCloseProfile(p);
    p = nullptr;
  }
  return p;
}

// The transform from `image` to `display`, or null.
cmsHTRANSFORM CreateTransform(std::span<const uint8_t> image, std::span<const uint8_t> display) {
  cmsHPROFILE src = OpenRgbProfile(image);
  cmsHPROFILE dst = OpenRgbProfile(display);
  cmsHTRANSFORM t = nullptr;
  if (src && dst) t = cmsCreateTransform(src, kPixelFormat, dst, kPixelFormat, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
  if (src) cmsCloseProfile(src);
  if (dst) cmsCloseProfile(dst);
  return t;
}

}  // namespace

bool DisplayColorTransform::CanTransform(std::span<const uint8_t> imageProfile,
                                         std::span<const uint8_t> displayProfile) {
  cmsHTRANSFORM t = CreateTransform(imageProfile, displayProfile);
  if (!t) return false;
  cmsDeleteTransform(t);
  return true;
}

DisplayColorTransform::DisplayColorTransform() = default;

DisplayColorTransform::~DisplayColorTransform() { Drop(); }

void DisplayColorTransform::Drop() {
  if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
  transform_ = nullptr;
}

void DisplayColorTransform::SetDisplayProfile(std::vector<uint8_t> bytes) {
  if (prepared_ && bytes == display_) return;
  display_ = std::move(bytes);
  prepared_ = false;
}

bool DisplayColorTransform::Prepare(std::span<const uint8_t> imageProfile) {
  if (prepared_ && std::equal(imageProfile.begin(), imageProfile.end(), image_.begin(), image_.end()))
    return Active();
  image_.assign(imageProfile.begin(), imageProfile.end());
  prepared_ = true;
  Build();
  return Active();
}

void DisplayColorTransform::Build() {
  Drop();
  // sRGB to sRGB is the identity: nothing to do.
  if (image_.empty() && display_.empty()) return;
  ++builds_;
  transform_ = CreateTransform(image_, display_);
  // Posted: this runs inside a paint, where a modal box must not come up.
  if (!transform_) platform::Gui().Post([] { platform::Messages().ShowMessage(kUnusableProfileText); });
}

void DisplayColorTransform::Apply(uint32_t* pixels, size_t count) const {
  if (!transform_ || !pixels || count == 0) return;
  // In place: input and output pixels have the same size; the padding byte
  // is an extra channel that the transform leaves as it is.  A large part is
  // shared among a few threads (the transform keeps no per-call state: it is
  // built without the one-pixel cache).
  const auto run = [t = static_cast<cmsHTRANSFORM>(transform_)](uint32_t* p, size_t n) {
    constexpr size_t kChunk = 1u << 20;
    while (n > 0) {
      const size_t k = std::min(n, kChunk);
      cmsDoTransform(t, p, p, static_cast<cmsUInt32Number>(k));
      p += k;
      n -= k;
    }
  };
  constexpr size_t kPixelsPerThread = 1u << 17;
  const size_t hardware = platform::UsableCores();
  const size_t threads = std::min<size_t>({hardware, 8, (count + kPixelsPerThread - 1) / kPixelsPerThread});
  if (threads <= 1) {
    run(pixels, count);
    return;
  }
  const size_t share = (count + threads - 1) / threads;
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  for (size_t i = 1; i < threads; ++i) {
    const size_t first = i * share;
    if (first >= count) break;
    try {
      helpers.emplace_back(run, pixels + first, std::min(share, count - first));
    } catch (const std::system_error&) {
      run(pixels + first, std::min(share, count - first));  // no thread for it: this one does its share
    }
  }
  run(pixels, std::min(share, count));
  for (std::thread& h : helpers) h.join();
}
