#pragma once

#include <jsc/jsc.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/gobject_ptr.h"
#include "platform/ipc.h"
#include "platform/result.h"

namespace bridge::wire {

// The long texts that cross in parts, each for one document of one window: answers whose
// later parts the page has still to take (wire::kTextPart), and texts the page sends ahead of
// a call (wire::kTextUpload). However many there are, each is kept until its page has taken it
// or the document goes: bounded by memory, not by a count. Main thread only.
class LongTexts {
 public:
  // Keeps the answer's text and writes its first part.
  platform::GObjectPtr<JSCValue> start(JSCContext* context, const void* window,
                                       std::uint64_t document, platform::Answer answer);
  // The next part of the text `id` names, for that document of that window; an error reply
  // when there is none.
  platform::GObjectPtr<JSCValue> next(JSCContext* context, const void* window,
                                      std::uint64_t document, std::string_view id);
  // Whether a part of the upload is still to be kept: not once the upload is known to be over
  // the limit of one text, so that its parts are never converted.
  bool wants(const void* window, std::uint64_t document, std::string_view upload) const;
  // Adds a part to the text a page sends ahead of a call: `upload` is the upload's id and the
  // text's length in UTF-16 units, which bounds its size in UTF-8.
  void append(const void* window, std::uint64_t document, std::string_view upload,
              std::string_view part);
  // The whole text of an upload (the bytes, for base64 text), taken once; or the error the call
  // is answered with.
  platform::Result<std::string> take(const void* window, std::uint64_t document,
                                     std::string_view id);

  // Lets go of every text of `window`.
  void forget(const void* window);

 private:
  struct Text {
    const void* window;
    std::uint64_t document;
    std::uint32_t id;
    std::string text;
    std::size_t sent = 0;
  };
  platform::GObjectPtr<JSCValue> write_next(JSCContext* context, Text& text);

  struct Upload {
    const void* window;
    std::uint64_t document;
    std::string id;
    std::string text;  // base64 text is kept decoded, as bytes
    std::size_t limit;
    bool too_large = false;
    bool base64 = false;
    std::size_t received = 0;
    int state = 0;
    unsigned save = 0;
  };

  std::deque<Text> texts_;
  std::deque<Upload> uploads_;
  std::uint32_t last_id_ = 0;
};

}  // namespace bridge::wire
