// The wx backend's toolkit calls under GTK. Without GTK's headers the build leaves these at GTK's
// defaults.
#include <cstdlib>

#include "support/platform/wx/WxHost.h"

#ifdef TARVSTUB_HAVE_GTK
#include <gtk/gtk.h>
#else
#include <wx/app.h>
#endif

namespace fw::wxb::host {

namespace {
#ifdef TARVSTUB_HAVE_GTK
gboolean WakeOnce(gpointer) {
  return G_SOURCE_REMOVE;
}
#endif
}  // namespace

void BeforeToolkitStart() {
  // A text longer than its area shows a scroll bar, as on the Mac, not GTK's overlay that
  // appears only under the pointer. GTK takes this default from the environment; it is set here,
  // before the toolkit starts and before the program has any thread of its own, and never again.
  setenv("GTK_OVERLAY_SCROLLING", "0", 0);
}

void AfterToolkitStart() {
#ifdef TARVSTUB_HAVE_GTK
  // Buttons, fields and boxes at the designed sizes (20 pixels high) need GTK's padding and minimum
  // heights made smaller; the theme's colours and fonts stay.
  static const char kCss[] =
      "button { min-height: 0; min-width: 0; padding: 0 4px; }"
      "entry { min-height: 0; padding: 0 4px; }"
      "checkbutton, radiobutton { min-height: 0; padding: 0; }"
      "check, radio { min-height: 12px; min-width: 12px; }"
      "progressbar trough, progressbar progress { min-height: 6px; }";
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kCss, -1, nullptr);
  if (GdkScreen* screen = gdk_screen_get_default())
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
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

void WakeLoop() {
#ifdef TARVSTUB_HAVE_GTK
  g_idle_add(WakeOnce, nullptr);
#else
  if (wxTheApp) wxTheApp->WakeUpIdle();
#endif
}

}  // namespace fw::wxb::host
