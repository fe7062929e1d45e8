/*
 * Parses a page's channel string into a handle bound to one web view and one document, then
 * delivers messages by running script in that view. The handle holds the view weakly and remembers
 * the document number, so delivery stops once either has changed.
 */
#include "services/support/page_channel.h"

#include <charconv>

#include "bridge/page_scripts.h"

namespace services {

std::optional<PageChannel> PageChannel::from_arg(const platform::Json& value,
                                                 platform::WebViewHost& host) {
  constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!value.is_string()) return std::nullopt;
  // "__CHANNEL__:7" gives id 7. "__CHANNEL__:7x" stops short of the end, and 4294967296 overflows
  // 32 bits, so both give nothing.
  std::string_view text = value.get_ref<const std::string&>();
  if (!text.starts_with(kPrefix)) return std::nullopt;
  text.remove_prefix(kPrefix.size());
  std::uint32_t id = 0;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
  PageChannel channel;
  channel.host_ = host.shared_from_this();
  channel.document_ = host.document();
  channel.id_ = id;
  return channel;
}

bool PageChannel::send(const platform::Json& message) {
  auto host = host_.lock();
  // Checked before the index is spent, so a refused message leaves no gap in the numbering.
  if (!host || host->document() != document_) return false;
  platform::Json data{{"index", next_index_++}, {"message", message}};
  // Bytes that are not UTF-8 are replaced here, as dump would otherwise throw on them.
  host->run_script(std::string(bridge::kInternalsGlobal) + ".runCallback(" + std::to_string(id_) +
                   ", " + data.dump(-1, ' ', false, platform::Json::error_handler_t::replace) +
                   ")");
  return true;
}

}  // namespace services
