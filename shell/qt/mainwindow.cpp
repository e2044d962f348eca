/*
 * Builds the converter's window and binds it to ShellController. The constructor lays out the file
 * panel, the settings pages generated from conversionSettings(), the about and result pages and
 * the button bar. It registers each named control in controls_ and in tabChain_, then wires
 * signals and shortcuts to controller actions through run(), which turns a ShellError into an
 * error box. The controller reads and changes the window only through Ops, which finds controls by
 * name in controls_ and upDowns_. The controller is made last, once every control exists, and is
 * reset first in the destructor.
 */
#include "mainwindow.h"

#include "aboutview.h"
#include "conversion.h"
#include "fields.h"
#include "filesys.h"
#include "hints.h"
#include "latin_keys.h"
#include "mnemonics.h"
#include "shell_error.h"
#include "texts.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

// Resources live in the window's static library; they must be registered by
// name from outside any namespace.
static void initShellResources() { Q_INIT_RESOURCE(boxliftpad); }

using namespace Qt::Literals::StringLiterals;

namespace boxliftpad {

namespace {

// Pixel sizes of the fixed parts of the layout. The file panel and the button bar keep these
// heights, and the pages take whatever height is left.
constexpr int kTopPanelHeight = 127;
constexpr int kBottomBarHeight = 25;
constexpr int kButtonWidth = 244;
constexpr int kNumberFieldWidth = 70;
constexpr int kDropDownWidth = 90;

// Filters in the description|pattern form that dialogNameFilters reads. The source and settings
// fields each offer two choices; the destination field offers only all files.
const QString kSourceFilter = u"Все файлы (*.*)|*.*|Текстовые файлы (*.txt)|*.txt"_s;
const QString kDestinationFilter = u"Все файлы (*.*)|*.*"_s;
const QString kSettingsFilter = u"Файл конфигурации (*.ini)|*.ini|Все файлы (*.*)|*.*"_s;

// Object names of the buttons.
const QString kConvertButton = u"convert"_s;
// These object names are also the keys of controls_ and of windowHints(), so Ops, the click wiring
// and the hint table all find the buttons by them.
const QString kSaveButton = u"saveSettings"_s;
const QString kRestoreButton = u"restoreDefaults"_s;
const QString kPasteButton = u"pasteTable"_s;
const QString kCopyButton = u"copyResult"_s;
const QString kOpenButton = u"openResult"_s;
const QString kCancelButton = u"cancelConversion"_s;

// showUnsaved builds the save button's caption from this text, adding the unsaved mark or leaving
// it off, so the plain caption is always recoverable.
const QString kSaveCaption = u"&Сохранить настройки конвертирования"_s;
// The status line over a failure that fills the result page.
const QString kFailedShort = u"Конвертирование не удалось — причина ниже."_s;

// A colour for error text that reads on the palette's window colour.
QColor errorColour(const QPalette &palette)
{
    // A lightness below 128 means a dark window colour, so a light red is used there and a dark
    // red on light windows. For example, a window colour of lightness 40 gives (0xFF, 0x8A, 0x80).
    return palette.color(QPalette::Window).lightness() < 128 ? QColor(0xFF, 0x8A, 0x80) : QColor(0xB0, 0x00, 0x20);
}

// A caption with its first letter as the Alt key that presses it.

// The settings pages' captions with the letter their Alt key takes: one
// letter no button and no other page uses.
QString pageCaptionWithMnemonic(const QString &caption, int page)
{
    // page counts from 1, so page 1 takes the first letter of the array. The search ignores case
    // and takes the first occurrence. For page 2, a caption whose first "б" or "Б" stands at index
    // 3 becomes its first three characters, then "&", then the rest. A caption that lacks the
    // letter is returned unchanged and gets no Alt key.
    static const QChar letters[] = {u'ш', u'б', u'з', u'д'};
    const QChar letter = letters[page - 1];
    const qsizetype at = caption.indexOf(letter, 0, Qt::CaseInsensitive);
    if (at < 0)
        return caption;
    return caption.left(at) + u'&' + caption.mid(at);
}

// Hints of the controls outside the settings pages; those of the twenty
// settings stand in their table.
const QList<std::pair<QString, QString>> &windowHints()
{
    // Built once on the first call. The keys are control object names, and applyHints appends the
    // settings' own hints after these. Each "<br>\r\n" breaks the line through the tag;
    // hintToRichText drops the CR and LF.
    static const QList<std::pair<QString, QString>> hints = {
        {controls::kSourceFile, u"Перетащите <b>исходный файл</b> на форму,<br>\r\n"
                                u"или откройте его с помощью пиктограммы справа."_s},
        {controls::kDestinationFile, u"Если оставить это поле пустым,<br>\r\n"
                                     u"оно заполнится тем же именем, что и поле сверху,<br>\r\n"
                                     u"но с расширением выбранного формата: <b>.html</b>, <b>.md</b>, <b>.csv</b> или <b>.json</b>."_s},
        {controls::kSettingsFile, u"Укажите месторасположение файла настроек утилиты (*.ini)"_s},
        {kConvertButton, u"<b>Конвертировать</b> псевдографические таблицы в выбранный формат<br>\r\n"
                         u"из файла, указанного в первом поле<br>\r\n"
                         u"в файл с именем, указанным во втором поле."_s},
        {kSaveButton, u"<b>Сохранить</b> настройки утилиты конвертирования."_s},
        {kRestoreButton, u"<b>Восстановить</b> настройки утилиты конвертирования по умолчанию.<br><br>\r\n"
                         u"После восстановления не забудьте их сохранить!"_s},
        {controls::kOutputFormat, u"<b>Формат результата</b>: таблицы HTML, таблицы Markdown (как на GitHub),<br>\r\n"
                                  u"CSV (строка файла на строку таблицы) или JSON.<br><br>\r\n"
                                  u"Пустое поле «Сохранить как:» заполнится именем исходного файла<br>\r\n"
                                  u"с расширением <b>.html</b>, <b>.md</b>, <b>.csv</b> или <b>.json</b>."_s},
        {controls::kRowsMode, u"Как делить таблицу на строки:<br><br>\r\n"
                              u"<b>по кодировке источника</b> — для текстов в UTF-8 по записям, для CP866 как нарисованы;<br>\r\n"
                              u"<b>по записям</b> — строка на запись, даже если линий между записями нет;<br>\r\n"
                              u"<b>как нарисованы</b> — строка между каждыми двумя линиями;<br>\r\n"
                              u"<b>по строкам текста</b> — строка на каждую строку текста."_s},
        {controls::kBordersMode, u"Какие рамки считать таблицами:<br><br>\r\n"
                                 u"<b>по кодировке источника</b> — для текстов в UTF-8 любые, для CP866 только псевдографику;<br>\r\n"
                                 u"<b>псевдографика</b> — рамки из символов ┌─┬┐│└┴┘ и им подобных;<br>\r\n"
                                 u"<b>ASCII</b> — рамки из символов +, - и |;<br>\r\n"
                                 u"<b>столбцы через пробелы</b> — таблицы без вертикальных линий,<br>\r\n"
                                 u"столбцы которых видны по разрывам линии под шапкой;<br>\r\n"
                                 u"<b>все виды</b>."_s},
        {controls::kTableNumber, u"Номер таблицы в файле, которую нужно записать (с 1).<br>\r\n"
                                 u"Пустое поле или <b>0</b> — записать все таблицы."_s},
        {controls::kWholePage, u"Записать <b>целую HTML-страницу</b> с кодировкой и рамками ячеек,<br>\r\n"
                               u"которая сразу правильно открывается в браузере. Только для формата HTML."_s},
        {controls::kInTerminal, u"Запускать конвертор <b>в окне терминала</b>: его сообщения видны там,<br>\r\n"
                                u"а после ошибки он ждёт нажатия клавиши.<br><br>\r\n"
                                u"Без этой отметки конвертирование идёт в этом окне,<br>\r\n"
                                u"а результат показывается на вкладке «Результат»."_s},
        {kPasteButton, u"<b>Вставить таблицу из буфера</b> (Ctrl+Shift+V):<br>\r\n"
                       u"сконвертировать текст из буфера обмена и показать результат здесь.<br>\r\n"
                       u"Файлы при этом не создаются. Текст можно и перетащить на окно."_s},
        {kCopyButton, u"<b>Копировать результат</b> (Ctrl+Shift+C) в буфер обмена:<br>\r\n"
                      u"HTML — и как таблицу, и как текст, остальные форматы — как текст."_s},
        {kOpenButton, u"<b>Открыть</b> файл результата в программе, которую для него выбрал рабочий стол."_s},
        {kCancelButton, u"<b>Отменить</b> конвертирование. Файл результата останется прежним."_s},
    };
    return hints;
}

// Paths of the local files among dropped data, in drop order.
QStringList localFiles(const QMimeData *mime)
{
    // Returns an empty list for null data or data without URLs. Non-local URLs, such as web links,
    // are skipped, and each path gets the platform's separators.
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            files.append(QDir::toNativeSeparators(url.toLocalFile()));
    return files;
}

} // namespace

QFont shellFont()
{
    // A pixel size rather than a point size, so the text height is measured in the same units as
    // the layout's fixed pixel heights.
    QFont font;
    // Where Tahoma is missing, a sans-serif of about its width keeps the
    // fixed-height layout as it was drawn.
    font.setFamilies({u"Tahoma"_s, u"Liberation Sans"_s, u"Arimo"_s, u"DejaVu Sans"_s});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

// The window operations the controller works through, over the window's
// widgets.
class MainWindow::Ops : public MainWindowOps {
public:
    // The window owns its Ops through ops_, so the reference held here never outlives the window.
    explicit Ops(MainWindow &window) : w_(window) {}

    QString text(const QString &control) const override
    {
        // controls_.value returns null for an unknown name, and qobject_cast of null is null, so
        // an unknown or unsupported control reads as empty text.
        QWidget *widget = w_.controls_.value(control);
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
            return edit->text();
        if (auto *box = qobject_cast<QComboBox *>(widget))
            return box->currentText();
        return QString();
    }

    void setText(const QString &control, const QString &value) override
    {
        QWidget *widget = w_.controls_.value(control);
        // FileNameEdit is tested before QLineEdit because it derives from QLineEdit; in the other
        // order, file fields would skip validation and the change calls. An invalid name throws a
        // ShellError, which the enclosing run() shows. An unchanged text returns without telling
        // the controller anything.
        if (auto *field = qobject_cast<FileNameEdit *>(widget)) {
            if (!isValidFileNameText(value))
                throw ShellError(texts::kInvalidFileName);
            if (field->text() == value)
                return;
            // While settingText_ is set, the textChanged handlers for the settings and source
            // fields do nothing. The controller is then told exactly once, by the direct call
            // below.
            w_.settingText_ = true;
            field->setText(value);
            w_.settingText_ = false;
            // The change handler runs within this call, so an error it
            // raises ends the handler that set the text.
            if (control == controls::kSettingsFile)
                w_.controller_->settingsFileChanged();
            else if (control == controls::kSourceFile)
                w_.controller_->sourceFileChanged();
        } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            // Setting and number fields land here. Their textChanged still fires, so
            // settingsEdited runs for text that the program sets.
            edit->setText(value);
        } else if (auto *box = qobject_cast<QComboBox *>(widget)) {
            // A text that is one of the items selects it, so the list opens
            // on it; any other text stands as typed.
            const int item = box->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (item >= 0)
                box->setCurrentIndex(item);
            // The edit text is set even after an item was selected, so a value that is not in the
            // list still shows exactly as given.
            box->setEditText(value);
        }
    }

    void setNumber(const QString &control, qint64 value) override
    {
        // Only names registered through addNumberField or addRunOptions have arrows. Writing the
        // position also rewrites the buddy field's text, which fires its textChanged.
        if (UpDown *arrows = w_.upDowns_.value(control))
            arrows->setPosition(value);
    }

    CheckState checkState(const QString &control) const override
    {
        const auto *box = qobject_cast<QCheckBox *>(w_.controls_.value(control));
        // A control that is not a check box reads as Unset. So does the partly checked state in
        // which a TriStateCheckBox starts.
        if (!box)
            return CheckState::Unset;
        switch (box->checkState()) {
        case Qt::Checked:
            return CheckState::Checked;
        case Qt::Unchecked:
            return CheckState::Unchecked;
        default:
            return CheckState::Unset;
        }
    }

    void setChecked(const QString &control, bool checked) override
    {
        // Only checked or unchecked is ever set here. Once the program has set a box, it no longer
        // shows the unset state.
        if (auto *box = qobject_cast<QCheckBox *>(w_.controls_.value(control)))
            box->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }

    void setSettingsFieldColor(FieldColor color) override
    {
        // Only the settings-file field is coloured through this call. markInvalid colours other
        // fields through the same skins call.
        w_.skins_.showMissingFile(w_.controls_.value(controls::kSettingsFile), color == FieldColor::MissingFile);
    }

    void showMessage(const QString &text, const QString &caption) override
    {
        // exec runs a modal loop until Ok is pressed, so the controller's handler waits for the
        // user here.
        QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, &w_);
        // Messages quote labels such as "<th>": they are plain text.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }

    void showWarning(const QString &text, const QString &caption) override
    {
        QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, &w_);
        box.setTextFormat(Qt::PlainText);
        box.setObjectName(u"warningBox"_s);
        box.exec();
    }

    int width() const override { return w_.width(); }
    void setWidth(int width) override { w_.resize(width, w_.height()); }
    int height() const override { return w_.height(); }
    void setHeight(int height) override { w_.resize(w_.width(), height); }

    void useFirstStartSize() override
    {
        const QScreen *display = w_.screen();
        if (!display)
            return;
        const QRect area = display->availableGeometry();
        // The height is two thirds of the available height, but never below kHeight. The width
        // keeps a 3:2 ratio to the height, capped at nine tenths of the screen width and never
        // below kMinWidth. For an area of 1920×1040, with both limits below these values, the
        // height is 693 and the width is min(1728, 1039), which is 1039.
        const int height = std::max(kHeight, area.height() * 2 / 3);
        const int width = std::max(kMinWidth, std::min(area.width() * 9 / 10, height * 3 / 2));
        w_.resize(width, height);
    }

    QString skinName() const override { return w_.skins_.skinName(); }
    void setSkinName(const QString &name) override { w_.skins_.setSkinName(name); }
    QString skinDirectory() const override { return w_.skins_.directory(); }
    void setSkinDirectory(const QString &dir) override { w_.skins_.setDirectory(dir); }

    void processEvents() override { QCoreApplication::processEvents(); }

    QString executablePath() const override { return w_.executablePath_; }

    void setAcceptDrops(bool accept) override
    {
        // acceptFiles_ also gates takesFiles and takesText, so child fields filtered by the window
        // stop taking files when drops are switched off.
        w_.acceptFiles_ = accept;
        w_.QWidget::setAcceptDrops(accept);
    }

    void showRunning(bool running) override
    {
        // The Escape shortcut is live only while a conversion runs; at other times Escape goes to
        // the focused control. Convert and paste are disabled meanwhile, so a second conversion
        // cannot be started. The Ctrl+Shift+V shortcut checks the paste button's enabled state for
        // the same reason.
        w_.escape_->setEnabled(running);
        w_.progress_->setVisible(running);
        w_.cancel_->setVisible(running);
        for (const QString &name : {kConvertButton, kPasteButton})
            w_.controls_.value(name)->setEnabled(!running);
        if (running)
            w_.pages_->setCurrentWidget(w_.resultPage_);
    }

    void showProgress(int percent) override { w_.progress_->setValue(percent); }

    void showOutcome(const QString &text, const QString &details, OutcomeKind kind) override
    {
        w_.status_->setText(text);
        // The details are escaped before the newlines become "<br>", so markup such as "<th>" in
        // the converter's output shows as written in the tool tip.
        w_.status_->setToolTip(details.toHtmlEscaped().replace(u'\n', u"<br>"_s));
        // The last outcome is kept, because showResult and paintOutcome read it afterwards.
        // showOutcome must come before showResult for a failure to get its own page.
        w_.outcomeText_ = text;
        w_.outcomeDetails_ = details;
        w_.outcomeKind_ = kind;
        w_.paintOutcome();
    }

    void showResult(const ResultView &result) override
    {
        // With no result, the converter's own words fill the page.
        if (result.html) {
            // Three cases: an HTML result goes to the browser view; an empty result after a
            // failure goes to the failure page; anything else goes to the plain text view.
            w_.htmlView_->setHtml(result.text);
            w_.resultViews_->setCurrentWidget(w_.htmlView_);
        } else if (result.text.isEmpty() && w_.outcomeKind_ == OutcomeKind::Failure) {
            // A failure leads the page in words the user reads first; the
            // converter's own words wait folded under them.
            w_.failureText_->setText(w_.outcomeText_);
            w_.detailsView_->setPlainText(w_.outcomeDetails_);
            w_.detailsToggle_->setChecked(false);
            w_.detailsToggle_->setVisible(!w_.outcomeDetails_.isEmpty());
            w_.status_->setText(kFailedShort);
            w_.resultViews_->setCurrentWidget(w_.failurePage_);
        } else {
            QString shown = result.text;
            // For example, an empty result after a success, with details "x", shows "Подробности",
            // a blank line, then "x".
            if (shown.isEmpty() && !w_.outcomeDetails_.isEmpty())
                shown = u"Подробности\n\n"_s + w_.outcomeDetails_;
            w_.textView_->setPlainText(shown);
            w_.resultViews_->setCurrentWidget(w_.textView_);
        }
        w_.previewNote_->setText(result.note);
        w_.previewNote_->setVisible(!result.note.isEmpty());
        // Copy needs result text, and Open needs a file name. A pasted table that wrote no file
        // can therefore be copied but not opened.
        w_.controls_.value(kCopyButton)->setEnabled(!result.text.isEmpty());
        w_.controls_.value(kOpenButton)->setEnabled(!result.fileName.isEmpty());
        w_.pages_->setCurrentWidget(w_.resultPage_);
    }

    QString clipboardText() const override { return QApplication::clipboard()->text(); }

    void copyToClipboard(const QString &html, const QString &text) override
    {
        // The data has no parent; setMimeData hands its ownership to the clipboard.
        auto *mime = new QMimeData;
        if (!html.isEmpty())
            mime->setHtml(html);
        mime->setText(text);
        QApplication::clipboard()->setMimeData(mime);
    }

    bool openFile(const QString &file) override
    {
        // A relative name is resolved against the current directory before it becomes a file URL.
        // The result is false when the desktop cannot open the file.
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
    }

    int ask(const QString &text, const QStringList &answers) override
    {
        QMessageBox box(QMessageBox::Question, texts::kBoxCaption, text, QMessageBox::NoButton, &w_);
        box.setTextFormat(Qt::PlainText);
        box.setObjectName(u"questionBox"_s);
        QList<QAbstractButton *> buttons;
        for (const QString &answer : answersWithMnemonics(answers)) {
            // The last answer cancels; the others act.
            const bool cancels = buttons.size() + 1 == answers.size() && answers.size() > 1;
            buttons.append(box.addButton(answer, cancels ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
        }
        if (!buttons.isEmpty()) {
            // Enter picks the first answer and Escape the last. With a single answer, both pick
            // it.
            box.setDefaultButton(qobject_cast<QPushButton *>(buttons.front()));
            box.setEscapeButton(buttons.back());
        }
        box.exec();
        // The result is the index of the clicked button among those added, or -1 when the box
        // closed without any of them.
        return int(buttons.indexOf(box.clickedButton()));
    }

    void setTitle(const QString &title) override { w_.setWindowTitle(title); }

    void showUnsaved(bool unsaved) override
    {
        auto *save = qobject_cast<QPushButton *>(w_.controls_.value(kSaveButton));
        // While settings are unsaved, the caption carries the unsaved mark and the button turns
        // bold; both revert once the settings are saved.
        save->setText(unsaved ? kSaveCaption + u' ' + texts::kUnsavedMark : kSaveCaption);
        QFont font = save->font();
        font.setBold(unsaved);
        save->setFont(font);
    }

    void markInvalid(const QString &control, const QString &why) override
    {
        QWidget *field = w_.controls_.value(control);
        // The "invalid" property holds the reason now in force, so the same reason given again
        // does nothing and the notice is not shown again on every edit.
        if (!field || field->property("invalid").toString() == why)
            return;
        field->setProperty("invalid", why);
        w_.skins_.showMissingFile(field, !why.isEmpty());
        // Clearing a reason hides the notice only while it still shows this field's last reason.
        // If field A shows "x" and then field B shows "y", clearing A leaves "y" in place.
        if (!why.isEmpty())
            showNotice(why);
        else if (w_.notice_->text() == field->property("shownWhy").toString())
            showNotice(QString());
        field->setProperty("shownWhy", why);
    }

    void showSettingUnused(const QString &control, const QString &why) override
    {
        QWidget *field = w_.controls_.value(control);
        // The "unused" property caches the reason, so an unchanged reason returns early. An empty
        // reason re-enables the controls.
        if (!field || field->property("unused").toString() == why)
            return;
        field->setProperty("unused", why);
        field->setEnabled(why.isEmpty());
        // The arrows of a number field, and the label before a field.
        if (UpDown *arrows = w_.upDowns_.value(control))
            arrows->setEnabled(why.isEmpty());
        // Labels are found through the name+"Label" convention that addLabel, addField and
        // addRunOptions follow.
        QWidget *label = w_.findChild<QWidget *>(control + u"Label"_s);
        if (label)
            label->setEnabled(why.isEmpty());
        // A greyed control still shows its hint: why comes first in it.
        const QString hint = field->property("hint").toString();
        QString shown = hintToRichText(hint);
        if (!why.isEmpty())
            shown = u"<b>"_s + why.toHtmlEscaped() + u"</b>"_s + (hint.isEmpty() ? QString() : u"<br><br>"_s + shown);
        field->setToolTip(shown);
        if (label)
            label->setToolTip(why.isEmpty() ? QString() : u"<b>"_s + why.toHtmlEscaped() + u"</b>"_s);
    }

    void showNotice(const QString &text) override
    {
        w_.notice_->setText(text);
        w_.notice_->setVisible(!text.isEmpty());
    }

    void focusResult() override
    {
        w_.pages_->setCurrentWidget(w_.resultPage_);
        // The focus goes to whichever view the stack shows: the text view, the HTML view or the
        // failure page.
        w_.resultViews_->currentWidget()->setFocus(Qt::OtherFocusReason);
    }

private:
    MainWindow &w_;
};

// One tabbed page under construction: its controls stand in a grid, a
// label and its narrow field on one row, a label above its wide field.
struct MainWindow::Page {
    // Every add* helper places its widgets at row and advances it, so rows are filled top-down in
    // call order.
    QWidget *widget;
    QGridLayout *grid;
    int row = 0;
};

// An empty executablePath falls back to the application's own file path. A null launcher is
// replaced by a DesktopLauncher rooted in that path's directory.
MainWindow::MainWindow(std::unique_ptr<Launcher> launcher, const QString &executablePath, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                          | Qt::WindowCloseButtonHint),
      launcher_(std::move(launcher)),
      executablePath_(executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : executablePath),
      ops_(std::make_unique<Ops>(*this))
{
    initShellResources();
    if (!launcher_)
        launcher_ = std::make_unique<DesktopLauncher>(QFileInfo(executablePath_).absolutePath());

    setObjectName(u"mainWindow"_s);
    setWindowTitle(texts::kTitleHtml);
    setFont(shellFont());
    // The window grows both ways; the result view takes the extra height.
    setMinimumSize(kMinWidth, kHeight);
    resize(kMinWidth, kHeight);

    // The popup must exist before applyHints attaches controls to it.
    hint_ = new HintPopup(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildTopPanel());
    pages_ = new QTabWidget(this);
    pages_->setObjectName(u"pages"_s);
    // The tab order follows the order in which controls are registered: the file panel, the tab
    // bar, each page's controls, the result page, then the bottom bar. So pages_ is appended
    // between the panel and the pages.
    tabChain_.append(pages_);
    buildPages();
    // A short caption: six tabs must fit the narrowest window.
    pages_->addTab(buildResultPage(), u"&Итог"_s);
    layout->addWidget(pages_, 1);
    // A line of its own above the buttons: what was just done, or which
    // field the settings file cannot take; hidden while there is nothing.
    notice_ = new QLabel(this);
    notice_->setObjectName(u"notice"_s);
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    notice_->setContentsMargins(6, 2, 6, 0);
    notice_->hide();
    layout->addWidget(notice_);
    layout->addWidget(buildBottomBar());
    // applyHints looks controls up by name and skips names it does not find, so it runs only after
    // every control is registered.
    applyHints();

    // Consecutive pairs are linked: a chain A, B, C sets A before B and B before C.
    for (qsizetype i = 0; i + 1 < tabChain_.size(); ++i)
        setTabOrder(tabChain_[i], tabChain_[i + 1]);
    // Files dropped on a field that takes dropped text go to the window.
    for (QWidget *child : findChildren<QWidget *>())
        if (child->acceptDrops())
            child->installEventFilter(this);

    // Each button calls one controller member through run(), so a ShellError becomes an error box
    // instead of leaving the slot.
    const auto onClick = [this](const QString &button, void (ShellController::*action)()) {
        connect(qobject_cast<QPushButton *>(controls_.value(button)), &QPushButton::clicked, this,
                [this, action] { run(action); });
    };
    onClick(kConvertButton, &ShellController::convert);
    onClick(kSaveButton, &ShellController::saveSettings);
    onClick(kRestoreButton, &ShellController::restoreDefaults);
    onClick(kPasteButton, &ShellController::pasteTable);
    onClick(kCopyButton, &ShellController::copyResult);
    onClick(kOpenButton, &ShellController::openResult);
    onClick(kCancelButton, &ShellController::cancelConversion);
    // Anywhere in the window, whichever control has the focus.
    const auto onKeys = [this](const QKeySequence &keys, void (ShellController::*action)()) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, action] {
            // Ctrl+Shift+V acts only while the paste button is enabled, that is, while no
            // conversion runs. Ctrl+Shift+C always acts.
            if (controls_.value(kPasteButton)->isEnabled() || action != &ShellController::pasteTable)
                run(action);
        });
    };
    onKeys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V), &ShellController::pasteTable);
    onKeys(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), &ShellController::copyResult);
    // Escape stops a running conversion; otherwise it is left to whatever
    // has the keyboard.
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape_->setContext(Qt::WindowShortcut);
    escape_->setEnabled(false);
    connect(escape_, &QShortcut::activated, this, [this] { run(&ShellController::escapePressed); });
    // Enter in a file-name field converts, as the button beside them does.
    for (const QString &field : {controls::kSourceFile, controls::kDestinationFile, controls::kSettingsFile})
        connect(qobject_cast<QLineEdit *>(controls_.value(field)), &QLineEdit::returnPressed, this,
                [this] { run(&ShellController::convert); });
    for (const bool toEnd : {false, true}) {
        // Scoped to resultViews_ and its children, so Ctrl+Home and Ctrl+End scroll the result
        // only when the focus is inside it. Elsewhere, text fields keep their own meaning for
        // these keys.
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | (toEnd ? Qt::Key_End : Qt::Key_Home)), resultViews_);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, toEnd] { scrollResult(toEnd); });
    }
    // Alt letters of the Russian captions on a Latin layout too.
    qApp->installEventFilter(new LatinAltKeys(this));
    // The settings field goes through settingsFileEdited and the source field through a lambda.
    // Both stay quiet while settingText_ is set.
    connect(qobject_cast<QLineEdit *>(controls_.value(controls::kSettingsFile)), &QLineEdit::textChanged, this,
            &MainWindow::settingsFileEdited);
    connect(qobject_cast<QLineEdit *>(controls_.value(controls::kSourceFile)), &QLineEdit::textChanged, this, [this] {
        if (!settingText_)
            run(&ShellController::sourceFileChanged);
    });
    connect(pages_, &QTabWidget::currentChanged, this, &MainWindow::pageChanged);
    // Every edit of a setting or an option is looked at as it is made.
    const auto edited = [this] { run(&ShellController::settingsEdited); };
    // The run options plus every setting key. Number fields are line edits, so each arrow step
    // reaches settingsEdited through textChanged too.
    QStringList edits{controls::kOutputFormat, controls::kRowsMode, controls::kBordersMode, controls::kTableNumber,
                      controls::kWholePage, controls::kInTerminal};
    for (const SettingRow &setting : conversionSettings())
        edits.append(setting.key);
    for (const QString &name : std::as_const(edits)) {
        QWidget *widget = controls_.value(name);
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
            connect(edit, &QLineEdit::textChanged, this, edited);
        else if (auto *box = qobject_cast<QComboBox *>(widget))
            connect(box, &QComboBox::currentTextChanged, this, edited);
        else if (auto *check = qobject_cast<QCheckBox *>(widget))
            connect(check, &QCheckBox::stateChanged, this, edited);
    }
    // about_ was created in buildPages, so it exists here.
    connect(about_, &AboutView::navigateComplete, this, [this] { run(&ShellController::aboutPageLoaded); });

    // Until this line run() does nothing, so signals fired while the widgets were being built
    // never reach the controller. start runs once everything is wired.
    controller_ = std::make_unique<ShellController>(*ops_, *about_, *launcher_);
    run(&ShellController::start);
    centreOnScreen();
}

MainWindow::~MainWindow()
{
    // The controller hears of the closing while the widgets still exist. It is then reset in the
    // body, before the child widgets are deleted.
    run(&ShellController::windowDestroyed);
    // A conversion still running ends with the window; its callbacks reach
    // widgets that are going.
    controller_.reset();
}

template <typename Handler>
void MainWindow::run(Handler &&handler)
{
    // A null controller means construction has not finished, or the controller has already been
    // released; events in either period are dropped.
    if (!controller_)
        return;
    try {
        // std::invoke takes either a member-function pointer or a callable that takes
        // ShellController&. Only ShellError is caught; any other exception passes on.
        std::invoke(std::forward<Handler>(handler), *controller_);
    } catch (const ShellError &error) {
        showError(error.message());
    }
}

void MainWindow::showError(const QString &message)
{
    QString shown = message;
    // CR LF pairs become single line feeds, so the message box shows one break and not two.
    shown.replace(u"\r\n"_s, u"\n"_s);
    QMessageBox box(QMessageBox::Critical, texts::kBoxCaption, shown, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(u"errorBox"_s);
    box.exec();
}

void MainWindow::settingsFileEdited()
{
    // A text the program sets tells the controller itself (Ops::setText).
    if (!settingText_)
        run(&ShellController::settingsFileChanged);
}

void MainWindow::pageChanged(int index)
{
    // about_ sits inside its tab page, so the page is found as its parent widget.
    if (index >= 0 && pages_->widget(index) == about_->parentWidget())
        run(&ShellController::aboutPageShown);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The window closes even when the configuration cannot be written: the
    // error has been shown, and keeping the window would not help. It stays
    // when the user chose to, about settings not saved.
    bool close = true;
    // If windowClosing throws, run shows the error and close stays true, so the window still
    // closes. It also closes when there is no controller.
    run([&close](ShellController &controller) { close = controller.windowClosing(); });
    if (close)
        event->accept();
    else
        event->ignore();
}

void MainWindow::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu is deleted when exec returns.
    std::unique_ptr<QMenu> menu(createContextMenu(this));
    menu->exec(event->globalPos());
}

QMenu *MainWindow::createContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QMenu *skinMenu = menu->addMenu(u"Доступные стили"_s);
    skinMenu->setObjectName(u"skinMenu"_s);
    skins_.fillMenu(skinMenu);
    // The skin list is filled now and again each time it opens, so it follows changes to the skin
    // directory.
    connect(skinMenu, &QMenu::aboutToShow, skinMenu, [this, skinMenu] { skins_.fillMenu(skinMenu); });
    return menu;
}

// At least one local file must be among the data; a drag of web links alone is refused.
bool MainWindow::takesFiles(const QMimeData *mime) const { return acceptFiles_ && !localFiles(mime).isEmpty(); }

bool MainWindow::takesText(const QMimeData *mime) const
{
    // Text counts only when no URLs come with it, so a file drag that also carries text is not
    // converted as a table. It also needs drops switched on, a controller and no conversion
    // running.
    return acceptFiles_ && mime && !mime->hasUrls() && mime->hasText() && controller_
           && !controller_->conversionRunning();
}

void MainWindow::dropText(const QMimeData *mime)
{
    const QString text = mime->text();
    run([&text](ShellController &controller) { controller.convertText(text); });
}

void MainWindow::dropFiles(const QMimeData *mime)
{
    const QStringList files = localFiles(mime);
    run([&files](ShellController &controller) { controller.filesDropped(files); });
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (takesFiles(event->mimeData()) || takesText(event->mimeData()))
        event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent *event)
{
    if (takesFiles(event->mimeData()) || takesText(event->mimeData()))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    // Text dropped into a text field goes into it; anywhere else it is a
    // table to convert.
    if (takesFiles(event->mimeData())) {
        // Files take precedence over text; takesText already refuses any data that carries URLs.
        event->acceptProposedAction();
        dropFiles(event->mimeData());
    } else if (takesText(event->mimeData())) {
        event->acceptProposedAction();
        dropText(event->mimeData());
    }
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Only file drags are taken from child widgets; returning true keeps them from the child. Text
    // drags fall through, so text dropped into a field goes into it.
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so this cast holds for both event types.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (takesFiles(drag->mimeData())) {
            drag->acceptProposedAction();
            return true;
        }
        break;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (takesFiles(drop->mimeData())) {
            drop->acceptProposedAction();
            dropFiles(drop->mimeData());
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::registerControl(QWidget *control, const QString &name)
{
    // controls_.insert replaces an existing entry, so each name must be used once. Every call also
    // extends the tab chain, in call order.
    control->setObjectName(name);
    controls_.insert(name, control);
    tabChain_.append(control);
}

QWidget *MainWindow::buildTopPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(u"filePanel"_s);
    panel->setFixedHeight(kTopPanelHeight);
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(6, 4, 6, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);

    // The caption is named name+"Label" so that showSettingUnused can find it. The browse button
    // follows its field in the tab chain. columns is 2 only for the settings field, which spans
    // under the convert button.
    const auto addField = [&](int row, const QString &label, const QString &name, const QString &filter,
                              int columns) {
        auto *caption = new QLabel(label, panel);
        caption->setObjectName(name + u"Label"_s);
        caption->setTextFormat(Qt::PlainText);
        auto *field = new FileNameEdit(filter, panel);
        registerControl(field, name);
        tabChain_.append(field->browseButton());
        grid->addWidget(caption, row, 0);
        grid->addWidget(field, row + 1, 0, 1, columns);
        return field;
    };
    addField(0, texts::kSourceFileLabel, controls::kSourceFile, kSourceFilter, 1);
    addField(2, texts::kDestinationFileLabel, controls::kDestinationFile, kDestinationFilter, 1);

    auto *convert = new QPushButton(u"&Конвертировать"_s, panel);
    QFont bold = convert->font();
    bold.setBold(true);
    convert->setFont(bold);
    // Enter on a focused button presses it, as Space does.
    convert->setAutoDefault(true);
    convert->setFixedWidth(kButtonWidth);
    convert->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    registerControl(convert, kConvertButton);
    // The button fills column 1 from row 1 to row 3, beside the source and destination fields, and
    // its expanding vertical policy makes it as tall as that span.
    grid->addWidget(convert, 1, 1, 3, 1);

    addField(4, texts::kSettingsFileLabel, controls::kSettingsFile, kSettingsFilter, 2);
    grid->setColumnStretch(0, 1);
    return panel;
}

QWidget *MainWindow::buildBottomBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(u"buttonBar"_s);
    auto *row = new QHBoxLayout(bar);
    // A margin above keeps the buttons off the pages' frame.
    row->setContentsMargins(0, 3, 0, 0);
    row->setSpacing(6);
    const auto addButton = [&](const QString &caption, const QString &name) {
        auto *button = new QPushButton(caption, bar);
        button->setFixedSize(kButtonWidth, kBottomBarHeight);
        button->setAutoDefault(true);
        registerControl(button, name);
        return button;
    };
    QPushButton *restore = addButton(u"Восстановить настройки по &умолчанию"_s, kRestoreButton);
    // Resetting every setting is never where the focus lands by itself; it
    // is pressed by the mouse or its Alt key.
    restore->setFocusPolicy(Qt::NoFocus);
    restore->setAutoDefault(false);
    row->addWidget(restore);
    row->addStretch(1);
    // The skins, also in the window's context menu, within sight.
    auto *skinButton = new QToolButton(bar);
    skinButton->setObjectName(u"skinButton"_s);
    // The arrow stands in the caption: a menu indicator of its own would
    // be drawn over the last letter by some skins.
    skinButton->setText(u"Оформление ▾"_s);
    // The padding and hidden indicator keep the caption's own arrow as the only one drawn.
    skinButton->setStyleSheet(u"QToolButton { padding: 0 6px; } QToolButton::menu-indicator { image: none; width: 0; }"_s);
    skinButton->setToolTip(u"Выбрать оформление окна"_s);
    skinButton->setPopupMode(QToolButton::InstantPopup);
    skinButton->setFixedHeight(kBottomBarHeight);
    auto *skinMenu = new QMenu(skinButton);
    skinMenu->setObjectName(u"skinButtonMenu"_s);
    connect(skinMenu, &QMenu::aboutToShow, skinMenu, [this, skinMenu] { skins_.fillMenu(skinMenu); });
    skinButton->setMenu(skinMenu);
    row->addWidget(skinButton);
    row->addWidget(addButton(kSaveCaption, kSaveButton));
    // The height includes the 3-pixel top margin set on the row.
    bar->setFixedHeight(kBottomBarHeight + 3);
    return bar;
}

QLabel *MainWindow::addLabel(Page &page, const QString &text, const QString &controlName)
{
    auto *label = new QLabel(text, page.widget);
    label->setObjectName(controlName + u"Label"_s);
    // Labels are plain text: "<th>" shows as written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void MainWindow::addTextField(Page &page, const QString &label, const QString &name)
{
    // A text field's label takes a full row of its own, and the field takes the next, so row
    // advances twice.
    page.grid->addWidget(addLabel(page, label, name), page.row++, 0, 1, 3);
    auto *field = new QLineEdit(page.widget);
    registerControl(field, name);
    page.grid->addWidget(field, page.row++, 0, 1, 3);
}

void MainWindow::addNumberField(Page &page, const QString &label, const QString &name)
{
    auto *field = new QLineEdit(page.widget);
    field->setFixedWidth(kNumberFieldWidth);
    registerControl(field, name);
    // The arrows stop at kMaxSettingNumber. They are kept in upDowns_ under the field's name for
    // setNumber and showSettingUnused.
    auto *arrows = new UpDown(field, kMaxSettingNumber, page.widget);
    arrows->setObjectName(name + u"Arrows"_s);
    upDowns_.insert(name, arrows);

    auto *box = new QWidget(page.widget);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(field);
    row->addWidget(arrows);
    // The label and the field-with-arrows share one row, so row advances once.
    page.grid->addWidget(addLabel(page, label, name), page.row, 0);
    page.grid->addWidget(box, page.row++, 1);
}

void MainWindow::addCheckBox(Page &page, const QString &caption, const QString &name)
{
    auto *box = new TriStateCheckBox(caption, page.widget);
    registerControl(box, name);
    page.grid->addWidget(box, page.row++, 0, 1, 3);
}

void MainWindow::addDropDown(Page &page, const QString &label, const QString &name)
{
    auto *box = new QComboBox(page.widget);
    box->setEditable(true);
    // Typed text is never added to the list. With no current item, the box starts empty until the
    // controller sets its text.
    box->setInsertPolicy(QComboBox::NoInsert);
    for (const QString &encoding : kOutputEncodings)
        box->addItem(encoding);
    box->setCurrentIndex(-1);
    box->setFixedWidth(kDropDownWidth);
    registerControl(box, name);
    page.grid->addWidget(addLabel(page, label, name), page.row, 0);
    page.grid->addWidget(box, page.row++, 1);
}

void MainWindow::addSetting(Page &page, const SettingRow &setting)
{
    // Text and Caption settings are both plain text fields.
    switch (setting.kind) {
    case SettingKind::Number:
        return addNumberField(page, setting.label, setting.key);
    case SettingKind::Text:
    case SettingKind::Caption:
        return addTextField(page, setting.label, setting.key);
    case SettingKind::Flag:
        return addCheckBox(page, setting.label, setting.key);
    case SettingKind::Output:
        return addDropDown(page, setting.label, setting.key);
    }
}

void MainWindow::addRunOptions(Page &page)
{
    // The converter's options, which the settings file cannot hold: two
    // columns below the page's own settings.
    auto *box = new QWidget(page.widget);
    box->setObjectName(u"runOptions"_s);
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(0, 6, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    const auto addChoice = [&](int row, int column, const QString &label, const QString &name, const auto &choices) {
        auto *combo = new QComboBox(box);
        for (const OptionChoice &choice : choices)
            combo->addItem(choice.text);
        // Each combo is as wide as its longest choice.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        registerControl(combo, name);
        auto *caption = new QLabel(label, box);
        caption->setObjectName(name + u"Label"_s);
        caption->setTextFormat(Qt::PlainText);
        grid->addWidget(caption, row, column);
        grid->addWidget(combo, row, column + 1, Qt::AlignLeft);
    };
    addChoice(0, 0, u"Формат результата:"_s, controls::kOutputFormat, formatChoices());
    addChoice(0, 2, u"Строки таблицы:"_s, controls::kRowsMode, rowsChoices());
    addChoice(1, 2, u"Рамки таблиц:"_s, controls::kBordersMode, bordersChoices());

    auto *number = new QLineEdit(box);
    number->setFixedWidth(kNumberFieldWidth);
    registerControl(number, controls::kTableNumber);
    // The table number's arrows stop at kMaxTableNumber, a limit separate from the settings'.
    auto *arrows = new UpDown(number, kMaxTableNumber, box);
    arrows->setObjectName(controls::kTableNumber + u"Arrows"_s);
    upDowns_.insert(controls::kTableNumber, arrows);
    auto *numberBox = new QWidget(box);
    auto *numberRow = new QHBoxLayout(numberBox);
    numberRow->setContentsMargins(0, 0, 0, 0);
    numberRow->setSpacing(0);
    numberRow->addWidget(number);
    numberRow->addWidget(arrows);
    numberRow->addStretch(1);
    auto *numberLabel = new QLabel(texts::kTableNumberLabel, box);
    numberLabel->setObjectName(controls::kTableNumber + u"Label"_s);
    grid->addWidget(numberLabel, 1, 0);
    grid->addWidget(numberBox, 1, 1);

    const auto addCheck = [&](int column, const QString &caption, const QString &name) {
        auto *check = new QCheckBox(caption, box);
        registerControl(check, name);
        grid->addWidget(check, 2, column, 1, 2);
    };
    addCheck(0, u"Целая HTML-страница"_s, controls::kWholePage);
    addCheck(2, u"Запускать в окне терминала"_s, controls::kInTerminal);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    page.grid->addWidget(box, page.row++, 0, 1, 3);
    // A whole page is HTML's alone.
    auto *format = qobject_cast<QComboBox *>(controls_.value(controls::kOutputFormat));
    QWidget *wholePage = controls_.value(controls::kWholePage);
    // The whole-page box is enabled only while the first format, or none, is selected. This relies
    // on HTML being the first of formatChoices().
    connect(format, &QComboBox::currentIndexChanged, wholePage,
            [wholePage](int index) { wholePage->setEnabled(index <= 0); });
    // activated fires only on a choice by the user, not when the program changes the index, so
    // formatChosen reports the user's picks alone.
    connect(format, &QComboBox::activated, this, [this] { run(&ShellController::formatChosen); });
}

QWidget *MainWindow::buildResultPage()
{
    resultPage_ = new QWidget(pages_);
    resultPage_->setObjectName(u"resultPage"_s);
    auto *column = new QVBoxLayout(resultPage_);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(3);

    auto *statusRow = new QHBoxLayout;
    status_ = new QLabel(u"Здесь будет результат конвертирования. Вставьте таблицу из буфера (Ctrl+Shift+V) "
                         u"или нажмите «Конвертировать»."_s,
                         resultPage_);
    status_->setObjectName(u"outcome"_s);
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusIcon_ = new QLabel(resultPage_);
    statusIcon_->setObjectName(u"outcomeIcon"_s);
    // The icon is hidden until paintOutcome reports a failure.
    statusIcon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(16, 16));
    statusIcon_->setAccessibleName(u"Ошибка"_s);
    statusIcon_->hide();
    statusRow->addWidget(statusIcon_, 0, Qt::AlignTop);
    statusRow->addWidget(status_, 1);
    progress_ = new QProgressBar(resultPage_);
    progress_->setObjectName(u"progress"_s);
    progress_->setRange(0, 100);
    progress_->setFixedWidth(140);
    progress_->hide();
    statusRow->addWidget(progress_);
    cancel_ = new QPushButton(u"Отм&енить"_s, resultPage_);
    cancel_->setAutoDefault(true);
    registerControl(cancel_, kCancelButton);
    cancel_->hide();
    statusRow->addWidget(cancel_);
    column->addLayout(statusRow);

    previewNote_ = new QLabel(resultPage_);
    previewNote_->setObjectName(u"previewNote"_s);
    previewNote_->setTextFormat(Qt::PlainText);
    previewNote_->setWordWrap(true);
    previewNote_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    previewNote_->hide();
    column->addWidget(previewNote_);
    resultViews_ = new QStackedWidget(resultPage_);
    htmlView_ = new QTextBrowser(resultViews_);
    htmlView_->setObjectName(u"resultTable"_s);
    // Clicking a link in a converted table does not navigate away from it.
    htmlView_->setOpenLinks(false);
    // The table keeps the colours its HTML gives its rows, so it is shown
    // on paper white whatever the desktop's theme, as a browser shows it.
    QPalette paper = htmlView_->palette();
    paper.setColor(QPalette::Base, Qt::white);
    paper.setColor(QPalette::Text, Qt::black);
    htmlView_->setPalette(paper);
    textView_ = new QPlainTextEdit(resultViews_);
    textView_->setObjectName(u"resultText"_s);
    textView_->setReadOnly(true);
    textView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    textView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Text dropped on the result is a table to convert, as anywhere else.
    // Tab reaches the result, whose arrows and page keys then scroll it.
    for (QWidget *view : {static_cast<QWidget *>(htmlView_), static_cast<QWidget *>(textView_)}) {
        view->setAcceptDrops(false);
        view->setFocusPolicy(Qt::StrongFocus);
    }
    htmlView_->setTextInteractionFlags(Qt::TextBrowserInteraction);
    textView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The text view is added first, so it is the view shown until showResult picks another. A
    // hidden view is skipped when Tab moves the focus.
    resultViews_->addWidget(textView_);
    resultViews_->addWidget(htmlView_);
    resultViews_->addWidget(buildFailurePage());
    tabChain_.append(textView_);
    tabChain_.append(htmlView_);
    column->addWidget(resultViews_, 1);

    auto *buttons = new QHBoxLayout;
    const auto addButton = [&](const QString &caption, const QString &name) {
        auto *button = new QPushButton(caption, resultPage_);
        button->setAutoDefault(true);
        registerControl(button, name);
        buttons->addWidget(button);
        return button;
    };
    addButton(u"Вставить &таблицу из буфера"_s, kPasteButton);
    // Copy and Open stay disabled until showResult has a result for them.
    addButton(u"Копировать &результат"_s, kCopyButton)->setEnabled(false);
    addButton(u"Открыть &файл"_s, kOpenButton)->setEnabled(false);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return resultPage_;
}

QWidget *MainWindow::buildFailurePage()
{
    failurePage_ = new QWidget(resultViews_);
    failurePage_->setObjectName(u"failurePage"_s);
    auto *column = new QVBoxLayout(failurePage_);
    column->setContentsMargins(8, 8, 8, 4);
    column->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *icon = new QLabel(failurePage_);
    icon->setObjectName(u"failureIcon"_s);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    icon->setAccessibleName(u"Ошибка"_s);
    row->addWidget(icon, 0, Qt::AlignTop);
    failureText_ = new QLabel(failurePage_);
    failureText_->setObjectName(u"failureSummary"_s);
    failureText_->setTextFormat(Qt::PlainText);
    failureText_->setWordWrap(true);
    failureText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A strong focus policy lets Tab reach the summary so that it can be selected from the
    // keyboard.
    failureText_->setFocusPolicy(Qt::StrongFocus);
    QFont large = failureText_->font();
    large.setPixelSize(14);
    large.setBold(true);
    failureText_->setFont(large);
    row->addWidget(failureText_, 1);
    column->addLayout(row);
    detailsToggle_ = new QToolButton(failurePage_);
    detailsToggle_->setObjectName(u"detailsToggle"_s);
    detailsToggle_->setText(u"Подробности"_s);
    detailsToggle_->setCheckable(true);
    detailsToggle_->setAutoRaise(true);
    detailsToggle_->setArrowType(Qt::RightArrow);
    detailsToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The built-in skin frames tool buttons; this one reads as a link.
    detailsToggle_->setStyleSheet(u"QToolButton { border: none; background: transparent; }"_s);
    column->addWidget(detailsToggle_, 0, Qt::AlignLeft);
    detailsView_ = new QPlainTextEdit(failurePage_);
    detailsView_->setObjectName(u"failureDetails"_s);
    detailsView_->setReadOnly(true);
    detailsView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    detailsView_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    detailsView_->hide();
    column->addWidget(detailsView_, 1);
    column->addStretch(0);
    // The details stay hidden until the toggle opens them; showResult closes them again for each
    // new failure.
    connect(detailsToggle_, &QToolButton::toggled, this, [this](bool open) {
        detailsToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        detailsView_->setVisible(open);
    });
    return failurePage_;
}

void MainWindow::scrollResult(bool toEnd)
{
    const QTextCursor::MoveOperation move = toEnd ? QTextCursor::End : QTextCursor::Start;
    QAbstractScrollArea *area = nullptr;
    // On the failure page only the details view scrolls, and only while it is shown; otherwise
    // nothing moves. The horizontal bar always returns to the left edge.
    if (auto *text = qobject_cast<QPlainTextEdit *>(resultViews_->currentWidget())) {
        text->moveCursor(move);
        area = text;
    } else if (auto *html = qobject_cast<QTextBrowser *>(resultViews_->currentWidget())) {
        html->moveCursor(move);
        area = html;
    } else if (detailsView_->isVisible()) {
        detailsView_->moveCursor(move);
        area = detailsView_;
    }
    if (area) {
        QScrollBar *bar = area->verticalScrollBar();
        bar->setValue(toEnd ? bar->maximum() : bar->minimum());
        area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->minimum());
    }
}

void MainWindow::paintOutcome()
{
    // The colour is recomputed from the current palette on every call, so it follows skin changes.
    // The failure summary always uses the error colour, while the status line uses it only after a
    // failure.
    const bool failed = outcomeKind_ == OutcomeKind::Failure;
    statusIcon_->setVisible(failed);
    // A style sheet of the label's own: a skin's sheet would override a
    // palette colour.
    const QString colour = errorColour(palette()).name();
    status_->setStyleSheet(failed ? u"QLabel { color: %1; font-weight: bold; }"_s.arg(colour) : QString());
    failureText_->setStyleSheet(u"QLabel { color: %1; }"_s.arg(colour));
}

void MainWindow::buildPages()
{
    const auto &captions = settingsPageCaptions();
    // Pages count from 1, to match SettingRow::page. The number also picks the page's Alt letter,
    // and the last settings page receives the run options.
    for (int number = 1; number <= int(captions.size()); ++number) {
        auto *widget = new QWidget(pages_);
        widget->setObjectName(u"page%1"_s.arg(number));
        auto *grid = new QGridLayout(widget);
        grid->setContentsMargins(8, 6, 8, 6);
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(3);
        grid->setColumnStretch(2, 1);
        pages_->addTab(widget, pageCaptionWithMnemonic(captions[size_t(number - 1)], number));
        Page page{widget, grid};
        for (const SettingRow &setting : conversionSettings())
            if (setting.page == number)
                addSetting(page, setting);
        if (number == int(captions.size()))
            addRunOptions(page);
        // The stretch goes on the row after the last control, so the controls stay packed at the
        // top.
        page.grid->setRowStretch(page.row, 1);
    }

    auto *aboutPage = new QWidget(pages_);
    aboutPage->setObjectName(u"aboutPage"_s);
    auto *aboutLayout = new QVBoxLayout(aboutPage);
    aboutLayout->setContentsMargins(0, 0, 0, 0);
    about_ = new AboutView(aboutPage);
    about_->setObjectName(u"aboutView"_s);
    aboutLayout->addWidget(about_);
    pages_->addTab(aboutPage, u"&?"_s);
    // The tab is a question mark; this is what it is called.
    pages_->setTabToolTip(pages_->indexOf(aboutPage), u"О программе"_s);
    aboutPage->setAccessibleName(u"О программе"_s);
    // The window opens on the first settings page.
    pages_->setCurrentIndex(0);
}

void MainWindow::applyHints()
{
    // A copy, so that the settings' hints can be appended. An empty hint, or a name with no
    // control, is skipped. The raw text is kept in the "hint" property, from which
    // showSettingUnused rebuilds tool tips.
    QList<std::pair<QString, QString>> hints = windowHints();
    for (const SettingRow &setting : conversionSettings())
        hints.append({setting.key, setting.hint});
    for (const auto &[name, hint] : std::as_const(hints)) {
        QWidget *control = controls_.value(name);
        if (!control || hint.isEmpty())
            continue;
        control->setProperty("hint", hint);
        control->setToolTip(hintToRichText(hint));
        hint_->attach(control);
    }
}

void MainWindow::centreOnScreen()
{
    if (const QScreen *display = screen()) {
        const QRect area = display->availableGeometry();
        // A 1000×600 window on an area centred at (960, 520) moves to (460, 220).
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

} // namespace boxliftpad
