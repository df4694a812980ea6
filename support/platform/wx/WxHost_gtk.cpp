// The wx backend's toolkit calls under GTK. Without GTK's headers the build leaves these at GTK's
// defaults.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/platform/wx/WxHost.h"

#ifdef TARVSTUB_HAVE_GTK
#include <gtk/gtk.h>
#else
#include <wx/app.h>
#endif
#include <wx/font.h>
#include <wx/fontutil.h>
#include <wx/window.h>

namespace fw::wxb::host {

namespace {
#ifdef TARVSTUB_HAVE_GTK
gboolean WakeOnce(gpointer) {
  return G_SOURCE_REMOVE;
}

// The buttons travel with the widget as one small number.
gpointer Packed(WindowButtons b) {
  return GINT_TO_POINTER(0x10 | (b.close ? 1 : 0) | (b.minimise ? 2 : 0) | (b.maximise ? 4 : 0) |
                         (b.resize ? 8 : 0));
}
WindowButtons Unpacked(gpointer p) {
  const int v = GPOINTER_TO_INT(p);
  return {(v & 1) != 0, (v & 2) != 0, (v & 4) != 0, (v & 8) != 0};
}
const char kButtonsKey[] = "tarvstub-window-buttons";

// The Motif hints that window managers read: decorations say what the frame draws, functions what
// it offers. Without the functions a window manager offers all of them, whatever is drawn.
void ApplyButtons(GtkWidget* widget, WindowButtons b) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window) return;
  int decorations = GDK_DECOR_BORDER | GDK_DECOR_TITLE;
  int functions = GDK_FUNC_MOVE;
  if (b.close) functions |= GDK_FUNC_CLOSE;
  if (b.minimise) {
    decorations |= GDK_DECOR_MINIMIZE;
    functions |= GDK_FUNC_MINIMIZE;
  }
  if (b.maximise) {
    decorations |= GDK_DECOR_MAXIMIZE;
    functions |= GDK_FUNC_MAXIMIZE;
  }
  if (b.resize) {
    decorations |= GDK_DECOR_RESIZEH;
    functions |= GDK_FUNC_RESIZE;
  }
  gdk_window_set_decorations(window, GdkWMDecoration(decorations));
  gdk_window_set_functions(window, GdkWMFunction(functions));
}

// After wx's own handler, which sets the decorations from the frame's style.
void OnRealize(GtkWidget* widget, gpointer) {
  ApplyButtons(widget, Unpacked(g_object_get_data(G_OBJECT(widget), kButtonsKey)));
}

// Once the box is realised, before GTK places it as it shows it (a hook runs after the signal's
// own handler, so "show" would be too late): without a window to stand in front of, GTK would
// leave it where a new window starts, the screen's top-left corner.
gboolean OnMessageBoxRealize(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
  if (count > 0 && G_VALUE_HOLDS_OBJECT(&params[0])) {
    GObject* object = static_cast<GObject*>(g_value_get_object(&params[0]));
    if (object && GTK_IS_MESSAGE_DIALOG(object) && !gtk_window_get_transient_for(GTK_WINDOW(object)))
      gtk_window_set_position(GTK_WINDOW(object), GTK_WIN_POS_CENTER);
  }
  return TRUE;  // stays for the next box
}

// Our own windows carry this style class; the designed look is given to nothing else.
const char kDesignedLook[] = "tarvstub-designed";

gboolean OnMessageBoxMap(GSignalInvocationHint*, guint count, const GValue* params, gpointer data) {
  if (count > 0 && G_VALUE_HOLDS_OBJECT(&params[0])) {
    GObject* object = static_cast<GObject*>(g_value_get_object(&params[0]));
    if (object && GTK_IS_MESSAGE_DIALOG(object)) ApplyButtons(GTK_WIDGET(object), Unpacked(data));
  }
  return TRUE;  // stays for the next box
}
#endif
}  // namespace

void BeforeToolkitStart() {
  // Without a session bus GTK's settings would go to dconf, which cannot be reached then and says so
  // on standard error at every change; they stay in memory instead.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const bool sessionBus =
      (bus && *bus) || (runtime && *runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0);
  if (!sessionBus) setenv("GSETTINGS_BACKEND", "memory", 0);
  // A text longer than its area shows a scroll bar, as on the Mac, not GTK's overlay that
  // appears only under the pointer. GTK takes this default from the environment; it is set here,
  // before the toolkit starts and before the program has any thread of its own, and never again.
  setenv("GTK_OVERLAY_SCROLLING", "0", 0);
}

void AfterToolkitStart() {
#ifdef TARVSTUB_HAVE_GTK
  // Buttons, fields and boxes at the designed sizes (20 pixels high) need GTK's padding and minimum
  // heights made smaller; the theme's colours and fonts stay.
  // Only inside our own windows: GTK's message boxes and folder chooser keep the theme's look.
  static const char kCss[] =
      "window.tarvstub-designed button { min-height: 0; min-width: 0; padding: 0 4px; }"
      "window.tarvstub-designed entry { min-height: 0; padding: 0 4px; }"
      "window.tarvstub-designed checkbutton, window.tarvstub-designed radiobutton { min-height: 0; padding: "
      "0; }"
      "window.tarvstub-designed check, window.tarvstub-designed radio { min-height: 12px; min-width: 12px; }"
      "window.tarvstub-designed progressbar trough, window.tarvstub-designed progressbar progress {"
      " min-height: 6px; }";
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kCss, -1, nullptr);
  if (GdkScreen* screen = gdk_screen_get_default())
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
#endif
}

void SetWindowButtons(wxTopLevelWindow* window, WindowButtons buttons) {
#ifdef TARVSTUB_HAVE_GTK
  GtkWidget* widget = window->GetHandle();
  if (!widget) return;
  const bool connected = g_object_get_data(G_OBJECT(widget), kButtonsKey) != nullptr;
  g_object_set_data(G_OBJECT(widget), kButtonsKey, Packed(buttons));
  if (!connected) g_signal_connect_after(widget, "realize", G_CALLBACK(OnRealize), nullptr);
  if (gtk_widget_get_realized(widget)) ApplyButtons(widget, buttons);
#else
  (void)window;
  (void)buttons;
#endif
}

void TakeDesignedLook(wxTopLevelWindow* window) {
#ifdef TARVSTUB_HAVE_GTK
  if (GtkWidget* widget = window->GetHandle())
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), kDesignedLook);
#else
  (void)window;
#endif
}

void SetDialogOf(wxTopLevelWindow* window, bool dialog, wxTopLevelWindow* opener) {
#ifdef TARVSTUB_HAVE_GTK
  GtkWidget* widget = window->GetHandle();
  if (!widget || !GTK_IS_WINDOW(widget)) return;
  GtkWidget* parent = dialog && opener && opener != window ? opener->GetHandle() : nullptr;
  gtk_window_set_type_hint(GTK_WINDOW(widget),
                           dialog ? GDK_WINDOW_TYPE_HINT_DIALOG : GDK_WINDOW_TYPE_HINT_NORMAL);
  gtk_window_set_transient_for(GTK_WINDOW(widget),
                               parent && GTK_IS_WINDOW(parent) ? GTK_WINDOW(parent) : nullptr);
#else
  (void)window;
  (void)dialog;
  (void)opener;
#endif
}

MessageBoxButtons::MessageBoxButtons(WindowButtons buttons) {
#ifdef TARVSTUB_HAVE_GTK
  hook_ = g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, OnMessageBoxMap,
                                     Packed(buttons), nullptr);
  placeHook_ = g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, OnMessageBoxRealize,
                                          nullptr, nullptr);
#else
  (void)buttons;
#endif
}

MessageBoxButtons::~MessageBoxButtons() {
#ifdef TARVSTUB_HAVE_GTK
  if (hook_) g_signal_remove_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), hook_);
  if (placeHook_) g_signal_remove_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), placeHook_);
#endif
}

void SetChooserCaptions(wxDirDialog& dialog, const std::string& action, const std::string& cancel) {
#ifdef TARVSTUB_HAVE_GTK
  GtkWidget* widget = dialog.GetHandle();
  if (!widget || !GTK_IS_DIALOG(widget)) return;
  auto setCaption = [widget](int response, const std::string& caption) {
    if (caption.empty()) return;
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(widget), response);
    if (!button || !GTK_IS_BUTTON(button)) return;
    std::string escaped;  // "_" marks the access key in a GTK caption
    for (char ch : caption) escaped += ch == '_' ? std::string("__") : std::string(1, ch);
    gtk_button_set_label(GTK_BUTTON(button), escaped.c_str());
  };
  setCaption(GTK_RESPONSE_ACCEPT, action);
  setCaption(GTK_RESPONSE_CANCEL, cancel);
#else
  (void)dialog;
  (void)action;
  (void)cancel;
#endif
}

void ShowCaret(wxTextCtrl* text, bool show) {
#ifdef TARVSTUB_HAVE_GTK
  GtkWidget* outer = text->GetHandle();
  GtkWidget* view = outer && GTK_IS_BIN(outer) ? gtk_bin_get_child(GTK_BIN(outer)) : outer;
  if (view && GTK_IS_TEXT_VIEW(view)) gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), show);
#else
  (void)text;
  (void)show;
#endif
}

void HearClipboardOwners() {
#ifdef TARVSTUB_HAVE_GTK
  // Without this the toolkit may not yet know that another program has taken the clipboard from
  // us and would answer our own old text.
  for (int i = 0; i < 100 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
#endif
}

int CaptionWidth(wxWindow* widget, const wxString& text, const wxFont& font) {
#ifdef TARVSTUB_HAVE_GTK
  // The label the toolkit shows the caption in sets it with its own layout: measured the same way.
  GtkWidget* outer = widget ? widget->GetHandle() : nullptr;
  GtkWidget* label = outer && GTK_IS_BIN(outer) ? gtk_bin_get_child(GTK_BIN(outer)) : nullptr;
  if (!label || !GTK_IS_LABEL(label) || !font.IsOk()) return -1;
  PangoLayout* layout = gtk_widget_create_pango_layout(label, text.utf8_str());
  pango_layout_set_font_description(layout, font.GetNativeFontInfo()->description);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  return width;
#else
  (void)widget;
  (void)text;
  (void)font;
  return -1;
#endif
}

int NaturalWidth(wxWindow* widget) {
#ifdef TARVSTUB_HAVE_GTK
  GtkWidget* outer = widget ? widget->GetHandle() : nullptr;
  if (!outer) return -1;
  // What the widget asks for by its content, not the size it was last given.
  gint requestWidth = -1, requestHeight = -1;
  gtk_widget_get_size_request(outer, &requestWidth, &requestHeight);
  gtk_widget_set_size_request(outer, -1, -1);
  gint minimum = 0, natural = 0;
  gtk_widget_get_preferred_width(outer, &minimum, &natural);
  gtk_widget_set_size_request(outer, requestWidth, requestHeight);
  return natural;
#else
  return widget ? widget->GetBestSize().x : -1;
#endif
}

void WakeLoop() {
#ifdef TARVSTUB_HAVE_GTK
  g_idle_add(WakeOnce, nullptr);
#else
  if (wxTheApp) wxTheApp->WakeUpIdle();
#endif
}

}  // namespace fw::wxb::host
