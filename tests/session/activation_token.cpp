// A launcher's part under Wayland: asks the compositor for an activation token and prints it,
// as a launcher does before it starts a program with XDG_ACTIVATION_TOKEN. The token names no
// seat or surface, so the compositor has nothing to refuse it for.
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "xdg-activation-v1-client.h"

namespace {

struct State {
  xdg_activation_v1* activation = nullptr;
  std::string token;
  bool done = false;
};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
    static_cast<State*>(data)->activation = static_cast<xdg_activation_v1*>(
        wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

void global_remove(void*, wl_registry*, uint32_t) {}

void token_done(void* data, xdg_activation_token_v1*, const char* token) {
  auto* state = static_cast<State*>(data);
  state->token = token;
  state->done = true;
}

const wl_registry_listener kRegistry = {global, global_remove};
const xdg_activation_token_v1_listener kToken = {token_done};

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "no Wayland display\n");
    return 1;
  }
  State state;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, &state);
  wl_display_roundtrip(display);
  if (!state.activation) {
    std::fprintf(stderr, "the compositor has no xdg_activation_v1\n");
    wl_display_disconnect(display);
    return 1;
  }
  xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(state.activation);
  xdg_activation_token_v1_add_listener(token, &kToken, &state);
  xdg_activation_token_v1_set_app_id(token, "zentrova-plivet");
  xdg_activation_token_v1_commit(token);
  while (!state.done && wl_display_dispatch(display) >= 0) {
  }
  xdg_activation_token_v1_destroy(token);
  xdg_activation_v1_destroy(state.activation);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  if (!state.done) return 1;
  std::printf("%s\n", state.token.c_str());
  return 0;
}
