/*
 * Asks the user for a folder. choose() tries the desktop portal's FileChooser over D-Bus first and
 * falls back to running zenity or kdialog; a cancel from the portal is passed on, and kUnavailable
 * comes back only when both ways fail, with both reasons. The portal way sends OpenFile, then
 * waits in a private main loop for the Response signal on a request path worked out in advance.
 * The program way spawns the dialog and reads the chosen path from its output. available() answers
 * without showing anything, by finding a program on PATH or the portal's name on a session bus it
 * locates itself.
 */
#include "platform/shell/FolderChooser.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace zid {
namespace {

// Bounds only the wait for OpenFile to take the request; the user's choice itself has no time
// limit.
constexpr int kPortalCallTimeoutMs = 5000;
// Asking the bus whether the portal is there must not hold the window back for long.
constexpr int kBusQueryTimeoutMs = 1000;
constexpr char kPortalName[] = "org.freedesktop.portal.Desktop";

// The portal's reply to one request: the Response signal's code and first URI.
struct PortalAnswer {
  GMainLoop* loop = nullptr;
  bool answered = false;
  // Any non-zero code makes outcomeOf report a cancel.
  guint32 response = 2;
  std::string uri;
};

void onPortalResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant* parameters, gpointer data) {
  auto* answer = static_cast<PortalAnswer*>(data);
  GVariant* results = nullptr;
  // results comes back as a new reference, released below.
  g_variant_get(parameters, "(u@a{sv})", &answer->response, &results);
  const gchar** uris = nullptr;
  // ^a&s gives a new array whose strings point into results, so the URI is copied before results
  // is released, and only the array is freed.
  if (results && g_variant_lookup(results, "uris", "^a&s", &uris) && uris && uris[0]) {
    answer->uri = uris[0];
  }
  g_free(uris);
  if (results) g_variant_unref(results);
  answer->answered = true;
  // Ends the g_main_loop_run in askPortal.
  g_main_loop_quit(answer->loop);
}

// The object path the portal gives the request with |token|: known before the call, so the
// answer cannot be missed.
std::string portalRequestPath(GDBusConnection* bus, const std::string& token) {
  // The unique name's leading ':' is skipped and its dots become underscores: ":1.42" gives
  // "1_42".
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

// Asks the portal for a folder dialog; its reply (null on failure, with |*error|) only says
// the request was taken, the choice comes with the Response signal.
GVariant* callOpenFolder(GDBusConnection* bus, const std::string& title, const std::string& token,
                         GError** error) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  // handle_token makes the portal use the request path that portalRequestPath computed.
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(TRUE));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  // An empty parent window string gives the dialog no parent.
  return g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.FileChooser", "OpenFile",
      g_variant_new("(ssa{sv})", "", title.c_str(), &options), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, kPortalCallTimeoutMs, nullptr, error);
}

FolderChooser::Outcome outcomeOf(const PortalAnswer& answer, std::string* folder,
                                 std::string* why) {
  // A non-zero code or no URI is a cancel, not a failure, so choose() does not try a program after
  // it.
  if (answer.response != 0 || answer.uri.empty()) return FolderChooser::Outcome::kCancelled;
  // Only file URIs convert to a path; any other yields null.
  gchar* path = g_filename_from_uri(answer.uri.c_str(), nullptr, nullptr);
  if (!path) {
    *why = "the portal answered with an address that is no local folder: " + answer.uri;
    return FolderChooser::Outcome::kUnavailable;
  }
  *folder = path;
  g_free(path);
  return FolderChooser::Outcome::kChosen;
}

// One request to the portal on |bus|, answered in a loop of |context|.
FolderChooser::Outcome askPortal(GDBusConnection* bus, GMainContext* context,
                                 const std::string& title, std::string* folder, std::string* why,
                                 GError** error) {
  // The token depends only on the process id: process 1234 uses zid1234.
  const std::string token = "zid" + std::to_string(getpid());
  const std::string requestPath = portalRequestPath(bus, token);
  PortalAnswer answer;
  answer.loop = g_main_loop_new(context, FALSE);
  // Subscribed before the call, so a Response that arrives right after the reply is not lost.
  const guint subscription = g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Request", "Response",
      requestPath.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE, onPortalResponse, &answer,
      nullptr);
  FolderChooser::Outcome outcome = FolderChooser::Outcome::kUnavailable;
  GVariant* reply = callOpenFolder(bus, title, token, error);
  if (reply == nullptr) {
    *why = std::string("no desktop portal file chooser (") +
           (*error ? (*error)->message : "unknown") + ")";
  } else {
    g_variant_unref(reply);
    // Blocks until onPortalResponse quits the loop; the signal is dispatched in |context| because
    // choosePortal made it the thread default before subscribing.
    g_main_loop_run(answer.loop);
    outcome = outcomeOf(answer, folder, why);
  }
  // Unsubscribed before answer and its loop go away, so no later signal reaches them.
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  g_main_loop_unref(answer.loop);
  return outcome;
}

// The program's full path when |name| is an executable on PATH, else empty.
std::string findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  // An empty element means the current folder: "/usr/bin:" also tries ./name, and with no PATH
  // only ./name is tried.
  size_t at = 0;
  while (at <= rest.size()) {
    size_t colon = rest.find(':', at);
    if (colon == std::string::npos) colon = rest.size();
    const std::string folder = rest.substr(at, colon - at);
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    struct stat st;
    // A folder of that name, or a file not executable by this user, is passed over.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    at = colon + 1;
  }
  return std::string();
}

// Runs |argv| with its standard output captured; the exit status, or -1 when it could not
// run.
int runCapturing(const std::vector<std::string>& argv, std::string* output) {
  int out[2];
  // The write end keeps O_CLOEXEC; dup2 makes the child's copy on fd 1 without it.
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Copied because posix_spawn takes non-const char pointers.
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (std::string& a : copy) args.push_back(&a[0]);
  args.push_back(nullptr);
  pid_t child = 0;
  // posix_spawn does not search PATH, so args[0] must be a full path such as findOnPath gives.
  const int failed = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closed before reading, else the read would never see end of file after the child exits.
  close(out[1]);
  if (failed == 0) {
    char buffer[4096];
    ssize_t got;
    // A read error other than EINTR ends the read, keeping what was read so far.
    while ((got = read(out[0], buffer, sizeof buffer)) != 0) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      output->append(buffer, static_cast<size_t>(got));
    }
  }
  close(out[0]);
  if (failed != 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child killed by a signal counts as not run.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The session bus's address when one is running: $DBUS_SESSION_BUS_ADDRESS, else the socket
// $XDG_RUNTIME_DIR/bus. Empty otherwise: GLib would then start a bus of its own
// (autolaunch), which is no cheap check.
std::string sessionBusAddress() {
  const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (given && *given) return given;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset or relative runtime folder is not used.
  if (!runtime || runtime[0] != '/') return std::string();
  const std::string socketPath = std::string(runtime) + "/bus";
  struct stat st;
  // Only a socket there counts as a running bus.
  if (stat(socketPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::string();
  return "unix:path=" + socketPath;
}

// One call to the bus daemon itself; null on failure.
GVariant* askBus(GDBusConnection* bus, const char* method, GVariant* arguments,
                 const char* replyType) {
  // The error is dropped: portalNamed reads any failure or timeout as no portal.
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", method, arguments,
                                     G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                     kBusQueryTimeoutMs, nullptr, nullptr);
}

bool portalNamed(GDBusConnection* bus) {
  bool found = false;
  // A running portal owns the name; one not yet started may still be started on demand, which
  // ListActivatableNames shows.
  if (GVariant* owned = askBus(bus, "NameHasOwner", g_variant_new("(s)", kPortalName), "(b)")) {
    gboolean has = FALSE;
    g_variant_get(owned, "(b)", &has);
    found = has;
    g_variant_unref(owned);
  }
  if (found) return true;
  if (GVariant* names = askBus(bus, "ListActivatableNames", nullptr, "(as)")) {
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(names, "(as)", &iter);
    // Stops at the first match; &s borrows each name from the reply, so nothing is freed per name.
    while (!found && g_variant_iter_loop(iter, "&s", &name))
      found = g_strcmp0(name, kPortalName) == 0;
    g_variant_iter_free(iter);
    g_variant_unref(names);
  }
  return found;
}

}  // namespace

bool FolderChooser::available() {
  // Checked first, as it needs no bus connection.
  if (!findOnPath("zenity").empty() || !findOnPath("kdialog").empty()) return true;
  return portalOnBus();
}

bool FolderChooser::portalOnBus() {
  const std::string address = sessionBusAddress();
  if (address.empty()) return false;
  // A connection of its own to that address, closed and released below, instead of the shared one
  // choosePortal gets.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!bus) return false;
  const bool found = portalNamed(bus);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return found;
}

FolderChooser::Outcome FolderChooser::choose(const std::string& title, std::string* folder,
                                             std::string* why) {
  std::string portalWhy;
  const Outcome portal = choosePortal(title, folder, &portalWhy);
  // Only kUnavailable falls through to a program.
  if (portal != Outcome::kUnavailable) return portal;
  std::string programWhy;
  const Outcome program = chooseProgram(title, folder, &programWhy);
  // For example "no session bus for the desktop portal (...); neither zenity nor kdialog is
  // installed".
  if (program == Outcome::kUnavailable && why) *why = portalWhy + "; " + programWhy;
  return program;
}

FolderChooser::Outcome FolderChooser::choosePortal(const std::string& title, std::string* folder,
                                                   std::string* why) {
  // A new context made the thread default, so the Response signal is dispatched only to the loop
  // askPortal runs; it is popped and released afterwards.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  Outcome outcome = Outcome::kUnavailable;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    *why = std::string("no session bus for the desktop portal (") +
           (error ? error->message : "unknown") + ")";
  } else {
    outcome = askPortal(bus, context, title, folder, why, &error);
    g_object_unref(bus);
  }
  if (error) g_error_free(error);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return outcome;
}

FolderChooser::Outcome FolderChooser::chooseProgram(const std::string& title, std::string* folder,
                                                    std::string* why) {
  std::vector<std::string> argv;
  const std::string zenity = findOnPath("zenity");
  // kdialog is looked for only when zenity is missing, so zenity wins when both are installed.
  const std::string kdialog = zenity.empty() ? findOnPath("kdialog") : std::string();
  if (!zenity.empty()) {
    argv = {zenity, "--file-selection", "--directory", "--title=" + title};
  } else if (!kdialog.empty()) {
    // kdialog opens in the current folder, given as ".".
    argv = {kdialog, "--getexistingdirectory", ".", "--title", title};
  } else {
    *why = "neither zenity nor kdialog is installed";
    return Outcome::kUnavailable;
  }
  std::string output;
  const int status = runCapturing(argv, &output);
  if (status < 0) {
    *why = "the folder dialog " + argv[0] + " could not run";
    return Outcome::kUnavailable;
  }
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  // A non-zero exit, as a closed or cancelled dialog gives, or an empty path counts as a cancel.
  if (status != 0 || output.empty()) return Outcome::kCancelled;
  while (output.size() > 1 && output.back() == '/') output.pop_back();
  *folder = output;
  return Outcome::kChosen;
}

}  // namespace zid
