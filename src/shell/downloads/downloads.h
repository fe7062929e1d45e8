#pragma once

#include <string>
#include <string_view>

#include "platform/web_view.h"

namespace shell {

// Makes every download of `host`'s web view ask the user first: the save chooser, modal to
// the window, proposes the suggested name without any folder part in the Downloads folder
// and confirms an overwrite. Data goes to a hidden file beside the chosen one that is renamed
// over it only once complete; a cancelled chooser or a failed download leaves nothing and
// removes nothing. A page may start one download by itself; after that, each needs a click
// or key press in the web view since the last one asked. Responses the web view cannot show
// become downloads. Progress and the result are shown in a bar at the bottom of the window.
// The downloads of the window's popups ask modal to the popup while it shows (else to the
// window) and are shown in the window's bar, so that they stay in sight when the popup goes.
void attach_downloads(platform::WebViewHost& host);

// The name a download is proposed under: the suggested name's last component ("/" and "\"
// both separate folders), or "download" when nothing usable is left, made to fit.
std::string proposed_download_name(std::string_view suggested);

// File systems take names of at most 255 bytes (GTK's chooser refuses longer ones).
inline constexpr size_t kMaxFileNameBytes = 255;
inline constexpr size_t kMaxExtensionBytes = 16;

// `name` cut to kMaxFileNameBytes at a character boundary, keeping its extension (up to
// kMaxExtensionBytes, dot included).
std::string fit_file_name(std::string_view name);

// The folder the save chooser opens in: the user's Downloads folder when it exists, else home.
std::string download_folder();

}  // namespace shell
