// Images the shell holds for a page, and the page's resource ids.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/gobject_ptr.h"
#include "services/support/resources.h"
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
  auto pixbuf =
      platform::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3, 2));
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      guchar* p = pixels + y * stride + x * 4;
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
  for (gsize i = 0; i < size; ++i) bytes.push_back(static_cast<unsigned char>(buffer[i]));
  g_free(buffer);
  return bytes;
}

class ServicesImage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(load_local(t_, "image.html", "<title>image</title>")); }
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
  EXPECT_TRUE(got["errors"][0].get<std::string>().starts_with("cannot decode image: ")) << got;
  EXPECT_TRUE(got["errors"][1].get<std::string>().starts_with("cannot read image ")) << got;
  EXPECT_TRUE(got["errors"][2].get<std::string>().starts_with("cannot read image ")) << got;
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
  const size_t held = t_.app().state<services::ResourceTable>().size();
  EXPECT_GE(held, 1u);

  ASSERT_TRUE(load_local(t_, "image-2.html", "<title>next</title>"));
  EXPECT_EQ(t_.app().state<services::ResourceTable>().size(), 0u);
  Json next = run("try { await core.invoke('plugin:image|size', {rid: " + got["a"].dump() +
                  " + 1}); return 'ok'; } catch (e) { return String(e); }");
  EXPECT_TRUE(next.get<std::string>().ends_with(" is invalid")) << next;
}

}  // namespace
