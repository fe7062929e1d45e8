#pragma once

#include <jsc/jsc.h>

#include <optional>

#include "platform/gobject_ptr.h"
#include "platform/ipc.h"

namespace platform {

// The bytes of a typed array or ArrayBuffer, or nothing for any other value. With
// `declared_bytes` (the sender said the value is a byte body) an array of numbers and an
// object keyed by index count as bytes too.
std::optional<Bytes> byte_buffer(JSCValue* value, bool declared_bytes = false);

// A JSON value as a value of `context`. Strings are handed over as bytes, so text holding
// U+0000 and very large texts cross without an extra parse.
GObjectPtr<JSCValue> json_to_jsc(JSCContext* context, const Json& value);

// The page transport's reply: [ok, value] for a plain JSON value (string, number, boolean,
// null), [ok, body, content type] for JSON text of an object or array, text or bytes.
GObjectPtr<JSCValue> reply_value(JSCContext* context, const Answer& answer);

}  // namespace platform
