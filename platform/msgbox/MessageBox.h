#pragma once

#include <string>

namespace zid {

class NativeWindow;
class WindowSystem;

// The program's own message box, in place of MessageBoxA with an error icon and an OK
// button. UI thread only.
//
// The caption and the text (UTF-8) always go to standard error first, as one line
// "<caption>: <text>". Then, on a display, a small window of its own shows them with the
// error icon and an OK button, centred on |owner| (else on the work area), and a loop of
// its own runs until OK is clicked, Enter, Space or Escape is pressed, or the box is closed.
// Meanwhile |owner| is disabled (it gets no input) and every other window keeps getting its
// messages. A quit request met in that loop closes the box and is posted again, so the
// caller's loop ends too. Without a display (headless backend) only the line is written.
//
// |system| may be null: the box then opens a window system of its own for the time it is
// shown (WindowSystem::open rules). Returns 1 (IDOK).
int showMessageBox(WindowSystem* system, NativeWindow* owner, const std::string& caption,
                   const std::string& text);

}  // namespace zid
