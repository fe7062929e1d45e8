#pragma once

#include <string>
#include <string_view>

namespace bridge {

// A fresh key for this run from the system's cryptographic source, as 64 hex digits.
std::string make_invoke_key();

// Compares in time independent of where the texts differ.
bool keys_equal(std::string_view a, std::string_view b);

}  // namespace bridge
