/*
 * Shows GTK 3 open, save and replace dialogs modally from within a frame. GTK is started once,
 * when the first dialog needs it; each dialog runs its own loop through gtk_dialog_run, is
 * destroyed, and the remaining GTK events are handled before control goes back to the frame. When
 * GTK cannot start, the dialogs give no path and replacing is refused.
 */
#include "app/ui/platform/gtk_file_dialogs.h"

#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>

#include "util/text.h"

namespace corvane {
namespace {

}  // namespace

bool start_file_dialog_toolkit() {
  // A function-local static runs its initialiser once, so a failed start is remembered and its
  // message printed once, never retried.
  static const bool ready = [] {
    // Unlike gtk_init, gtk_init_check reports failure instead of ending the program; no
    // command-line arguments are passed to GTK.
    const bool ok = gtk_init_check(nullptr, nullptr);
    // GTK takes the user's locale for everything; numbers keep the "C" form, or frame rates
    // would reach Resolve and files as "23,976".
    std::setlocale(LC_NUMERIC, "C");
    if (!ok) std::fputs("File dialogs unavailable: GTK could not start\n", stderr);
    return ok;
  }();
  return ready;
}

namespace {

// Lets GTK finish closing the dialog before the frame goes on.
void drain_gtk_events() {
  while (gtk_events_pending()) gtk_main_iteration();
}

std::optional<std::string> run_dialog(GtkFileChooserAction action, const char* accept, const FileFilter& filter,
                                      const std::string& default_name) {
  if (!start_file_dialog_toolkit()) return std::nullopt;
  // No title and no parent window; the button list ends with nullptr.
  GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL, accept,
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // The chooser takes the filter's reference, so the filter goes with the dialog.
  GtkFileFilter* gtk_filter = gtk_file_filter_new();
  gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
  for (const std::string& extension : filter.extensions) {
    gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
  }
  gtk_file_chooser_add_filter(chooser, gtk_filter);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!default_name.empty()) gtk_file_chooser_set_current_name(chooser, default_name.c_str());
  }
  std::optional<std::string> chosen;
  // Cancelling or closing the dialog gives no path; so does a choice without a local file name,
  // for which GTK returns null.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      chosen = name;
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  drain_gtk_events();
  return chosen;
}

}  // namespace

// Letters become both-case brackets and glob signs become one-character brackets that match
// literally: "Mp4" gives "*.[mM][pP]4" and "a?" gives "*.[aA][?]".
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    if (is_ascii_alpha(c)) {
      pattern += '[';
      pattern += ascii_lower(c);
      pattern += ascii_upper(c);
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

std::optional<std::string> gtk_open_file_dialog(const FileFilter& filter) {
  return run_dialog(GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", filter, {});
}

std::optional<std::string> gtk_save_file_dialog(const FileFilter& filter, const std::string& default_name) {
  return run_dialog(GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", filter, default_name);
}

bool gtk_confirm_replace(const std::string& path) {
  if (!start_file_dialog_toolkit()) return false;
  // Both strings are newly allocated and freed after the dialog ends.
  gchar* name = g_path_get_basename(path.c_str());
  gchar* folder = g_path_get_dirname(path.c_str());
  // The file name is an argument to the format, not part of it, so a percent sign in it is printed
  // as it stands.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                             "A file named \u201c%s\u201d already exists. Do you want to replace it?",
                                             name);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                           "The file already exists in \u201c%s\u201d. Replacing it will overwrite "
                                           "its contents.",
                                           folder);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT, nullptr);
  // Enter picks Cancel, so replacing takes a deliberate choice.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  // Closing the dialog counts as not replacing.
  const bool replace = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(dialog);
  drain_gtk_events();
  g_free(folder);
  g_free(name);
  return replace;
}

}  // namespace corvane
