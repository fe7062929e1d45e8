#include "bridge/wire/long_texts.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

#include "bridge/wire/wire.h"

namespace bridge::wire {

using platform::GObjectPtr;

namespace {

// Hands the whole pages of a part that has gone back to the system: it is never read again, and
// the text's memory then shrinks as the page takes it.
void release_pages(const char* data, std::size_t size) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
  auto end = (reinterpret_cast<std::uintptr_t>(data) + size) / page * page;
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace

GObjectPtr<JSCValue> LongTexts::start(JSCContext* context, const void* window,
                                      std::uint64_t document, platform::Answer answer) {
  // A window keeps only the texts of the document it shows.
  std::erase_if(texts_,
                [&](const Text& t) { return t.window == window && t.document != document; });
  Text& text = texts_.emplace_back(
      Text{window, document, ++last_id_, std::move(answer.json.get_ref<std::string&>())});
  return write_next(context, text);
}

GObjectPtr<JSCValue> LongTexts::next(JSCContext* context, const void* window,
                                     std::uint64_t document, std::string_view id) {
  auto it = std::find_if(texts_.begin(), texts_.end(), [&](const Text& t) {
    return t.window == window && t.document == document && std::to_string(t.id) == id;
  });
  if (it == texts_.end())
    return wire::write_reply(context, platform::Answer::failure("the rest of this answer is gone"));
  return write_next(context, *it);
}

GObjectPtr<JSCValue> LongTexts::write_next(JSCContext* context, Text& text) {
  std::string_view all = text.text;
  std::size_t end = wire::text_part_end(all, text.sent);
  std::string_view part = all.substr(text.sent, end - text.sent);
  const std::size_t from = text.sent;
  text.sent = end;
  if (end < all.size()) {
    GObjectPtr<JSCValue> reply = wire::write_text_part(context, part, text.id);
    release_pages(text.text.data() + from, end - from);
    return reply;
  }
  GObjectPtr<JSCValue> last = wire::write_text(context, part);
  std::erase_if(texts_, [&](const Text& t) { return &t == &text; });
  return last;
}

namespace {

// What an upload's head says: "<id> <length in UTF-16 units>", and " base64" for bytes.
struct UploadHead {
  std::string_view id;
  std::size_t units = 0;
  std::size_t limit = kMaxTextBytes;
};

UploadHead upload_of(std::string_view upload) {
  std::size_t blank = upload.find(' ');
  UploadHead head{upload.substr(0, blank)};
  if (blank == std::string_view::npos) return head;
  std::string_view rest = upload.substr(blank + 1);
  const char* end = std::from_chars(rest.data(), rest.data() + rest.size(), head.units).ptr;
  if (std::string_view(end, static_cast<std::size_t>(rest.data() + rest.size() - end)) == " base64")
    head.limit = kMaxBase64Bytes;
  return head;
}

}  // namespace

bool LongTexts::wants(const void* window, std::uint64_t document, std::string_view upload) const {
  const UploadHead head = upload_of(upload);
  const std::string_view id = head.id;
  auto it = std::find_if(uploads_.begin(), uploads_.end(), [&](const Upload& u) {
    return u.window == window && u.document == document && u.id == id;
  });
  // Each unit is at least one byte of UTF-8: a longer text is refused before any of it is
  // copied.
  return it == uploads_.end() ? head.units <= head.limit : !it->too_large;
}

void LongTexts::append(const void* window, std::uint64_t document, std::string_view upload,
                       std::string_view part) {
  const UploadHead head = upload_of(upload);
  const std::string_view id = head.id;
  auto it = std::find_if(uploads_.begin(), uploads_.end(), [&](const Upload& u) {
    return u.window == window && u.document == document && u.id == id;
  });
  if (it == uploads_.end()) {
    std::erase_if(uploads_,
                  [&](const Upload& u) { return u.window == window && u.document != document; });
    uploads_.push_back(Upload{window, document, std::string(id), {}, head.limit});
    it = std::prev(uploads_.end());
    it->too_large = head.units > head.limit;
    it->base64 = head.limit == kMaxBase64Bytes;
    // Reserved whole, so that the text is never copied as it grows; what is reserved and not
    // written is never touched, and takes no memory.
    if (!it->too_large)
      it->text.reserve(it->base64 ? head.units / 4 * 3 + 3 : std::min(head.units * 3, head.limit));
  }
  if (it->too_large || it->received + part.size() > it->limit) {
    it->too_large = true;
    it->text = std::string();
    return;
  }
  it->received += part.size();
  if (!it->base64) {
    it->text.append(part);
    return;
  }
  // Decoded as it comes, so that no turn of the main loop decodes more than a part.
  const std::size_t at = it->text.size();
  it->text.resize(at + part.size() / 4 * 3 + 3);
  auto* out = reinterpret_cast<std::uint8_t*>(it->text.data() + at);
  it->text.resize(at + decode_base64_step(part, out, it->state, it->save));
}

platform::Result<std::string> LongTexts::take(const void* window, std::uint64_t document,
                                              std::string_view id) {
  auto it = std::find_if(uploads_.begin(), uploads_.end(), [&](const Upload& u) {
    return u.window == window && u.document == document && u.id == id;
  });
  if (it == uploads_.end()) return platform::error("malformed request payload");
  bool too_large = it->too_large;
  std::string text = std::move(it->text);
  uploads_.erase(it);
  if (too_large)
    return platform::error("request payload too large (more than " +
                           std::to_string(wire::kMaxTextBytes >> 20) + " MiB)");
  return text;
}

void LongTexts::forget(const void* window) {
  std::erase_if(texts_, [&](const Text& t) { return t.window == window; });
  std::erase_if(uploads_, [&](const Upload& u) { return u.window == window; });
}

}  // namespace bridge::wire
