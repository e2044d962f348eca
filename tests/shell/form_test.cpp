// The window's logic: start, defaults, the configuration file, loading and
// saving the settings file, drops, close and the about view.

#include "support.h"

#include <QDir>

namespace boxliftpad::testing {
namespace {

// A settings file written from the restored defaults, byte for byte; the
// caption is in code page 866.
const QByteArray kDefaultsFile =
    "UpTH=1\r\n"
    "LeftTH=0\r\n"
    "AttributesTH={}\r\n"
    "FirstTagsInTH={}\r\n"
    "LastTagsInTH={}\r\n"
    "AttributesTable={align=\"center\" border=\"1\"}\r\n"
    "AttributesTR=2 {bgcolor=\"#ccffff\"} {bgcolor=\"#ccffcc\"}\r\n"
    "AttributesTD={align=\"center\"}\r\n"
    "FirstTagsInTD={}\r\n"
    "LastTagsInTD={}\r\n"
    "UseCaption=Y\r\n"
    "FirstCaptionNum=1\r\n"
    "TextCaption={\x92\xA0\xA1\xAB. }\r\n"
    "AttributesCaption={align=\"bottom\"}\r\n"
    "FirstTagsInCaption={<i>}\r\n"
    "LastTagsInCaption={</i>}\r\n"
    "DelSpaceInCells=Y\r\n"
    "UseNbspInSpaceCells=Y\r\n"
    "UseLRaquo=Y\r\n"
    "Recode=1\r\n";

const char *const kTextControls[] = {"sEdit11", "sEdit12", "sEdit13", "sEdit1", "sEdit8", "sEdit14",
                                     "sEdit15", "sEdit16", "sEdit6",  "sEdit4", "sEdit3", "sEdit5",
                                     "sComboBox1"};
const char *const kNumberControls[] = {"sEdit9", "sEdit10", "sEdit7"};
const char *const kCheckBoxes[] = {"sCheckBox2", "sCheckBox3", "sCheckBox4", "sCheckBox1"};

using Form = ShellFixture;

// On a first start with no configuration file and no settings file, the window gets its defaults
// but every conversion control stays blank. Save then refuses with one message and writes nothing.
TEST_F(Form, FirstStartWithoutAnyFileLeavesTheControlsUninitialised)
{
    // The about view needs three rounds of events before it has loaded.
    window.onProcessEvents = [this] {
        if (window.eventRounds == 3)
            about.finishLoading();
    };
    // The fixture's folder holds no configuration file and no settings file.
    form.FormCreate();

    EXPECT_TRUE(window.acceptDrops);
    // The executable's folder becomes AppDir. The skin folder falls back to it when there is no
    // Skins folder beside it.
    EXPECT_EQ(form.AppDir, dir);
    EXPECT_EQ(window.skinDir, dir);
    EXPECT_EQ(about.navigations, QStringList{QStringLiteral("qrc:/INDEX")});
    EXPECT_EQ(window.eventRounds, 3);
    EXPECT_EQ(text("sFilenameEdit1"), QString());
    EXPECT_EQ(text("sFilenameEdit2"), QString());
    // The settings field shows the default settings name even though that file is missing. The
    // missing file is marked by the field's colour.
    EXPECT_EQ(text("sFilenameEdit3"), iniPath());
    EXPECT_EQ(form.FileNameIni, iniPath());
    // MissingFile is the colour the form gives a settings field whose file does not exist.
    EXPECT_EQ(window.color, FieldColor::MissingFile);
    // With no configuration file, the width is the default 600.
    EXPECT_EQ(window.windowWidth, 600);
    EXPECT_EQ(window.skin, QStringLiteral("iOS4 (внутренний)"));
    // Uninitialised means empty text for these controls.
    for (const char *c : kTextControls)
        EXPECT_EQ(text(c), QString()) << c;
    // The number fields read "0" rather than empty.
    for (const char *c : kNumberControls)
        EXPECT_EQ(text(c), QStringLiteral("0")) << c;
    // Check boxes are Unset, a third state distinct from Unchecked, so the save check can tell
    // them apart from a deliberate "no".
    for (const char *c : kCheckBoxes)
        EXPECT_EQ(check(c), CheckState::Unset) << c;
    EXPECT_TRUE(window.messages.empty());
    // Start only reads; it creates neither the configuration file nor the settings file.
    EXPECT_TRUE(QDir(dir).entryList(QDir::Files).isEmpty()) << "start writes no file";

    // Such a window can't save until its controls are filled.
    form.sButton2Click();
    // Only the refusal message appears; the missing-file message seen on a normal first save never
    // comes.
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].first, QStringLiteral("В настройках остались неинициализированные поля!"));
    EXPECT_EQ(window.messages[0].second, QStringLiteral("Boxliftpad"));
    // The refusal comes before any write, so the settings file is still not created.
    EXPECT_FALSE(QFile::exists(iniPath()));
}

TEST_F(Form, SkinsDirectoryBesideTheExecutableIsUsedWhenPresent)
{
    // A Skins folder beside the executable takes the place of the executable's own folder.
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("Skins")));
    form.FormCreate();
    // dir already ends with a separator, because AppDir equals dir and the expected folder is a
    // plain concatenation.
    EXPECT_EQ(window.skinDir, dir + QStringLiteral("Skins"));
}

// Restoring defaults fills only the controls. The file is written only by the save button, which
// produces the twenty lines of kDefaultsFile.
TEST_F(Form, RestoredDefaultsAreSavedAsTheTwentyLinesOnlyByTheSaveButton)
{
    form.FormCreate();
    // sButton3Click restores the defaults into the controls and touches no file.
    form.sButton3Click();
    EXPECT_EQ(text("sEdit6"), QStringLiteral("{Табл. }"));
    EXPECT_EQ(text("sComboBox1"), QStringLiteral("WIN"));
    EXPECT_EQ(text("sEdit9"), QStringLiteral("1"));
    EXPECT_EQ(check("sCheckBox4"), CheckState::Checked);
    // The colour still reflects the file on disk, not the controls.
    EXPECT_EQ(window.color, FieldColor::MissingFile) << "restoring leaves the field's colour";

    // Closing writes only the window's configuration file.
    form.FormClose();
    EXPECT_FALSE(QFile::exists(iniPath())) << "closing does not save the conversion settings";

    // The first save into a missing file warns once, then creates the file.
    form.sButton2Click();
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].first, QStringLiteral("Не найден файл настроек утилиты! Будет создан новый."));
    EXPECT_EQ(window.messages[0].second, QStringLiteral("Boxliftpad"));
    EXPECT_EQ(readBytes(iniPath()), kDefaultsFile);
    // Once the file exists, the field's colour returns to Normal.
    EXPECT_EQ(window.color, FieldColor::Normal);

    // Saving again into the existing file changes nothing and asks nothing.
    form.sButton2Click();
    // The message count stays at one, so a save into an existing file asks nothing.
    EXPECT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(readBytes(iniPath()), kDefaultsFile);
}

// Loading reads the keys in the file and gives every missing key its default. Saving rewrites the
// file in place: unknown lines and comments stay, changed values are replaced, and missing keys
// are appended in the default order.
TEST_F(Form, LoadFillsMissingKeysAndSaveKeepsCommentsAndOrder)
{
    // LF-only line ends, a comment, an empty line, keys out of order, most
    // keys missing; the caption "{Пример Ш}" in code page 866, its last byte
    // one that Windows-1251 leaves undefined.
    writeBytes(iniPath(), "; mine\nRecode=2\n\nUpTH=3\nTextCaption={\x8F\xE0\xA8\xAC\xA5\xE0 \x98}\n; end");
    // The form keeps this name as its current settings file, as a start would.
    form.FileNameIni = iniPath();
    form.LoadConfigDefaultIni(iniPath());

    // The value of UpTH lands in sEdit9.
    EXPECT_EQ(text("sEdit9"), QStringLiteral("3"));
    EXPECT_EQ(text("sEdit6"), QStringLiteral("{Пример Ш}"));
    // Recode 2 selects KOI; the defaults pair Recode 1 with WIN.
    EXPECT_EQ(text("sComboBox1"), QStringLiteral("KOI"));
    // Every control below got its value from the defaults, because the file lacks that key.
    EXPECT_EQ(text("sEdit10"), QStringLiteral("0"));
    EXPECT_EQ(text("sEdit7"), QStringLiteral("1"));
    EXPECT_EQ(text("sEdit8"), QStringLiteral("2 {bgcolor=\"#ccffff\"} {bgcolor=\"#ccffcc\"}"));
    EXPECT_EQ(text("sEdit3"), QStringLiteral("{<i>}"));
    EXPECT_EQ(check("sCheckBox1"), CheckState::Checked);
    EXPECT_EQ(window.color, FieldColor::Normal);
    // Merely loading rewrites the file with CR LF and adds no key.
    const QByteArray loaded = "; mine\r\nRecode=2\r\n\r\nUpTH=3\r\nTextCaption={\x8F\xE0\xA8\xAC\xA5\xE0 \x98}\r\n; end\r\n";
    EXPECT_EQ(readBytes(iniPath()), loaded);

    // "-5" is written as it stands; "win" names no code page exactly, so the
    // file keeps its Recode line as it was.
    setText("sEdit9", QStringLiteral("-5"));
    // Code page names must match exactly, so lowercase "win" maps to no Recode value.
    setText("sComboBox1", QStringLiteral("win"));
    // An unchecked UseCaption box is saved as N.
    window.setChecked(QStringLiteral("sCheckBox2"), false);
    form.sButton2Click();
    EXPECT_TRUE(window.messages.empty());
    // Existing lines keep their place with the new UpTH. The keys that were missing follow in the
    // default order, without TextCaption, which the file already had, and without Recode, which is
    // kept unchanged.
    EXPECT_EQ(readBytes(iniPath()),
              "; mine\r\nRecode=2\r\n\r\nUpTH=-5\r\nTextCaption={\x8F\xE0\xA8\xAC\xA5\xE0 \x98}\r\n; end\r\n"
              "LeftTH=0\r\n"
              "AttributesTH={}\r\n"
              "FirstTagsInTH={}\r\n"
              "LastTagsInTH={}\r\n"
              "AttributesTable={align=\"center\" border=\"1\"}\r\n"
              "AttributesTR=2 {bgcolor=\"#ccffff\"} {bgcolor=\"#ccffcc\"}\r\n"
              "AttributesTD={align=\"center\"}\r\n"
              "FirstTagsInTD={}\r\n"
              "LastTagsInTD={}\r\n"
              "UseCaption=N\r\n"
              "FirstCaptionNum=1\r\n"
              "AttributesCaption={align=\"bottom\"}\r\n"
              "FirstTagsInCaption={<i>}\r\n"
              "LastTagsInCaption={</i>}\r\n"
              "DelSpaceInCells=Y\r\n"
              "UseNbspInSpaceCells=Y\r\n"
              "UseLRaquo=Y\r\n");
}

// A code page text with a trailing space matches no name, so a newly created file simply leaves
// out the Recode line.
TEST_F(Form, NewFileFromATextThatNamesNoCodePageHasNoRecodeLine)
{
    form.sButton3Click();
    setText("sComboBox1", QStringLiteral("WIN "));
    form.SaveConfigDefaultIni(iniPath());
    QByteArray expected = kDefaultsFile;
    // Recode is the last line of kDefaultsFile, so chopping its length leaves exactly the other
    // nineteen lines.
    expected.chop(QByteArray("Recode=1\r\n").size());
    EXPECT_EQ(readBytes(iniPath()), expected);
}

// Each case holds one line and the control it must set. A check box is checked only when the
// trimmed value is exactly Y. Recode accepts 0 to 2 and leaves the combo box alone otherwise.
// Numbers accept hex forms. Key names are matched without regard to case. Text values are trimmed.
TEST_F(Form, EachValueGoesIntoItsControlAsItsKindSays)
{
    const struct {
        const char *line;
        const char *control;
        const char *expectedText; // for fields
        CheckState expectedCheck; // for check boxes
    } cases[] = {
        {"UseCaption=Y", "sCheckBox2", nullptr, CheckState::Checked},
        {"UseCaption=  Y  ", "sCheckBox2", nullptr, CheckState::Checked},
        {"UseCaption=y", "sCheckBox2", nullptr, CheckState::Unchecked},
        {"UseCaption=Yes", "sCheckBox2", nullptr, CheckState::Unchecked},
        {"Recode=0", "sComboBox1", "ALT", {}},
        {"Recode=$2", "sComboBox1", "KOI", {}},
        {"Recode=3", "sComboBox1", "prev", {}},
        {"Recode=-1", "sComboBox1", "prev", {}},
        {"UpTH=0x10", "sEdit9", "16", {}},
        {"upth= 7 ", "sEdit9", "7", {}},
        {"LeftTH=-5", "sEdit10", "-5", {}},
        {"AttributesTable= {a=\"1\"} ", "sEdit1", "{a=\"1\"}", {}},
        {"AttributesTable=", "sEdit1", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // A preset "prev" shows whether the load left the control untouched, as it does for Recode
        // 3 and -1.
        setText(c.control, QStringLiteral("prev"));
        // Every other key is missing from the file, so those controls get defaults; only the
        // tested control is checked.
        writeBytes(iniPath(), QByteArray(c.line) + "\r\n");
        form.LoadConfigDefaultIni(iniPath());
        if (c.expectedText)
            EXPECT_EQ(text(c.control), QString::fromLatin1(c.expectedText));
        else
            EXPECT_EQ(check(c.control), c.expectedCheck);
    }
}

// Keys are applied in the default order, not the file's order, and the first value that is not a
// number throws ShellError. Controls already applied keep their new values. AttributesTH never
// changes even when it comes first in the file, while UpTH is applied before a bad Recode that
// precedes it in the file.
TEST_F(Form, ValueThatIsNoNumberStopsTheLoadAndTheFileLosesItsHeader)
{
    const struct {
        QByteArray file;
        QString error;
        const char *changed; // the one control set before the stop, if any
    } cases[] = {
        {"AttributesTH={new}\r\nUpTH=\r\n", QStringLiteral("'' is not a valid integer value"), nullptr},
        {"UpTH=7\r\nLeftTH=abc\r\nAttributesTH={new}\r\n", QStringLiteral("'abc' is not a valid integer value"),
         "sEdit9"},
        {"Recode=one\r\nUpTH=7\r\n", QStringLiteral("'one' is not a valid integer value"), "sEdit9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        // Each round starts from the defaults with sEdit9 at 42 and the colour at MissingFile, so
        // both a landed UpTH and any colour change show up.
        form.sButton3Click();
        setText("sEdit9", QStringLiteral("42"));
        window.color = FieldColor::MissingFile;
        const auto textsBefore = window.texts;
        const auto checksBefore = window.checks;
        writeBytes(iniPath(), c.file);

        try {
            form.LoadConfigDefaultIni(iniPath());
            ADD_FAILURE() << "no error";
        } catch (const ShellError &e) {
            EXPECT_EQ(e.message(), c.error);
        }
        // The error comes before the rewrite that a completed load performs, so the file keeps its
        // original bytes.
        EXPECT_EQ(readBytes(iniPath()), c.file);
        EXPECT_EQ(window.color, FieldColor::MissingFile);
        EXPECT_EQ(window.checks, checksBefore);
        auto expected = textsBefore;
        // Only the case that reaches UpTH before failing has sEdit9 set to 7.
        if (c.changed)
            expected[QString::fromLatin1(c.changed)] = QStringLiteral("7");
        EXPECT_EQ(window.texts, expected);
    }
}

// Each case blanks one control after restoring the defaults. Whitespace-only text counts as blank,
// and so does an Unset check box.
TEST_F(Form, SaveRefusesWhileAnyControlIsUninitialised)
{
    const struct {
        const char *control;
        const char *blankText; // nullptr: an unset check box
    } cases[] = {
        {"sEdit9", " "}, {"sEdit16", "\t\r\n"}, {"sEdit6", ""},
        {"sComboBox1", "  "}, {"sCheckBox2", nullptr}, {"sCheckBox1", nullptr},
    };
    // A file that already exists, so the only message possible is the refusal, and its bytes prove
    // nothing was written.
    writeBytes(iniPath(), "; untouched\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.control);
        form.sButton3Click();
        if (c.blankText)
            setText(c.control, QString::fromLatin1(c.blankText));
        else
            window.checks[QString::fromLatin1(c.control)] = CheckState::Unset;
        // Messages from earlier rounds are cleared so the count covers this save only.
        window.messages.clear();
        form.SaveConfigDefaultIni(iniPath());
        ASSERT_EQ(window.messages.size(), 1u);
        EXPECT_EQ(window.messages[0].first, QStringLiteral("В настройках остались неинициализированные поля!"));
        EXPECT_EQ(readBytes(iniPath()), "; untouched\n");
    }
}

// The configuration file sets the source name, the settings name and the width; the skin keeps its
// default without a [VIEW] section. A width in decimal that gives 300 ends as 600. Widths in hex
// with 0x or $ are taken as written. Any width that is missing or not a number gives 600.
TEST_F(Form, ConfigurationFileRestoresNamesWidthAndSkin)
{
    const struct {
        const char *width;
        int expected;
    } widths[] = {{"300", 600}, {"0x3E8", 1000}, {"$400", 1024}, {"wide", 600}, {nullptr, 600}};
    for (const auto &w : widths) {
        SCOPED_TRACE(w.width ? w.width : "(missing)");
        // The folder name is stored as non-UTF-8 bytes and must come back as the text checked
        // below.
        QByteArray cfg = "[FOLDERS]\r\nFileNameTable=/\xE4\xEE\xEA/report.txt\r\nFileNameIni=" +
                         iniPath().toUtf8() + "\r\n";
        if (w.width)
            cfg += "[DIMENSIONS]\r\nWidth=" + QByteArray(w.width) + "\r\n";
        writeBytes(cfgPath(), cfg);
        // Reset each round, so a width of 600 can only come from the load itself.
        window.windowWidth = 640;
        // AppDir is set by hand because FormCreate, which normally sets it, is not called here.
        form.AppDir = dir;
        form.LoadConfig();
        EXPECT_EQ(window.windowWidth, w.expected);
        EXPECT_EQ(text("sFilenameEdit1"), QStringLiteral("/док/report.txt"));
        EXPECT_EQ(window.skin, QStringLiteral("iOS4 (внутренний)"));
    }
}

// Closing writes [FOLDERS], [DIMENSIONS] and [VIEW] in that order. FileNameHtml is written even
// when empty. The names are written in the same byte form that loading reads back.
TEST_F(Form, CloseWritesTheConfigurationFileInItsOrder)
{
    form.FormCreate();
    window.setText(QStringLiteral("sFilenameEdit1"), QStringLiteral("/док/a.txt"));
    window.windowWidth = 812;
    window.skin = QStringLiteral("Снег");
    form.FormClose();
    EXPECT_EQ(readBytes(cfgPath()), "[FOLDERS]\r\n"
                                    "FileNameTable=/\xE4\xEE\xEA/a.txt\r\n"
                                    "FileNameHtml=\r\n"
                                    "FileNameIni=" + iniPath().toUtf8() + "\r\n"
                                    "[DIMENSIONS]\r\n"
                                    "Width=812\r\n"
                                    "[VIEW]\r\n"
                                    "SkinName=\xD1\xED\xE5\xE3\r\n");

    // The next start brings it all back.
    FakeWindow next;
    FakeAboutView nextAbout;
    TForm1 nextForm(next, nextAbout, launcher);
    next.form = &nextForm;
    next.exePath = window.exePath;
    // Loading finishes on the first event round, so the start does not wait.
    next.onProcessEvents = [&] { nextAbout.finishLoading(); };
    nextForm.FormCreate();
    EXPECT_EQ(next.texts.value(QStringLiteral("sFilenameEdit1")), QStringLiteral("/док/a.txt"));
    EXPECT_EQ(next.windowWidth, 812);
    EXPECT_EQ(next.skin, QStringLiteral("Снег"));
}

// A FileNameIni in the configuration file takes the place of the default settings name and is
// loaded at start.
TEST_F(Form, StartLoadsTheSettingsFileTheConfigurationNames)
{
    const QString other = path(QStringLiteral("other.ini"));
    writeBytes(other, "UpTH=5\r\n");
    writeBytes(cfgPath(), "[FOLDERS]\r\nFileNameIni=" + other.toUtf8() + "\r\n");
    form.FormCreate();
    EXPECT_EQ(form.FileNameIni, other);
    EXPECT_EQ(text("sEdit9"), QStringLiteral("5"));
    // UseCaption is missing from the file, so its box gets the default, checked.
    EXPECT_EQ(check("sCheckBox2"), CheckState::Checked);
    EXPECT_EQ(window.color, FieldColor::Normal);
    // The file already used CR LF and the load adds no keys, so the rewrite leaves its bytes as
    // they were.
    EXPECT_EQ(readBytes(other), "UpTH=5\r\n");
}

TEST_F(Form, RefusedFileNameStopsReadingTheConfiguration)
{
    // With "|" refused in file names, the name given for the HTML file throws ShellError.
    window.refusedInFileNames = QStringLiteral("|");
    window.windowWidth = 640;
    writeBytes(cfgPath(), "[FOLDERS]\r\nFileNameTable=/a.txt\r\nFileNameHtml=/a|b.html\r\n"
                          "[DIMENSIONS]\r\nWidth=800\r\n");
    try {
        form.FormCreate();
        FAIL() << "no error";
    } catch (const ShellError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid file name"));
    }
    // The source name read just before the bad line stays in place.
    EXPECT_EQ(text("sFilenameEdit1"), QStringLiteral("/a.txt"));
    // The settings field is still empty, unlike on a normal start, so the default settings name is
    // filled in only after the configuration has been read.
    EXPECT_EQ(text("sFilenameEdit3"), QString());
    // The [DIMENSIONS] section after the error is never read.
    EXPECT_EQ(window.windowWidth, 640);
}

TEST_F(Form, SettingsFieldLoadsAnExistingFileAndMarksAMissingOne)
{
    form.sButton3Click();
    // Typing a name into the settings field makes it the current settings file at once, even when
    // the file does not exist.
    window.setText(QStringLiteral("sFilenameEdit3"), path(QStringLiteral("nothing.ini")));
    EXPECT_EQ(form.FileNameIni, path(QStringLiteral("nothing.ini")));
    EXPECT_EQ(window.color, FieldColor::MissingFile);
    // A missing file leaves the restored controls as they were.
    EXPECT_EQ(text("sEdit9"), QStringLiteral("1"));

    writeBytes(iniPath(), "UpTH=9\r\n");
    // A name that exists is loaded at once, and the colour returns to Normal.
    window.setText(QStringLiteral("sFilenameEdit3"), iniPath());
    EXPECT_EQ(form.FileNameIni, iniPath());
    EXPECT_EQ(window.color, FieldColor::Normal);
    EXPECT_EQ(text("sEdit9"), QStringLiteral("9"));
}

TEST_F(Form, DropPutsOnlyTheFirstFileIntoTheSourceField)
{
    setText("sFilenameEdit2", QStringLiteral("/keep.html"));
    // Of the three dropped files, only the first fills the source field; the destination field is
    // left untouched.
    form.WMDropFiles({QStringLiteral("/d/one.txt"), QStringLiteral("/d/two.txt"), QStringLiteral("/d/three.txt")});
    EXPECT_EQ(text("sFilenameEdit1"), QStringLiteral("/d/one.txt"));
    EXPECT_EQ(text("sFilenameEdit2"), QStringLiteral("/keep.html"));
}

// The about view is navigated once at start. Showing the page only activates it, unless its state
// has fallen below loaded, in which case it is navigated again first. A finished navigation
// removes the view's border when it has a body.
TEST_F(Form, AboutViewIsActivatedReloadedAndLosesItsBorder)
{
    form.FormCreate();
    // FormShow starts no second navigation.
    form.FormShow();
    ASSERT_EQ(about.navigations.size(), 1);

    // Page 1 is not the about page, so nothing is activated.
    window.activePage = 1;
    form.sPageControl1Change();
    EXPECT_EQ(about.activations, 0);

    // Shown for the first time, the page is already there.
    window.activePage = 4;
    form.sPageControl1Change();
    EXPECT_EQ(about.navigations.size(), 1);
    EXPECT_EQ(about.activations, 1);

    // A view that has fallen back below loaded is loaded again first.
    about.state = 1;
    form.sPageControl1Change();
    EXPECT_EQ(about.navigations.size(), 2);
    EXPECT_GE(about.state, 2);
    EXPECT_EQ(about.activations, 2);

    // A finished navigation sets the border style to "none"; SetBrowserBorder(true) then clears it
    // back to empty.
    form.sWebBrowser1NavigateComplete2();
    form.SetBrowserBorder(true);
    EXPECT_EQ(about.borderStyles, (QStringList{QStringLiteral("none"), QString()}));
    about.htmlBody = false;
    form.sWebBrowser1NavigateComplete2();
    EXPECT_EQ(about.borderStyles.size(), 2) << "a view without a body is left alone";

    // Destroying the window releases the view and stops accepting drops.
    form.FormDestroy();
    EXPECT_TRUE(about.released);
    EXPECT_FALSE(window.acceptDrops);
}

} // namespace
} // namespace boxliftpad::testing
