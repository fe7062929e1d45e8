#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "platform/gobject_ptr.h"
#include "platform/ipc.h"
#include "platform/result.h"
#include "services/support/resources.h"

namespace services {

// A picture the shell holds for a page: straight RGBA, 8 bits a channel, rows packed.
class Image : public Resource {
 public:
  // Checks that `rgba` holds exactly width × height × 4 bytes.
  static platform::Result<std::shared_ptr<Image>> from_rgba(platform::Bytes rgba, int width,
                                                            int height);
  // Decodes PNG, JPEG, ICO and whatever else GdkPixbuf reads.
  static platform::Result<std::shared_ptr<Image>> decode(const platform::Bytes& encoded);
  static platform::Result<std::shared_ptr<Image>> load(const std::string& path);
  static std::shared_ptr<Image> from_pixbuf(GdkPixbuf* pixbuf);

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
