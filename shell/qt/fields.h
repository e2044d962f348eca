#pragma once

// The window's own kinds of control: the file-name field, the number field
// with its up-down arrows and the check box the user cannot set back to
// unset.

#include <QCheckBox>
#include <QLineEdit>
#include <QString>
#include <QWidget>

class QToolButton;

namespace boxliftpad {

// Longest text the user can type into a file-name field.
inline constexpr int kFileNameMaxLength = 255;

// Turns a type filter written as description and pattern pairs separated by
// vertical bars ("All files (*.*)|*.*|Text (*.txt)|*.txt") into the filter
// list of a file dialog. "*.*" means every file, which on this platform is
// "*".
QStringList dialogNameFilters(const QString &filter);

// A one-line text field with a button at its right end that opens a file
// dialog; Alt+Down in the field opens it too. A name chosen there replaces
// the text; it need not exist. Typing stops at kFileNameMaxLength
// characters, while the program may set longer texts.
class FileNameEdit : public QLineEdit {
    Q_OBJECT
public:
    FileNameEdit(const QString &filter, QWidget *parent = nullptr);

    const QString &filter() const { return filter_; }
    // The button takes keyboard focus; the window puts it right after its
    // field in the tab order.
    QToolButton *browseButton() const { return browseButton_; }

public slots:
    void browse();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString filter_;
    QToolButton *browseButton_;
};

// Up and down arrows tied to a text field. Their number lies within 0 to
// max; setting it writes it into the field in decimal. A step starts from
// the number the field shows, so a typed number counts.
class UpDown : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kMin = 0;

    UpDown(QLineEdit *buddy, qint64 max, QWidget *parent = nullptr);

    qint64 position() const { return position_; }
    qint64 maximum() const { return max_; }
    void setPosition(qint64 value);
    QLineEdit *buddy() const { return buddy_; }

public slots:
    void stepBy(int delta);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *buddy_;
    QToolButton *up_;
    QToolButton *down_;
    qint64 max_;
    qint64 position_ = 0;
};

// A check box that starts unset (shown greyed) and that the user toggles
// only between checked and unchecked.
class TriStateCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit TriStateCheckBox(const QString &caption, QWidget *parent = nullptr);

protected:
    void nextCheckState() override;
};

} // namespace boxliftpad
