#pragma once

#include <string>

namespace zid {

// The desktop's folder dialog: the XDG desktop portal's file chooser (directory mode) where
// the session bus has one, else zenity or kdialog on PATH. Blocks until the user answers, so
// callers with a window to keep alive run it on a thread of their own; safe on any thread.
class FolderChooser {
 public:
  enum class Outcome {
    kChosen,       // |*folder| holds the chosen folder (absolute, no trailing "/")
    kCancelled,    // the user closed the dialog without choosing
    kUnavailable,  // no dialog could be shown; |*why| says why
  };

  static Outcome choose(const std::string& title, std::string* folder, std::string* why);
  // Whether choose() can show a dialog, found cheaply (no dialog shown, no bus started): zenity
  // or kdialog on PATH, or a session bus, already running, on which the portal runs or can be
  // started. A portal without a file chooser behind it still passes; choose() then answers
  // kUnavailable.
  static bool available();

 private:
  static bool portalOnBus();
  static Outcome choosePortal(const std::string& title, std::string* folder, std::string* why);
  static Outcome chooseProgram(const std::string& title, std::string* folder, std::string* why);
};

}  // namespace zid
