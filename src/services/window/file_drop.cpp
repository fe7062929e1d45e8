#include "services/window/file_drop.h"

#include "platform/callback.h"
#include "services/window/window_events.h"

namespace services {

using platform::Json;

namespace {

// One drag over the web view, from its first motion to its drop or its leaving.
struct DragState {
  GdkDragContext* context = nullptr;  // the drag being followed (not owned)
  bool entered = false;               // drag-enter has been sent
  // Set when the drop came before the file list; the next reply then has to complete the drop.
  bool dropping = false;
  Json paths = Json::array();
  Json position;
  // The delayed drag-leave; resetting it cancels the event.
  platform::SourceGuard pending_leave;
};

bool carries_files(GdkDragContext* context) {
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

Json position_of(GtkWidget* widget, int x, int y) {
  const int scale = gtk_widget_get_scale_factor(widget);
  return {{"x", x * scale}, {"y", y * scale}};
}

// URIs that name no local file, such as http links, are skipped, so the result can be empty. Names
// are converted to displayable UTF-8 because JSON text must be UTF-8, while Linux file names may
// hold other bytes.
Json paths_of(GtkSelectionData* data) {
  Json paths = Json::array();
  platform::GStrvPtr uris(gtk_selection_data_get_uris(data));
  for (gchar** uri = uris.get(); uri && *uri; ++uri) {
    platform::GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (!path) continue;
    platform::GCharPtr shown(g_filename_display_name(path.get()));
    paths.push_back(shown.get());
  }
  return paths;
}

}  // namespace

void watch_file_drops(bridge::Runtime& app, platform::WebViewHost& host) {
  bridge::Runtime* owner = &app;
  const std::string label = host.label();
  GtkWidget* view = GTK_WIDGET(host.view());
  auto state = std::make_shared<DragState>();
  auto emit = [owner, label](const char* name, Json payload) {
    emit_window_event(*owner, label, name, payload);
  };
  // Drags that start in the web view itself (text, links, images) stay WebKit's.
  auto ours = [view](GdkDragContext* context) {
    return gtk_drag_get_source_widget(context) != view && carries_files(context);
  };
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");

  platform::connect_signal<gboolean(GtkWidget*, GdkDragContext*, gint, gint, guint)>(
      view, "drag-motion",
      [state, emit, ours, uri_list](GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                    guint time) -> gboolean {
        if (!ours(context)) return FALSE;
        state->pending_leave.reset();
        state->position = position_of(widget, x, y);
        if (state->context != context) {
          state->context = context;
          state->entered = false;
          state->dropping = false;
          gtk_drag_get_data(widget, context, uri_list, time);
        } else if (state->entered) {
          emit("drag-over", Json{{"position", state->position}});
        }
        gdk_drag_status(context, GDK_ACTION_COPY, time);
        return TRUE;
      });
  platform::connect_signal<void(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint,
                                guint)>(
      view, "drag-data-received",
      [state, emit](GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                    guint, guint time) {
        if (context != state->context) return;
        g_signal_stop_emission_by_name(widget, "drag-data-received");
        state->paths = paths_of(data);
        if (!state->entered) {
          state->entered = true;
          emit("drag-enter", Json{{"paths", state->paths}, {"position", state->position}});
        }
        if (state->dropping) {
          emit("drag-drop", Json{{"paths", state->paths}, {"position", state->position}});
          gtk_drag_finish(context, TRUE, FALSE, time);
          state->context = nullptr;
        }
      });
  platform::connect_signal<gboolean(GtkWidget*, GdkDragContext*, gint, gint, guint)>(
      view, "drag-drop",
      [state, emit, ours, uri_list](GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                    guint time) -> gboolean {
        if (!ours(context)) return FALSE;
        // GTK tells the widget the drag left just before it drops; that was no leaving.
        state->pending_leave.reset();
        state->position = position_of(widget, x, y);
        if (state->context == context && state->entered) {
          emit("drag-drop", Json{{"paths", state->paths}, {"position", state->position}});
          gtk_drag_finish(context, TRUE, FALSE, time);
          state->context = nullptr;
        } else {
          state->context = context;
          state->dropping = true;
          gtk_drag_get_data(widget, context, uri_list, time);
        }
        return TRUE;
      });
  platform::connect_signal<void(GtkWidget*, GdkDragContext*, guint)>(
      view, "drag-leave", [state, emit](GtkWidget* widget, GdkDragContext* context, guint) {
        if (context != state->context) return;
        g_signal_stop_emission_by_name(widget, "drag-leave");
        if (!state->entered) return;
        state->pending_leave = platform::add_idle([state, emit] {
          state->context = nullptr;
          state->entered = false;
          emit("drag-leave", nullptr);
        });
      });
}

}  // namespace services
