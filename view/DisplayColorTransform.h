#pragma once
// Colour management of the picture: the colour transform from the image's
// profile (the user's embedded profile, or sRGB when none is used) to the
// display's profile (sRGB while none is known), with the "images"
// (perceptual) intent.  The transform is built once per change of either
// profile; the cache is keyed by the profile bytes, so fetching the same
// profile again for every paint costs one comparison.
//
// A profile that cannot be used (unreadable bytes, not an RGB profile, no
// transform between the two) gives no transform: the picture is drawn as it
// is, and one message says so, once for that profile.  The message is posted
// to the GUI thread's queue, never shown from inside the paint that found the
// profile unusable (a modal box there would run the event loop in the middle
// of a paint).
//
// GUI thread only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class DisplayColorTransform {
 public:
  // The text shown once when a profile cannot be used.
  static const char* const kUnusableProfileText;

  DisplayColorTransform();
  ~DisplayColorTransform();
  DisplayColorTransform(const DisplayColorTransform&) = delete;
  DisplayColorTransform& operator=(const DisplayColorTransform&) = delete;

  // The display's profile; empty: sRGB.
  void SetDisplayProfile(std::vector<uint8_t> bytes);
  const std::vector<uint8_t>& DisplayProfile() const { return display_; }

  // True when lcms2 opens `imageProfile` as an RGB profile and builds the
  // transform from it to `displayProfile` (empty: sRGB); nothing is kept.
  static bool CanTransform(std::span<const uint8_t> imageProfile, std::span<const uint8_t> displayProfile);

  // Makes the transform ready for an image profile (empty: sRGB).  Rebuilds
  // only when the image or display profile changed since the last call.
  // True when pixels must go through Apply (false: draw them as they are,
  // either because both sides are sRGB or because a profile is unusable).
  bool Prepare(std::span<const uint8_t> imageProfile);
  bool Active() const { return transform_ != nullptr; }

  // Transforms `count` pixels in place, each a 32-bit 0xffRRGGBB word
  // (QImage::Format_RGB32).  Nothing without an active transform.
  void Apply(uint32_t* pixels, size_t count) const;

  // How many transforms were built so far (each profile change builds one).
  int BuildCount() const { return builds_; }

 private:
  void Drop();
  void Build();

  std::vector<uint8_t> display_;
  std::vector<uint8_t> image_;
  bool prepared_ = false;  // image_ and display_ describe the current state
  void* transform_ = nullptr;  // cmsHTRANSFORM
  int builds_ = 0;
};
