#pragma once

// Pop-up hints: their small markup and the window that shows them. The
// texts stand with the controls they explain.

#include <QLabel>
#include <QPointer>
#include <QString>

namespace boxliftpad {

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
