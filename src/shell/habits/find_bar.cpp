/*
 * Puts a search entry, its buttons and a match label in a GTK search bar and ties them to the web
 * view's find controller. Typing leads to search(), which only starts the work; the outcome comes
 * back later as signals from the controller, and show_count() turns it into the label and the
 * entry's error style. The handlers hold weak pointers, so whoever calls create() has to keep the
 * returned pointer for the bar to go on responding.
 */
#include "shell/habits/find_bar.h"

#include <glib/gi18n.h>

#include "platform/callback.h"
#include "platform/gobject_ptr.h"

namespace shell {

namespace {

// The search and the count get the same options and limit, so that the number shown belongs to the
// matches being stepped through.
constexpr guint32 kFindOptions =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;
constexpr guint kMaxMatches = 10000;

// A button that shows only an icon is read out by what it does, which its tooltip says.
GtkWidget* icon_button(const char* icon, const char* name) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, name);
  atk_object_set_name(gtk_widget_get_accessible(button), name);
  // A click leaves the keyboard focus where it was, so the user can press a button and go on
  // typing in the entry.
  gtk_widget_set_focus_on_click(button, FALSE);
  return button;
}

}  // namespace

std::shared_ptr<FindBar> FindBar::create(WebKitWebView* view) {
  // The constructor is private, so std::make_shared could not call it.
  std::shared_ptr<FindBar> bar(new FindBar());
  bar->view_ = view;
  bar->finder_ = webkit_web_view_get_find_controller(view);

  bar->bar_ = gtk_search_bar_new();
  gtk_widget_set_name(bar->bar_, "find-bar");
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  bar->entry_ = gtk_search_entry_new();
  gtk_widget_set_name(bar->entry_, "find-entry");
  gtk_entry_set_placeholder_text(GTK_ENTRY(bar->entry_), _("Find in page"));
  atk_object_set_name(gtk_widget_get_accessible(bar->entry_), _("Find in page"));
  gtk_entry_set_width_chars(GTK_ENTRY(bar->entry_), 30);
  GtkWidget* previous = icon_button("go-up-symbolic", _("Previous match"));
  GtkWidget* next = icon_button("go-down-symbolic", _("Next match"));
  bar->count_ = gtk_label_new("");
  gtk_widget_set_name(bar->count_, "find-matches");
  // The bar's own close button has no name a screen reader could say; this one has.
  GtkWidget* close = icon_button("window-close-symbolic", _("Close find bar"));
  gtk_widget_set_name(close, "find-close");
  gtk_box_pack_start(GTK_BOX(row), bar->entry_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), previous, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), next, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), bar->count_, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(row), close, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(bar->bar_), row);
  // The entry sits in a box instead of directly in the bar, so GTK has to be told which entry the
  // bar serves.
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar->bar_), GTK_ENTRY(bar->entry_));
  gtk_widget_show_all(bar->bar_);

  // The widgets hold the bar through these connections; the web view outlives none of them.
  std::weak_ptr<FindBar> weak = bar;
  // Wraps an action as a handler for signals with differing arguments, which it ignores. Locking
  // keeps the bar alive while the action runs; once the bar is gone the handler does nothing.
  auto with = [weak](auto&& act) {
    return [weak, act](auto...) {
      if (auto self = weak.lock()) act(*self);
    };
  };
  platform::connect_signal<void(GtkSearchEntry*)>(bar->entry_, "search-changed",
                                                  with([](FindBar& self) { self.search(); }));
  platform::connect_signal<void(GtkEntry*)>(bar->entry_, "activate",
                                            with([](FindBar& self) { self.next(false); }));
  platform::connect_signal<void(GtkSearchEntry*)>(bar->entry_, "next-match",
                                                  with([](FindBar& self) { self.next(false); }));
  platform::connect_signal<void(GtkSearchEntry*)>(bar->entry_, "previous-match",
                                                  with([](FindBar& self) { self.next(true); }));
  platform::connect_signal<void(GtkSearchEntry*)>(bar->entry_, "stop-search",
                                                  with([](FindBar& self) { self.close(); }));
  platform::connect_signal<void(GtkButton*)>(previous, "clicked",
                                             with([](FindBar& self) { self.next(true); }));
  platform::connect_signal<void(GtkButton*)>(next, "clicked",
                                             with([](FindBar& self) { self.next(false); }));
  platform::connect_signal<void(GtkButton*)>(close, "clicked",
                                             with([](FindBar& self) { self.close(); }));
  // Shift+Enter is not one of the entry's own keys.
  platform::connect_signal<gboolean(GtkWidget*, GdkEventKey*)>(
      bar->entry_, "key-press-event", [weak](GtkWidget*, GdkEventKey* event) -> gboolean {
        auto self = weak.lock();
        bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter ||
                     event->keyval == GDK_KEY_ISO_Enter;
        // FALSE passes the key on, so plain Enter still reaches the entry and arrives as
        // "activate"; TRUE ends its handling here.
        if (!self || !enter || !(event->state & GDK_SHIFT_MASK)) return FALSE;
        self->next(true);
        return TRUE;
      });
  // Escape in the entry (GTK's own search-bar key handling) switches the search mode off.
  platform::connect_signal<void(GObject*, GParamSpec*)>(bar->bar_, "notify::search-mode-enabled",
                                                        [weak](GObject*, GParamSpec*) {
                                                          auto self = weak.lock();
                                                          // close() switches the mode off too and so lands
                                                          // here again. By then is_open() is false and the
                                                          // inner call skips the switch, which ends the
                                                          // recursion after one level.
                                                          if (self && !self->is_open())
                                                            self->close();
                                                        });

  platform::connect_signal<void(WebKitFindController*, guint)>(
      bar->finder_, "counted-matches", [weak](WebKitFindController*, guint matches) {
        if (auto self = weak.lock()) self->show_count(matches, matches > 0);
      });
  platform::connect_signal<void(WebKitFindController*)>(
      bar->finder_, "failed-to-find-text", with([](FindBar& self) { self.show_count(0, false); }));
  return bar;
}

void FindBar::open() {
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), TRUE);
  gtk_widget_grab_focus(entry_);
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
  // Selecting the text does not change it, so no "search-changed" would come for words still in
  // the entry; they are searched for again here.
  search();
}

// Reached from the close button, from "stop-search" and after GTK has already switched the mode
// off, hence the test. Finishing the search takes its highlights off the page.
void FindBar::close() {
  if (is_open()) gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), FALSE);
  webkit_find_controller_search_finish(finder_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

bool FindBar::is_open() const {
  return gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar_));
}

void FindBar::search() {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  // With no text no search is started and no result signal would follow, so an old count or error
  // style has to be cleared here.
  if (!text || !*text) {
    webkit_find_controller_search_finish(finder_);
    gtk_label_set_text(GTK_LABEL(count_), "");
    gtk_style_context_remove_class(gtk_widget_get_style_context(entry_), "error");
    return;
  }
  webkit_find_controller_search(finder_, text, kFindOptions, kMaxMatches);
  webkit_find_controller_count_matches(finder_, text, kFindOptions, kMaxMatches);
}

// Steps through the search the controller was last given, which is why no text is passed on; an
// empty entry has nothing to step through.
void FindBar::next(bool backwards) {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (!text || !*text) return;
  if (backwards)
    webkit_find_controller_search_previous(finder_);
  else
    webkit_find_controller_search_next(finder_);
}

void FindBar::show_count(guint matches, bool found) {
  GtkStyleContext* style = gtk_widget_get_style_context(entry_);
  if (!found) {
    gtk_label_set_text(GTK_LABEL(count_), _("No matches"));
    gtk_style_context_add_class(style, "error");
    return;
  }
  gtk_style_context_remove_class(style, "error");
  // In English 1 gives "1 match" and 3 gives "3 matches"; ngettext picks the form the user's
  // language needs.
  platform::GCharPtr text(g_strdup_printf(ngettext("%u match", "%u matches", matches), matches));
  gtk_label_set_text(GTK_LABEL(count_), text.get());
}

}  // namespace shell
