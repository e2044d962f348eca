#pragma once

// Alt letters of Russian captions on a Latin keyboard layout.

#include <QObject>

class QWidget;

namespace boxliftpad {

// Watches the application's key presses: Alt with a key that carries no Alt
// letter of the active window on the current layout, but whose Russian
// letter (the same physical key) is one, acts as that letter would: presses
// its button, opens its tab or gives its label's field the keyboard. On a
// Russian layout Qt handles the letters itself, and such presses never get
// here.
class LatinAltKeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Acts on the Alt letter `letter` within the window; false when no
    // visible, enabled control of it has that letter.
    static bool trigger(QWidget *window, QChar letter);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace boxliftpad
