#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gobject_ptr.h"
#include "platform/ipc.h"
#include "platform/result.h"
#include "services/resources/resources.h"

namespace services {

// The most pixels an image may have (4096 x 4096, 64 MiB as RGBA): a few bytes of PNG can
// declare a picture of gigabytes.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 24;
// The largest file read as an image.
inline constexpr std::size_t kMaxImageFileBytes = std::size_t{256} << 20;

// A picture the shell holds for a page: straight RGBA, 8 bits a channel, rows packed.
class Image : public Resource {
 public:
  // Checks that `rgba` holds exactly width × height × 4 bytes, and the pixel count.
  static platform::Result<std::shared_ptr<Image>> from_rgba(platform::Bytes rgba, int width,
                                                            int height);
  // Decodes PNG, JPEG, ICO and whatever else GdkPixbuf reads. A picture of more than
  // kMaxImagePixels is refused as soon as the decoder knows its size.
  static platform::Result<std::shared_ptr<Image>> decode(const platform::Bytes& encoded);
  // The same from a regular file (a pipe or device is refused without waiting on it).
  static platform::Result<std::shared_ptr<Image>> load(const std::string& path);
  static platform::Result<std::shared_ptr<Image>> from_pixbuf(GdkPixbuf* pixbuf);

  const platform::Bytes& rgba() const { return rgba_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // A pixbuf sharing nothing with this image.
  platform::GObjectPtr<GdkPixbuf> pixbuf() const;
  // Writes the image as PNG (the tray hands its icon over as a file).
  platform::Result<void> save_png(const std::string& path) const;

 private:
  platform::Bytes rgba_;
  int width_ = 0;
  int height_ = 0;
};

// "plugin:image|...": new, from_bytes, from_path, rgba, size.
bridge::Service make_image_service();

}  // namespace services
