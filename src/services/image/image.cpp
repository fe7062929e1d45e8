#include "services/image/image.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "bridge/runtime.h"
#include "files/regular_file.h"
#include "files/text_files.h"
#include "platform/callback.h"

namespace services {

using platform::Bytes;
using platform::ErrorSlot;
using platform::GObjectPtr;

namespace {

std::string size_text(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// The error for a picture of more pixels than allowed; nothing for one within the limit.
std::optional<std::string> too_many_pixels(int width, int height) {
  // Both sides are widened before multiplying, since 65536 x 65536 would overflow an int. 4096 x
  // 4096 is exactly the limit and passes; 4097 x 4096 does not.
  const auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (pixels <= kMaxImagePixels) return std::nullopt;
  return "image of " + size_text(width, height) + " has more than " +
         std::to_string(kMaxImagePixels) + " pixels";
}

// Decodes `size` bytes at `data`, or says why not (without the caller's words in front).
Result<std::shared_ptr<Image>> decode_bytes(const void* data, std::size_t size) {
  // Declared before the loader, so it outlives the signal handler that writes to it by reference.
  std::optional<std::string> refused;
  auto loader = GObjectPtr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
  // The decoder reports the declared size before it makes room for the pixels; asking it to
  // scale to nothing then makes it stop without allocating them.
  platform::connect_signal<void(GdkPixbufLoader*, gint, gint)>(
      loader.get(), "size-prepared", [&refused](GdkPixbufLoader* self, gint width, gint height) {
        refused = too_many_pixels(width, height);
        if (refused) gdk_pixbuf_loader_set_size(self, 0, 0);
      });
  ErrorSlot err;
  bool written =
      gdk_pixbuf_loader_write(loader.get(), static_cast<const guchar*>(data), size, err.out());
  // GLib wants an empty error slot for each call, so closing gets its own and cannot disturb the
  // error from writing. The loader is closed even after a failed write, because it must not be
  // released while open.
  ErrorSlot close_err;
  bool closed = gdk_pixbuf_loader_close(loader.get(), close_err.out());
  // Tested before the decoder's own errors: scaling to nothing can make the decoder fail too, and
  // its message would hide the real reason.
  if (refused) return platform::error(*refused);
  // The loader owns this pixbuf. from_pixbuf() copies the pixels while the loader is still alive.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!written || !closed || !pixbuf)
    return platform::error(err ? err.message() : close_err ? close_err.message() : "no picture");
  return Image::from_pixbuf(pixbuf);
}

}  // namespace

Result<std::shared_ptr<Image>> Image::from_rgba(Bytes rgba, int width, int height) {
  // Rejecting sides of zero or less first matters for the checks below, where a negative side cast
  // to unsigned would become a huge number.
  if (width <= 0 || height <= 0)
    return platform::error("image size " + size_text(width, height) + " is empty");
  if (auto refused = too_many_pixels(width, height)) return platform::error(*refused);
  // Four bytes a pixel: a 2 x 3 image needs exactly 24, and both a shorter and a longer buffer are
  // refused.
  const auto expected = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
  if (rgba.size() != expected)
    return platform::error("image of " + size_text(width, height) + " needs " +
                           std::to_string(expected) + " RGBA bytes, got " +
                           std::to_string(rgba.size()));
  auto image = std::make_shared<Image>();
  image->rgba_ = std::move(rgba);
  image->width_ = width;
  image->height_ = height;
  return image;
}

Result<std::shared_ptr<Image>> Image::from_pixbuf(GdkPixbuf* source) {
  // A decoder that allocates before it reports the size is caught here.
  if (auto refused = too_many_pixels(gdk_pixbuf_get_width(source), gdk_pixbuf_get_height(source)))
    return platform::error(*refused);
  // Gives a new pixbuf with an alpha channel whatever the source had. FALSE means no colour is
  // turned transparent, so the three colour values go unused. Null means the allocation failed.
  auto with_alpha = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0));
  GdkPixbuf* pixbuf = with_alpha.get();
  if (!pixbuf) return platform::error("not enough memory for the picture");
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  if (width <= 0 || height <= 0)
    return platform::error("image size " + size_text(width, height) + " is empty");
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  auto image = std::make_shared<Image>();
  image->width_ = width;
  image->height_ = height;
  image->rgba_.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  // Copied row by row because a pixbuf may pad its rows: at width 3, 12 bytes are taken from each
  // row, and the next row starts `stride` bytes on, which can be more.
  for (int row = 0; row < height; ++row) {
    const guint8* line = pixels + static_cast<ptrdiff_t>(row) * stride;
    image->rgba_.insert(image->rgba_.end(), line, line + static_cast<ptrdiff_t>(width) * 4);
  }
  return image;
}

Result<std::shared_ptr<Image>> Image::decode(const Bytes& encoded) {
  auto image = decode_bytes(encoded.data(), encoded.size());
  if (!image) return platform::error("cannot decode image: " + image.error());
  return image;
}

Result<std::shared_ptr<Image>> Image::load(const std::string& path) {
  auto failure = [&path](const std::string& why) {
    return platform::error("cannot read image " + files::quoted_path(path) + ": " + why);
  };
  auto text = files::read_regular_file(path, kMaxImageFileBytes, files::Links::Follow);
  if (!text) return failure(text.error());
  auto image = decode_bytes(text.value().data(), text.value().size());
  if (!image) return failure(image.error());
  return image;
}

GObjectPtr<GdkPixbuf> Image::pixbuf() const {
  // gdk_pixbuf_new_from_data() does not copy its data, so the pixbuf gets a heap copy of its own,
  // deleted by the callback when the pixbuf lets go of it. The pixbuf can therefore outlive this
  // image.
  auto* copy = new Bytes(rgba_);
  return GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      copy->data(), GDK_COLORSPACE_RGB, TRUE, 8, width_, height_, width_ * 4,
      [](guchar*, gpointer data) { delete static_cast<Bytes*>(data); }, copy));
}

Result<void> Image::save_png(const std::string& path) const {
  ErrorSlot err;
  if (!gdk_pixbuf_save(pixbuf().get(), path.c_str(), "png", err.out(), nullptr))
    return platform::error("cannot write " + files::quoted_path(path) + ": " + err.message());
  return {};
}

namespace {

Result<Json> issue(const Call& call, Result<std::shared_ptr<Image>> image) {
  if (!image) return image.failure();
  if (!calling_window(call)) return platform::error("window not found");
  return Json(
      call.runtime->state<ResourceTable>().add(*calling_window(call), std::move(image).value()));
}

Result<std::shared_ptr<Image>> image_of(const Call& call) {
  auto rid = call.args.u32("rid");
  if (!rid) return rid.failure();
  return call.runtime->state<ResourceTable>().get<Image>(calling_window(call), rid.value());
}

Result<int> dimension(const bridge::Args& args, std::string_view key) {
  auto value = args.u32(key);
  if (!value) return value.failure();
  if (value.value() > 1u << 15) return args.fail(key, "an image side is at most 32768 pixels");
  return static_cast<int>(value.value());
}

Result<Json> make_image(const Call& call) {
  auto rgba = call.args.bytes("rgba");
  if (!rgba) return rgba.failure();
  auto width = dimension(call.args, "width");
  if (!width) return width.failure();
  auto height = dimension(call.args, "height");
  if (!height) return height.failure();
  return issue(call, Image::from_rgba(std::move(rgba).value(), width.value(), height.value()));
}

Result<Json> from_bytes(const Call& call) {
  auto bytes = call.args.bytes("bytes");
  if (!bytes) return bytes.failure();
  return issue(call, Image::decode(bytes.value()));
}

Result<Json> from_path(const Call& call) {
  auto path = call.args.string("path");
  if (!path) return path.failure();
  return issue(call, Image::load(path.value()));
}

Result<Json> rgba(const Call& call) {
  auto image = image_of(call);
  if (!image) return image.failure();
  // The reply gets its own copy of the pixels, since the image stays in the table. It is a binary
  // value and not an array of numbers.
  return Json::binary(std::vector<std::uint8_t>(image.value()->rgba()));
}

Result<Json> size(const Call& call) {
  auto image = image_of(call);
  if (!image) return image.failure();
  return Json{{"width", image.value()->width()}, {"height", image.value()->height()}};
}

}  // namespace

bridge::Service make_image_service() {
  return {"image",
          {
              {"new", RunsOn::MainThread, make_image},
              {"from_bytes", RunsOn::MainThread, from_bytes},
              {"from_path", RunsOn::MainThread, from_path},
              {"rgba", RunsOn::MainThread, rgba},
              {"size", RunsOn::MainThread, size},
          }};
}

}  // namespace services
