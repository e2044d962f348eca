#include "aboutview.h"

#include <QMetaObject>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using namespace Qt::Literals::StringLiterals;

namespace boxliftpad {

namespace {

// Headings keep the size their style gives them: the rich-text engine
// would scale a heading's size given in points once more by its level.
void keepStyledHeadingSizes(QTextDocument *document)
{
    struct Run {
        int start;
        int end;
        QTextCharFormat format;
    };
    QList<Run> runs;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (!format.hasProperty(QTextFormat::FontPointSize)
                || format.intProperty(QTextFormat::FontSizeAdjustment) == 0)
                continue;
            format.clearProperty(QTextFormat::FontSizeAdjustment);
            runs.append({fragment.position(), fragment.position() + fragment.length(), format});
        }
    }
    QTextCursor cursor(document);
    for (const Run &run : std::as_const(runs)) {
        cursor.setPosition(run.start);
        cursor.setPosition(run.end, QTextCursor::KeepAnchor);
        cursor.setCharFormat(run.format);
    }
}

} // namespace

AboutView::AboutView(QWidget *parent) : QTextBrowser(parent)
{
    setOpenExternalLinks(true);
    // The page's own scroll bar colours. The page brings its own light
    // background but no text colour, so its text and list markers stay
    // black whatever colour a dark skin gives text.
    setStyleSheet(u"QTextBrowser { color: black; }"
                  " QScrollBar { background: #FFD; }"
                  " QScrollBar::handle { background: gray; min-height: 16px; min-width: 16px; }"_s);
}

void AboutView::navigate(const QString &address)
{
    ++navigations_;
    pending_ = QUrl(address);
    loading_ = true;
    loaded_ = false;
    QMetaObject::invokeMethod(this, &AboutView::finishNavigation, Qt::QueuedConnection);
}

void AboutView::finishNavigation()
{
    if (!loading_)
        return;
    setSource(pending_, QTextDocument::HtmlResource);
    keepStyledHeadingSizes(document());
    loading_ = false;
    loaded_ = true;
    emit navigateComplete();
}

bool AboutView::hasDocument() const { return loaded_ && !document()->isEmpty(); }

bool AboutView::hasHtmlBody() const { return hasDocument() && sourceType() == QTextDocument::HtmlResource; }

void AboutView::setBodyBorderStyle(const QString &style)
{
    // The body's border is the frame the view draws around the page.
    borderStyle_ = style;
    setFrameShape(style == u"none"_s ? QFrame::NoFrame : QFrame::StyledPanel);
}

void AboutView::activateInPlace()
{
    ++activations_;
    setFocus(Qt::OtherFocusReason);
}

void AboutView::release()
{
    loading_ = false;
    loaded_ = false;
    pending_.clear();
    clear();
}

} // namespace boxliftpad
