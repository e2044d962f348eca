/*
 * Acts on Alt letters that the current keyboard layout cannot reach directly. The application-wide
 * event filter takes an Alt key press at the focus widget and asks russianLetterOnKey for the
 * letter on that key. trigger then looks through the window's tab bars, then its buttons, then its
 * labels that have buddies, for a caption that marks that letter with "&". The first match acts
 * and the press is consumed; when nothing matches, the event goes on unchanged.
 */
#include "latin_keys.h"

#include "mnemonics.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTabBar>
#include <QWidget>

namespace boxliftpad {

namespace {

// The Alt letter a caption marks with "&", lower case; null when none.
QChar altLetter(const QString &caption)
{
    // The loop stops one short of the end, so caption[i + 1] always exists and a trailing "&"
    // marks nothing. For "Save && &Quit" the "&&" is skipped and the result is 'q'.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&')
            continue;
        if (caption[i + 1] != u'&')
            return caption[i + 1].toLower();
        ++i; // "&&" is an "&" shown
    }
    return QChar();
}

bool usable(const QWidget *widget) { return widget->isVisible() && widget->isEnabled(); }

} // namespace

bool LatinAltKeys::trigger(QWidget *window, QChar letter)
{
    if (!window || letter.isNull())
        return false;
    // The order of the searches decides ties: a tab beats a button with the same letter, and a
    // button beats a label, because the first match returns at once.
    for (QTabBar *tabs : window->findChildren<QTabBar *>()) {
        if (!usable(tabs))
            continue;
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->isTabEnabled(i) && altLetter(tabs->tabText(i)) == letter) {
                tabs->setCurrentIndex(i);
                return true;
            }
        }
    }
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (usable(button) && altLetter(button->text()) == letter) {
            // Focus moves first, so the pressed button is where the keyboard stays. animateClick
            // shows the press and emits clicked a moment later.
            button->setFocus(Qt::ShortcutFocusReason);
            button->animateClick();
            return true;
        }
    }
    for (QLabel *label : window->findChildren<QLabel *>()) {
        // A label without a buddy has nothing to give focus to, so its letter is ignored.
        if (usable(label) && label->buddy() && altLetter(label->text()) == letter) {
            label->buddy()->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
    }
    return false;
}

bool LatinAltKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad flag is masked off so that it alone does not stop an Alt press from matching
        // below.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        auto *widget = qobject_cast<QWidget *>(watched);
        // Key presses reach the filter once for each widget they pass on the
        // way up; only the first, at the focus, is taken.
        const bool atFocus = widget && (widget == QApplication::focusWidget()
                                        || (!QApplication::focusWidget() && widget->isWindow()));
        // Only Alt on its own counts, not Ctrl+Alt or Shift+Alt. Key codes below 0x80 are plain
        // ASCII characters, which is what the QChar conversion needs.
        if (modifiers == Qt::AltModifier && atFocus && key->key() < 0x80) {
            const QChar letter = russianLetterOnKey(QChar(key->key()));
            if (!letter.isNull() && trigger(widget->window(), letter))
                return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace boxliftpad
