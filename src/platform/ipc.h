#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// What a page sent with a call: a JSON value (its argument object), or raw bytes when the page
// passed a byte buffer instead of an object.
struct Payload {
  std::variant<Json, Bytes> value;

  bool is_bytes() const { return value.index() == 1; }
  const Json* json() const { return std::get_if<Json>(&value); }
  const Bytes* bytes() const { return std::get_if<Bytes>(&value); }
};

// One answer to one call: success or failure, and a body read by its kind.
struct Answer {
  enum class Kind { Json, Bytes, Text };
  bool ok = true;
  Kind kind = Kind::Json;
  Json json;
  Bytes bytes;
  std::string text;

  static Answer success(Json value) { return Answer{true, Kind::Json, std::move(value), {}, {}}; }
  static Answer failure(Json value) { return Answer{false, Kind::Json, std::move(value), {}, {}}; }
};

// Answers one page call exactly once, from any thread. The sink it was made with runs on the
// main thread and delivers the answer to the page (or drops it when the page has gone).
class Responder {
 public:
  using Sink = std::function<void(Answer)>;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  // A call that was never answered is answered when its last holder lets go, so no promise
  // is left pending by a forgotten path.
  ~Responder();

  void resolve(Json value) { answer(Answer::success(std::move(value))); }
  void reject(Json value) { answer(Answer::failure(std::move(value))); }
  void answer(Answer answer);
  bool answered() const { return answered_.load(); }

 private:
  Sink sink_;
  std::atomic<bool> answered_{false};
};

using ResponderPtr = std::shared_ptr<Responder>;

}  // namespace platform
