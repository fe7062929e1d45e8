// Images the shell holds for a page, and the page's resource ids.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gobject_ptr.h"
#include "services/image/image.h"
#include "services/resources/resources.h"
#include "support/bridge.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace {

using bridge_tests::js_string;
using bridge_tests::load_local;
using platform::Json;
using testing_support::TestApp;

// A 3 x 2 picture with a distinct colour in every pixel, encoded as `format`.
Json encoded_fixture(const char* format) {
  // Eight bits a sample with alpha makes four bytes a pixel. Rows may be padded beyond 3 * 4 = 12
  // bytes, so each row is found through the stride.
  auto pixbuf =
      platform::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3, 2));
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      guchar* p = pixels + y * stride + x * 4;
      // The pixel at x 2, y 1 becomes 80, 100, 200, 255. Blue is 200 throughout, so a decoded
      // picture can be checked by that one channel.
      p[0] = static_cast<guchar>(40 * x);
      p[1] = static_cast<guchar>(100 * y);
      p[2] = 200;
      p[3] = 255;
    }
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, format, nullptr, nullptr))
      << format;
  Json bytes = Json::array();
  // Going through `unsigned char` keeps bytes above 127 from turning negative where `char` is
  // signed; a page's byte array is built from these numbers.
  for (gsize i = 0; i < size; ++i) bytes.push_back(static_cast<unsigned char>(buffer[i]));
  g_free(buffer);
  return bytes;
}

// The checksum PNG chunks carry, worked out bit by bit. `0u - (crc & 1u)` is all ones when the low
// bit is set and zero otherwise, so the polynomial is mixed in only for a set bit.
std::uint32_t crc32_of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Most significant byte first, as PNG stores its numbers: 258 becomes the bytes 0, 0, 1, 2.
std::string be32(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The length counts the data alone, while the checksum covers type and data together. With empty
// data, as for IEND, the chunk is 4 + 4 + 4 = 12 bytes.
std::string png_chunk(const char* type, const std::string& data) {
  std::string typed = type + data;
  return be32(static_cast<std::uint32_t>(data.size())) + typed + be32(crc32_of(typed));
}

// A black RGB PNG that declares `width` x `height` and holds the first `rows` of its rows: a
// few kilobytes can declare gigabytes of pixels.
std::string black_png(int width, int height, int rows) {
  // Rows pass through the compressor into memory, so only the compressed form is ever held whole.
  // PNG wants the zlib wrapping rather than raw deflate or gzip.
  auto memory = platform::GObjectPtr<GOutputStream>::adopt(g_memory_output_stream_new_resizable());
  auto zlib = platform::GObjectPtr<GZlibCompressor>::adopt(
      g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 1));
  auto compressed = platform::GObjectPtr<GOutputStream>::adopt(
      g_converter_output_stream_new(memory.get(), G_CONVERTER(zlib.get())));
  // Filter byte 0 means the row is stored unfiltered, so the entire row can be zeros. At a width
  // of 4096 it is 1 + 12288 bytes.
  const std::string row(1 + static_cast<size_t>(width) * 3, '\0');  // filter byte, pixels
  for (int y = 0; y < rows; ++y)
    EXPECT_TRUE(g_output_stream_write_all(compressed.get(), row.data(), row.size(), nullptr,
                                          nullptr, nullptr));
  // Closing makes the compressor write out its remaining data and trailer, so the memory stream
  // must not be read before this.
  EXPECT_TRUE(g_output_stream_close(compressed.get(), nullptr, nullptr));
  std::string idat(static_cast<const char*>(
                       g_memory_output_stream_get_data(G_MEMORY_OUTPUT_STREAM(memory.get()))),
                   g_memory_output_stream_get_data_size(G_MEMORY_OUTPUT_STREAM(memory.get())));
  // The last five bytes are depth 8, colour type 2 (RGB), then zero for compression, filter and
  // interlace. The length is given explicitly because the literal holds zero bytes, at which a
  // plain conversion would stop.
  const std::string header = be32(static_cast<std::uint32_t>(width)) +
                             be32(static_cast<std::uint32_t>(height)) +
                             std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + png_chunk("IDAT", idat) +
         png_chunk("IEND", "");
}

class ServicesImage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(load_local(t_, "image.html", "<title>image</title>")); }
  // `body` runs after the two constants, may use `await`, and must `return` its result. A failed
  // script is recorded without ending the test, and its value is still returned.
  Json run(const std::string& body) {
    auto r = t_.run(
        "const { Image } = window.__PLIVET__.image;"
        "const core = window.__PLIVET__.core;" +
        body);
    EXPECT_TRUE(r.ok) << r.error;
    return r.value;
  }
  TestApp t_;
};

TEST_F(ServicesImage, RgbaRoundTripsAndTheByteCountIsChecked) {
  // Sixteen bytes are exactly 2 x 2 x 4. The same bytes offered as 3 x 2 fall short of 24, and 0 x
  // 4 must be called empty rather than be reported as a wrong byte count.
  Json got =
      run("const bytes = new Uint8Array([255, 0, 0, 255, 0, 255, 0, 128, 1, 2, 3, 4, 9, 8, 7, 0]);"
          "const img = await Image.new(bytes, 2, 2);"
          "const back = Array.from(await img.rgba());"
          "const errors = [];"
          "for (const [w, h] of [[3, 2], [0, 4]]) {"
          "  try { await Image.new(bytes, w, h); errors.push('made'); }"
          "  catch (e) { errors.push(String(e)); } }"
          "return { size: await img.size(), back, errors };");
  EXPECT_EQ(got["size"], Json::parse(R"({"width":2,"height":2})"));
  // The last pixel has alpha 0 but colours 9, 8, 7. Getting them back shows that colours are not
  // multiplied by alpha on the way.
  EXPECT_EQ(got["back"], Json::parse("[255,0,0,255,0,255,0,128,1,2,3,4,9,8,7,0]"));
  EXPECT_EQ(got["errors"], Json::parse(R"(["image of 3 x 2 needs 24 RGBA bytes, got 16",
                                           "image size 0 x 4 is empty"])"));
}

TEST_F(ServicesImage, DecodesWhatGdkPixbufReadsAndRefusesTheRest) {
  // JPEG is lossy, and on a picture this small its colours bleed into each other.
  const struct {
    const char* format;
    int tolerance;
  } formats[] = {{"png", 0}, {"jpeg", 60}, {"ico", 0}};
  for (const auto& [format, tolerance] : formats) {
    SCOPED_TRACE(format);
    // The dumped JSON array doubles as a JavaScript array literal. `px[2]` is the blue of the top
    // left pixel.
    Json got =
        run("const img = await Image.fromBytes(new Uint8Array(" + encoded_fixture(format).dump() +
            "));"
            "const px = await img.rgba(); return { size: await img.size(), blue: px[2] };");
    EXPECT_EQ(got["size"], Json::parse(R"({"width":3,"height":2})"));
    EXPECT_NEAR(got["blue"].get<int>(), 200, tolerance);
  }
  testing_support::TempDir dir;
  Json png = encoded_fixture("png");
  std::string png_bytes;
  for (const Json& b : png) png_bytes += static_cast<char>(b.get<int>());
  testing_support::write_file(dir / "x.png", png_bytes);
  testing_support::write_file(dir / "not.png", "plain text, not a picture");
  // The two bad files go by path and the three stray bytes directly, so both ways in are refused.
  // `not.png` shows that the content decides, not the file's name.
  Json got =
      run("const ok = await (await Image.fromPath(" + js_string(dir / "x.png") +
          ")).size(); const errors = [];"
          "for (const make of [() => Image.fromBytes(new Uint8Array([1, 2, 3])),"
          "                    () => Image.fromPath(" +
          js_string(dir / "not.png") + "), () => Image.fromPath(" + js_string(dir / "missing.png") +
          ")]) {"
          "  try { await make(); errors.push('made'); } catch (e) { errors.push(String(e)); } }"
          "return { ok, errors };");
  EXPECT_EQ(got["ok"], Json::parse(R"({"width":3,"height":2})"));
  ASSERT_EQ(got["errors"].size(), 3u);
  // Only the start of each message is fixed, in the order the attempts were made: bytes, then the
  // undecodable file, then the missing one.
  EXPECT_TRUE(got["errors"][0].get<std::string>().starts_with("cannot decode image: ")) << got;
  EXPECT_TRUE(got["errors"][1].get<std::string>().starts_with("cannot read image ")) << got;
  EXPECT_TRUE(got["errors"][2].get<std::string>().starts_with("cannot read image ")) << got;
}

// A picture over the pixel limit is refused once its size is known, before its pixels are
// made, whether its data is all there or not; one at the limit is decoded.
TEST_F(ServicesImage, PicturesOverThePixelLimitAreRefused) {
  // Taken from the service's constant, so the expected messages follow it. The sizes below do not:
  // 4096 x 4096 is 16,777,216 pixels and must pass, 4097 x 4097 is 16,785,409 and must not.
  const std::string limit = std::to_string(services::kMaxImagePixels);
  auto over = [&](const char* size) {
    return "image of " + std::string(size) + " has more than " + limit + " pixels";
  };
  testing_support::TempDir dir;
  // Results are matched by their end because an error read from a path has more text in front. The
  // size is compared as text, so the order of its keys counts.
  struct Case {
    const char* name;
    int width, height, rows;
    std::string expected;  // an error's end, or the size the picture has
  } cases[] = {
      {"32768 x 32768, one row", 32768, 32768, 1, over("32768 x 32768")},
      {"20000 x 20000, four rows", 20000, 20000, 4, over("20000 x 20000")},
      {"4097 x 4097, whole", 4097, 4097, 4097, over("4097 x 4097")},
      {"4096 x 4096, whole", 4096, 4096, 4096, R"({"height":4096,"width":4096})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "big.png";
    testing_support::write_file(path, black_png(c.width, c.height, c.rows));
    Json got = run("try { const img = await Image.fromPath(" + js_string(path) +
                   "); return JSON.stringify(await img.size()); }"
                   " catch (e) { return String(e); }");
    EXPECT_TRUE(got.get<std::string>().ends_with(c.expected)) << got;
  }
  // From bytes, with the decoder's words in front.
  const std::string png = black_png(32768, 32768, 1);
  // The single row is 98,305 zero bytes and compresses to very little, while the header declares
  // over a thousand million pixels. The bytes are copied as unsigned so that they are written as 0
  // to 255.
  Json got = run("try { await Image.fromBytes(new Uint8Array(" +
                 Json(std::vector<unsigned char>(png.begin(), png.end())).dump() +
                 ")); return 'made'; } catch (e) { return String(e); }");
  EXPECT_EQ(got, "cannot decode image: " + over("32768 x 32768"));
}

TEST_F(ServicesImage, ResourcesGoWhenClosedAndWhenTheDocumentIsReplaced) {
  Json got =
      run("const a = await Image.new(new Uint8Array(4), 1, 1);"
          "const b = await Image.new(new Uint8Array(4), 1, 1);"
          "window.keptRid = b.rid;"
          "await a.close();"
          "const after = [];"
          "for (const call of [() => a.size(), () => a.close()]) {"
          "  try { await call(); after.push('ok'); } catch (e) { after.push(String(e)); } }"
          "return { a: a.rid, b: await b.size(), after, distinct: a.rid !== b.rid };");
  const std::string gone = "resource id " + got["a"].dump() + " is invalid";
  EXPECT_EQ(got["after"], Json::array({gone, gone}));
  EXPECT_EQ(got["distinct"], true);
  const size_t held = t_.runtime().state<services::ResourceTable>().size();
  EXPECT_GE(held, 1u);

  ASSERT_TRUE(load_local(t_, "image-2.html", "<title>next</title>"));
  EXPECT_EQ(t_.runtime().state<services::ResourceTable>().size(), 0u);
  Json next = run("try { await core.invoke('plugin:image|size', {rid: " + got["a"].dump() +
                  " + 1}); return 'ok'; } catch (e) { return String(e); }");
  EXPECT_TRUE(next.get<std::string>().ends_with(" is invalid")) << next;
}

}  // namespace
