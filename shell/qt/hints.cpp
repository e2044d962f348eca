#include "hints.h"

#include <QEvent>
#include <QHelpEvent>
#include <QScreen>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace boxliftpad {

QString hintToRichText(const QString &hint)
{
    QString html;
    html.reserve(hint.size() + 32);
    for (qsizetype i = 0; i < hint.size(); ++i) {
        const QChar c = hint[i];
        const QStringView rest = QStringView(hint).mid(i);
        if (rest.startsWith(u"<<")) {
            html += u"&lt;"_s;
            ++i;
        } else if (rest.startsWith(u"<b>", Qt::CaseInsensitive)
                   || rest.startsWith(u"</b>", Qt::CaseInsensitive)
                   || rest.startsWith(u"<br>", Qt::CaseInsensitive)) {
            const qsizetype end = hint.indexOf(u'>', i);
            html += hint.mid(i, end - i + 1).toLower();
            i = end;
        } else if (c == u'<') {
            html += u"&lt;"_s;
        } else if (c == u'>') {
            html += u"&gt;"_s;
        } else if (c == u'&') {
            html += u"&amp;"_s;
        } else if (c == u'\r' || c == u'\n') {
            // Stored line ends are not shown; only <br> breaks a line.
        } else {
            html += c;
        }
    }
    // A leading tag makes the label treat the text as rich text even when
    // the hint holds no markup.
    return u"<qt>"_s + html + u"</qt>"_s;
}

HintPopup::HintPopup(QWidget *parent) : QLabel(parent, Qt::ToolTip | Qt::BypassGraphicsProxyWidget)
{
    setObjectName(u"hint"_s);
    setForegroundRole(QPalette::ToolTipText);
    setBackgroundRole(QPalette::ToolTipBase);
    setAutoFillBackground(true);
    setFrameShape(QFrame::Box);
    setMargin(3);
    setTextFormat(Qt::RichText);
    setWordWrap(true);
}

void HintPopup::attach(QWidget *control) { control->installEventFilter(this); }

void HintPopup::showHint(QWidget *control, const QPoint &globalPos)
{
    owner_ = control;
    // The window's plain font, whatever weight the control itself has.
    setFont(control->window()->font());
    setText(control->toolTip());

    // As wide as the longest line needs, but no wider than the limit.
    QTextDocument measure;
    measure.setDefaultFont(font());
    measure.setHtml(text());
    const int frame = 2 * (frameWidth() + margin()) + 2 * int(std::ceil(measure.documentMargin()));
    const int width = std::min(int(std::ceil(measure.idealWidth())) + frame, kHintMaxWidth);
    // A label never reports itself smaller than its minimum size, so the
    // size fixed for the last hint is let go before this one is measured.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setFixedSize(width, heightForWidth(width));

    // Below the pointer, kept on the screen.
    QPoint pos = globalPos + QPoint(2, 20);
    if (const QScreen *screen = control->screen()) {
        const QRect area = screen->availableGeometry();
        pos.setX(std::max(area.left(), std::min(pos.x(), area.right() - width)));
        if (pos.y() + height() > area.bottom())
            pos.setY(globalPos.y() - height() - 4);
    }
    move(pos);
    show();
    raise();
}

void HintPopup::hideHint()
{
    owner_ = nullptr;
    hide();
}

bool HintPopup::eventFilter(QObject *watched, QEvent *event)
{
    auto *control = qobject_cast<QWidget *>(watched);
    if (!control)
        return false;
    switch (event->type()) {
    case QEvent::ToolTip:
        if (!control->toolTip().isEmpty()) {
            showHint(control, static_cast<QHelpEvent *>(event)->globalPos());
            return true;
        }
        break;
    case QEvent::Leave:
    case QEvent::Hide:
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
        if (owner_ == control)
            hideHint();
        break;
    default:
        break;
    }
    return false;
}

} // namespace boxliftpad
