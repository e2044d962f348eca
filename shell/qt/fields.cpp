#include "fields.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace boxliftpad {

namespace {

// Largest size of the browse button's icon.
constexpr int kBrowseIconSize = 16;

// Refuses typing beyond the length limit. Unlike a line edit's maximum
// length, a validator leaves texts the program sets alone.
class LengthValidator : public QValidator {
public:
    LengthValidator(int maxLength, QObject *parent) : QValidator(parent), maxLength_(maxLength) {}

    State validate(QString &input, int &) const override
    {
        return input.size() <= maxLength_ ? Acceptable : Invalid;
    }

private:
    int maxLength_;
};

} // namespace

QStringList dialogNameFilters(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const QString pattern = parts[i + 1];
        const QString wanted = pattern == u"*.*"_s ? u"*"_s : pattern;
        const QString shown = u'(' + pattern + u')';
        if (description.contains(shown))
            description.replace(shown, u'(' + wanted + u')');
        else
            description += u" ("_s + wanted + u')';
        filters.append(description);
    }
    return filters;
}

FileNameEdit::FileNameEdit(const QString &filter, QWidget *parent) : QLineEdit(parent), filter_(filter)
{
    setValidator(new LengthValidator(kFileNameMaxLength, this));
    // A button of its own rather than a field action: an action's button
    // can neither take focus nor show it.
    browseButton_ = new QToolButton(this);
    browseButton_->setObjectName(u"browse"_s);
    browseButton_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    browseButton_->setAutoRaise(true);
    browseButton_->setCursor(Qt::ArrowCursor);
    browseButton_->setFocusPolicy(Qt::TabFocus);
    browseButton_->installEventFilter(this);
    connect(browseButton_, &QToolButton::clicked, this, &FileNameEdit::browse);
}

bool FileNameEdit::eventFilter(QObject *watched, QEvent *event)
{
    // A flat button shows no focus in some styles, so it stands raised
    // while it has the keyboard.
    if (watched == browseButton_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        browseButton_->setAutoRaise(event->type() == QEvent::FocusOut);
    return QLineEdit::eventFilter(watched, event);
}

void FileNameEdit::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Down && modifiers == Qt::AltModifier) {
        browse();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void FileNameEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    // A square button inside the frame at the right end; the text stops
    // short of it.
    QStyleOptionFrame option;
    initStyleOption(&option);
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    const int side = std::max(0, height() - 2 * frame);
    browseButton_->setGeometry(width() - frame - side, frame, side, side);
    // Some icon themes fill the whole icon square: a small margin keeps the
    // icon off the field's border.
    const int icon = std::clamp(side - 4, 0, kBrowseIconSize);
    browseButton_->setIconSize(QSize(icon, icon));
    setTextMargins(0, 0, side, 0);
}

void FileNameEdit::browse()
{
    QFileDialog dialog(window());
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(dialogNameFilters(filter_));
    if (!text().isEmpty()) {
        const QFileInfo current(text());
        dialog.setDirectory(current.absolutePath());
        dialog.selectFile(current.fileName());
    }
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        setText(QDir::toNativeSeparators(dialog.selectedFiles().constFirst()));
}

UpDown::UpDown(QLineEdit *buddy, qint64 max, QWidget *parent) : QWidget(parent), buddy_(buddy), max_(max)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const auto makeArrow = [this, layout](Qt::ArrowType arrow, int delta) {
        auto *button = new QToolButton(this);
        button->setArrowType(arrow);
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        // The arrows share whatever height the field beside them has.
        button->setFixedWidth(16);
        button->setMinimumHeight(0);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
        connect(button, &QToolButton::clicked, this, [this, delta] { stepBy(delta); });
        layout->addWidget(button);
        return button;
    };
    up_ = makeArrow(Qt::UpArrow, 1);
    down_ = makeArrow(Qt::DownArrow, -1);
    up_->setObjectName(u"up"_s);
    down_->setObjectName(u"down"_s);
    setFixedWidth(16);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    setFocusPolicy(Qt::NoFocus);
    buddy_->installEventFilter(this);
    buddy_->setText(QString::number(position_));
}

void UpDown::setPosition(qint64 value)
{
    position_ = std::clamp(value, kMin, max_);
    buddy_->setText(QString::number(position_));
}

void UpDown::stepBy(int delta)
{
    // Start from the field's number when it holds one, else from the last
    // position the arrows had.
    bool ok = false;
    const qlonglong shown = buddy_->text().trimmed().toLongLong(&ok);
    const qint64 from = ok ? std::clamp<qint64>(shown, kMin, max_) : position_;
    setPosition(from + delta);
}

bool UpDown::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == buddy_ && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            stepBy(key->key() == Qt::Key_Up ? 1 : -1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

TriStateCheckBox::TriStateCheckBox(const QString &caption, QWidget *parent) : QCheckBox(caption, parent)
{
    setTristate(true);
    setCheckState(Qt::PartiallyChecked);
}

void TriStateCheckBox::nextCheckState()
{
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

} // namespace boxliftpad
