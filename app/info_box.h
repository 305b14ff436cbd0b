// The box the program's own messages appear in: the information icon, the
// caption "Information", the message and one OK button (Enter and Esc press
// it as well), centred on the screen and modal. How it was closed is never
// asked.
#pragma once

#include <QString>

#include <functional>

namespace app {

void show_information_box(const QString& text);

// When set, the text goes here instead and no box is shown, so that a test
// can read the message without a modal box waiting for a click.
extern std::function<void(const QString&)> information_box_hook;

}  // namespace app
