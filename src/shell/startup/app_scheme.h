#pragma once

#include <map>
#include <string>

#include "platform/uri_scheme.h"

namespace shell {

// Embedded web assets by name ("index.html").
using AssetTable = std::map<std::string, std::string, std::less<>>;

// The assets compiled into the program.
AssetTable embedded_assets();

// The asset name a request address of the app scheme asks for, after cutting the query and
// fragment, dropping scheme, host and one trailing slash, and percent-decoding.
std::string asset_path_of(const std::string& uri);

// Answers one request of the app scheme from `assets`. `origin` is the window's own origin,
// sent back as Access-Control-Allow-Origin.
platform::SchemeReply serve_asset(const AssetTable& assets, const std::string& uri,
                                  const std::string& origin);

}  // namespace shell
