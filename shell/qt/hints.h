#pragma once

// Pop-up hints: their texts, their small markup and the window that shows
// them.

#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QString>

namespace boxliftpad {

// Reads the hints file: each hint starts at a line "@@ name [name...]" and
// runs to the next such line; its lines are joined with CR LF. A file with
// LF or CR LF line ends gives the same texts.
QHash<QString, QString> parseHints(const QString &file);
// The hints built into the program, by control name.
const QHash<QString, QString> &builtInHints();

// The hint markup as rich text: "<b>", "</b>" and "<br>" stay tags, "<<" and
// every other "<" become a shown "<", CR and LF disappear.
QString hintToRichText(const QString &hint);

// Widest a hint may be; longer lines wrap at this width.
inline constexpr int kHintMaxWidth = 600;

// Shows the hint of a control (its tool tip, as rich text) while the pointer
// rests on it: there is no time limit, it goes when the pointer leaves, a
// key or button is pressed, or the control is hidden.
class HintPopup : public QLabel {
    Q_OBJECT
public:
    explicit HintPopup(QWidget *parent = nullptr);

    // Makes the popup show the hint of this control.
    void attach(QWidget *control);
    QWidget *shownFor() const { return owner_; }

    void showHint(QWidget *control, const QPoint &globalPos);
    void hideHint();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> owner_;
};

} // namespace boxliftpad
