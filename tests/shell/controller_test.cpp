// The window's logic: start, defaults, the configuration file, loading and
// saving the settings file, drops, close and the about view.

#include "support.h"

#include "converter_reading.h"
#include "mnemonics.h"
#include "settings_document.h"

#include <QDir>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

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

// The one message saving shows while any conversion control is blank or unset; both tests that
// leave a control uninitialised compare against it word for word.
const QString kUninitialised = QStringLiteral("В настройках остались неинициализированные поля!");

// Lists plain files and folders but not "." and "..", so a temporary file or folder that a save or
// start leaves behind shows up when the list is compared.
QStringList filesIn(const QString &dir) { return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }

using Controller = ShellFixture;

// The file events of one folder, from its creation to events().
class DirectoryWatch {
public:
    // The watch begins here, so events() reports only what happens in the folder after
    // construction. Failures are EXPECTs rather than ASSERTs: a descriptor that failed to open
    // stays negative, reads on it fail, and events() then returns nothing.
    explicit DirectoryWatch(const QString &folder)
    {
        // Non-blocking, so the read loop in events() stops on an empty queue instead of waiting
        // for the next event; IN_CLOEXEC keeps the descriptor out of any process the code under
        // test starts.
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(fd_, 0);
        // inotify watches only the folder's direct entries, not its subfolders, which is enough
        // for the flat test folders used here.
        EXPECT_GE(inotify_add_watch(fd_, QFile::encodeName(folder).constData(),
                                    IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_OPEN
                                        | IN_CLOSE_NOWRITE),
                  0);
    }
    // Closes the inotify descriptor, which also drops its watch.
    ~DirectoryWatch() { ::close(fd_); }
    // Copying is deleted so two objects can never close the same descriptor.
    DirectoryWatch(const DirectoryWatch &) = delete;
    DirectoryWatch &operator=(const DirectoryWatch &) = delete;

    // Each event's mask and file name, in order. Closes are watched too: the
    // system merges an event into an identical one just before it, and a
    // close between two opens keeps them apart.
    std::vector<std::pair<uint32_t, std::string>> events()
    {
        // Reading drains the queue, so a second call returns only events that came after the
        // first; opensOf relies on this too.
        std::vector<std::pair<uint32_t, std::string>> events;
        // Aligned for inotify_event so the reinterpret_cast below reads its fields at a proper
        // address; 16384 bytes holds many events per read.
        alignas(inotify_event) char buffer[16384];
        // Each successful read returns whole events only; the loop ends when read returns 0 or -1,
        // which on this non-blocking descriptor means the queue is empty.
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char *p = buffer; p < buffer + n;) {
                // The name follows the fixed header and is NUL-padded to event->len bytes; len is
                // 0 for events on the watched folder itself, which get an empty name.
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                events.emplace_back(event->mask, event->len ? event->name : "");
                // The step is header plus padded name: for "default.ini" (11 characters plus NUL),
                // the kernel pads len to 16, so p advances 16 + 16 = 32 bytes.
                p += sizeof(inotify_event) + event->len;
            }
        }
        return events;
    }

    // Counts the IN_OPEN events for one name since the last drain; since it drains the queue, two
    // calls count separate stretches of activity.
    int opensOf(const std::string &name)
    {
        int opens = 0;
        for (const auto &[mask, file] : events())
            opens += (mask & IN_OPEN) && file == name;
        return opens;
    }

private:
    int fd_ = -1;
};

// A first start with no configuration file, in a folder the fixture treats as portable, must
// create exactly one file, default.ini, holding the built-in defaults, and load it into the
// controls.
TEST_F(Controller, FirstStartOfAPortableCopyMakesItsDefaultSettingsFile)
{
    // The about view needs three rounds of events before it has loaded.
    window.onProcessEvents = [this] {
        // Loading finishes only on the third round, so eventRounds ending at 3 shows that start
        // keeps processing events until the about view has loaded, and no longer.
        if (window.eventRounds == 3)
            about.finishLoading();
    };
    // Nothing here calls restoreDefaults or loadSettings; every value checked below comes from
    // start alone.
    controller.start();

    EXPECT_TRUE(window.acceptDrops);
    EXPECT_EQ(controller.appDir(), dir);
    EXPECT_EQ(window.skinDir, dir);
    EXPECT_EQ(about.navigations, QStringList{QStringLiteral("qrc:/INDEX")});
    EXPECT_EQ(window.eventRounds, 3);
    // No configuration file means no remembered names, so both file fields start empty.
    EXPECT_EQ(text(controls::kSourceFile), QString());
    EXPECT_EQ(text(controls::kDestinationFile), QString());
    EXPECT_EQ(text(controls::kSettingsFile), iniPath());
    EXPECT_EQ(controller.settingsFile, iniPath());
    EXPECT_EQ(window.windowWidth, 600);
    EXPECT_EQ(window.skin, QStringLiteral("iOS4 (внутренний)"));
    EXPECT_TRUE(window.messages.empty());
    // Start writes no configuration file; that is written only when the window closes (see
    // CloseWritesTheConfigurationFileInItsOrder).
    EXPECT_EQ(filesIn(dir), QStringList{QStringLiteral("default.ini")});
    EXPECT_EQ(readBytes(iniPath()), kDefaultsFile);
    EXPECT_TRUE(filesIn(userConfig.path()).isEmpty()) << "a portable copy keeps to its folder";
    EXPECT_EQ(window.color, FieldColor::Normal);
    // The caption is stored in the file in its own single-byte code page, and the control shows it
    // decoded back to text.
    EXPECT_EQ(text(QStringLiteral("TextCaption")), QStringLiteral("{Табл. }"));
    EXPECT_EQ(check(QStringLiteral("UseLRaquo")), CheckState::Checked);
}

// When default.ini cannot be created, start stays silent, marks the settings field as missing and
// leaves every conversion control in its blank state.
TEST_F(Controller, StartWithoutASettingsFileLeavesTheControlsUninitialised)
{
    // A default.ini that cannot be made, as in a read-only folder: here a
    // folder stands in its place.
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("default.ini")));
    controller.start();
    // MissingFile is the colour the settings field takes when its file cannot be loaded.
    EXPECT_EQ(window.color, FieldColor::MissingFile);
    // The blank state depends on the kind of setting: flags are Unset, neither checked nor
    // unchecked; number fields show "0"; every other field is empty.
    for (const SettingRow &setting : conversionSettings()) {
        SCOPED_TRACE(setting.key.toStdString());
        if (setting.kind == SettingKind::Flag)
            EXPECT_EQ(check(setting.key), CheckState::Unset);
        else
            EXPECT_EQ(text(setting.key), setting.kind == SettingKind::Number ? QStringLiteral("0") : QString());
    }
    // Failing to create the defaults file produces no message box at start.
    EXPECT_TRUE(window.messages.empty());

    // Such a window can't save until its controls are filled.
    window.setText(controls::kSettingsFile, path(QStringLiteral("new.ini")));
    // saveSettings takes the file name from the settings field; blank controls stop it before any
    // file is made, so new.ini must not exist afterwards.
    controller.saveSettings();
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].first, kUninitialised);
    // The second element of a message is its box title.
    EXPECT_EQ(window.messages[0].second, QStringLiteral("Конвертор таблиц"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("new.ini"))));
}

TEST_F(Controller, SkinsDirectoryBesideTheExecutableIsUsedWhenPresent)
{
    // A Skins folder beside the program takes priority over the program's own folder as the skin
    // folder.
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("Skins")));
    controller.start();
    // dir is joined without a separator, so the fixture's dir already ends with one.
    EXPECT_EQ(window.skinDir, dir + QStringLiteral("Skins"));
}

// Restoring the defaults only fills the controls. Closing does not write the settings file. The
// first explicit save into a new file warns that the file is being created, then writes the same
// twenty lines the built-in defaults produce.
TEST_F(Controller, RestoredDefaultsAreSavedAsTheTwentyLinesOnlyByTheSaveButton)
{
    controller.start();
    const QString settings = path(QStringLiteral("new.ini"));
    window.setText(controls::kSettingsFile, settings);
    // Called with no answers queued, unlike in the Unsaved fixture below, where restoring first
    // asks a question.
    controller.restoreDefaults();
    EXPECT_EQ(text(QStringLiteral("TextCaption")), QStringLiteral("{Табл. }"));
    // The control shows a name for the encoding number; the file stores Recode=1 for "WIN". Other
    // tests show 0 as "ALT", 2 as "KOI" and 3 as "UTF-8".
    EXPECT_EQ(text(QStringLiteral("Recode")), QStringLiteral("WIN"));
    EXPECT_EQ(text(QStringLiteral("UpTH")), QStringLiteral("1"));
    EXPECT_EQ(check(QStringLiteral("UseNbspInSpaceCells")), CheckState::Checked);
    // The settings field still names a file that does not exist, so it stays MissingFile until the
    // save creates the file.
    EXPECT_EQ(window.color, FieldColor::MissingFile) << "restoring leaves the field's colour";

    // The boolean windowClosing returns is not checked here; only the absence of the settings file
    // matters.
    controller.windowClosing();
    EXPECT_FALSE(QFile::exists(settings)) << "closing does not save the conversion settings";

    controller.saveSettings();
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].first, QStringLiteral("Не найден файл настроек утилиты! Будет создан новый."));
    EXPECT_EQ(window.messages[0].second, QStringLiteral("Конвертор таблиц"));
    EXPECT_EQ(readBytes(settings), kDefaultsFile);
    // The bytes a save writes from the restored controls match defaultSettingsFileBytes(), the
    // bytes start writes for a new defaults file.
    EXPECT_EQ(defaultSettingsFileBytes(), kDefaultsFile);
    // Once the save has created the file, the field turns back to Normal.
    EXPECT_EQ(window.color, FieldColor::Normal);

    // Saving again into the existing file changes nothing and asks nothing.
    controller.saveSettings();
    // Still one message: the creation notice appears only when the target does not exist yet.
    EXPECT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(readBytes(settings), kDefaultsFile);
}

// Loading only fills controls. Saving keeps the file's own lines in place, rewrites the values of
// keys it finds there, and appends the missing keys before the first real section header.
TEST_F(Controller, LoadOnlyReadsAndSaveKeepsCommentsOrderAndLinesBelowAHeader)
{
    // LF-only line ends, a comment, an empty line, keys out of order, most
    // keys missing, a leftover "[]" on top, a section further down whose
    // keys are not the converter's; the caption "{Пример Ш}" in code page
    // 866, its last byte one that Windows-1251 leaves undefined.
    const QByteArray original = "[]\n; mine\nRecode=2\n\nUpTH=3\nTextCaption={\x8F\xE0\xA8\xAC\xA5\xE0 \x98}\n"
                                "; end\n[notes]\nLeftTH=9\nx=1";
    // ageFile moves the file's times into the past, so any write during the test, even within the
    // same second, changes the stamp compared at the end.
    writeBytes(iniPath(), original);
    ageFile(iniPath());
    const FileStamp before = stampOf(iniPath());
    // The controller was never started, so the controls hold nothing from start; the defaults
    // shown for keys the file lacks come from the fixture or from the load itself.
    controller.loadSettings(iniPath());

    // UpTH=3 comes from a line after the comment and the empty line, which do not stop reading.
    EXPECT_EQ(text(QStringLiteral("UpTH")), QStringLiteral("3"));
    EXPECT_EQ(text(QStringLiteral("TextCaption")), QStringLiteral("{Пример Ш}"));
    // Recode=2 is shown by its name, KOI.
    EXPECT_EQ(text(QStringLiteral("Recode")), QStringLiteral("KOI"));
    // LeftTH=9 sits under [notes], so LeftTH keeps its default 0; only lines above the first real
    // header are settings.
    EXPECT_EQ(text(QStringLiteral("LeftTH")), QStringLiteral("0")) << "a key below a header is not read";
    // FirstCaptionNum is not in the file at all and shows its default.
    EXPECT_EQ(text(QStringLiteral("FirstCaptionNum")), QStringLiteral("1"));
    EXPECT_EQ(text(QStringLiteral("AttributesTR")), QStringLiteral("2 {bgcolor=\"#ccffff\"} {bgcolor=\"#ccffcc\"}"));
    EXPECT_EQ(text(QStringLiteral("FirstTagsInCaption")), QStringLiteral("{<i>}"));
    EXPECT_EQ(check(QStringLiteral("UseLRaquo")), CheckState::Checked);
    EXPECT_EQ(window.color, FieldColor::Normal);
    // stampOf compares the file's times, so equality shows the load did not write to the file.
    EXPECT_EQ(stampOf(iniPath()), before) << "loading leaves the file alone";

    // "07" is written as the number the converter reads; "win" names no
    // encoding exactly, so the file keeps its Recode line as it was.
    setText(QStringLiteral("UpTH"), QStringLiteral("07"));
    // Lowercase "win" is not the name "WIN", so the encoding is treated as unknown rather than
    // guessed.
    setText(QStringLiteral("Recode"), QStringLiteral("win"));
    window.setChecked(QStringLiteral("UseCaption"), false);
    // saveSettingsTo names the target directly instead of taking it from the settings field.
    controller.saveSettingsTo(iniPath());
    // No creation notice, since the target already exists.
    EXPECT_TRUE(window.messages.empty());
    // Traced through the save: the leftover "[]" line is dropped; every line ending becomes CR LF,
    // including the last line, which had none; the comments and the empty line stay in place; UpTH
    // becomes 7; the Recode and caption lines keep their original bytes. The 17 keys the top part
    // lacked are appended in default order before "[notes]", and LeftTH=0 is added even though
    // [notes] holds its own LeftTH.
    EXPECT_EQ(readBytes(iniPath()),
              "; mine\r\nRecode=2\r\n\r\nUpTH=7\r\nTextCaption={\x8F\xE0\xA8\xAC\xA5\xE0 \x98}\r\n; end\r\n"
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
              "UseLRaquo=Y\r\n"
              "[notes]\r\nLeftTH=9\r\nx=1\r\n");
}

// The converter's path is a prefix of its settings file's path, so typing the settings name one
// character at a time passes through the converter's own name. Neither file may be written, and
// the program must never be loaded as settings.
TEST_F(Controller, TypingANameLetterByLetterChangesNoFileOnTheWay)
{
    // The converter lies on the way to its settings file's name.
    const QString converter = path(QStringLiteral("boxlift"));
    // Seven header bytes, 4000 zero bytes, then a line that reads as a setting: if the program
    // were loaded, UpTH would show 7 instead of 4.
    writeBytes(converter, QByteArray("\x7F" "ELF\x02\x01\x01", 7) + QByteArray(4000, '\0') + "UpTH=7\n");
    // The execute bit is one of the marks that stops a file from being taken as settings text.
    QFile::setPermissions(converter, QFile::permissions(converter) | QFileDevice::ExeOwner);
    const QString settings = path(QStringLiteral("boxlift.ini"));
    // Recode=3 makes the final load visible as "UTF-8" in the Recode control.
    writeBytes(settings, "UpTH=4\nRecode=3\n");
    for (const QString &file : {converter, settings})
        ageFile(file);
    const FileStamp converterBefore = stampOf(converter);
    const FileStamp settingsBefore = stampOf(settings);

    // Every prefix triggers a load attempt: most prefixes name nothing or a folder, one names the
    // program, and the last one names the real settings file.
    for (qsizetype n = 1; n <= settings.size(); ++n)
        window.setText(controls::kSettingsFile, settings.left(n));

    EXPECT_EQ(stampOf(converter), converterBefore);
    EXPECT_EQ(stampOf(settings), settingsBefore);
    // No prefix makes the controller create a file, not even a defaults file for a name that does
    // not exist.
    EXPECT_EQ(filesIn(dir), (QStringList{QStringLiteral("boxlift"), QStringLiteral("boxlift.ini")}));
    EXPECT_EQ(text(QStringLiteral("UpTH")), QStringLiteral("4"));
    EXPECT_EQ(text(QStringLiteral("Recode")), QStringLiteral("UTF-8"));
    EXPECT_TRUE(window.messages.empty());
}

// A save writes a new temporary file in the same folder and renames it over the target. The target
// itself is never opened for writing, and its permission bits carry over to the file that replaces
// it.
TEST_F(Controller, OneSaveIsOneWriteOfATemporaryFileAndOneRename)
{
    writeBytes(iniPath(), kDefaultsFile);
    // Unusual permissions (owner read and write, others read) make it visible whether the renamed
    // file takes the old file's mode.
    QFile::setPermissions(iniPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    controller.restoreDefaults();
    setText(QStringLiteral("AttributesTD"), QStringLiteral("{}"));

    // The watch starts after the setup writes, so only the save's own events are counted.
    DirectoryWatch watch(tmp.path());
    controller.saveSettingsTo(iniPath());
    const auto events = watch.events();

    int created = 0, renamedOver = 0, openedTarget = 0, modifiedTarget = 0;
    std::set<std::string> temporaries;
    for (const auto &[mask, name] : events) {
        // Events for any other name belong to the temporary file.
        const bool target = name == "default.ini";
        // Every entry created in the folder counts, so a second temporary or a backup would make
        // created greater than 1.
        if (mask & IN_CREATE) {
            ++created;
            temporaries.insert(name);
        }
        // IN_MOVED_TO with the target's name is the rename that replaces default.ini.
        renamedOver += (mask & IN_MOVED_TO) && target;
        openedTarget += (mask & IN_OPEN) && target;
        modifiedTarget += (mask & IN_MODIFY) && target;
    }
    EXPECT_EQ(created, 1) << "one temporary file";
    EXPECT_EQ(renamedOver, 1) << "one rename onto the settings file";
    EXPECT_EQ(modifiedTarget, 0) << "the settings file itself is never written in place";
    // Opens of the target come only from reading its existing lines; the limit of two allows those
    // reads and rules out anything further.
    EXPECT_LE(openedTarget, 2) << "read for its lines; nothing else opens it";
    QByteArray expected = kDefaultsFile;
    // The only change made in the window is AttributesTD, so only that line differs from the
    // defaults.
    expected.replace("AttributesTD={align=\"center\"}", "AttributesTD={}");
    EXPECT_EQ(readBytes(iniPath()), expected);
    // A rename brings in a new file with its own mode, so matching bits show the save copied the
    // old file's permissions onto the temporary before the rename.
    EXPECT_EQ(QFileInfo(iniPath()).permissions() & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    // The temporary has been renamed away, so only default.ini remains.
    EXPECT_EQ(filesIn(dir), QStringList{QStringLiteral("default.ini")});
}

// Saving refuses, with one message per kind, a target that is not settings text: a folder, an
// executable, a file with NUL bytes, a pipe, a file over the size limit, or a text whose lines are
// not key=value or hold no settings key. The target and the folder stay exactly as they were.
TEST_F(Controller, SaveRefusesATargetThatIsNoSettingsText)
{
    const QString kOtherText = QStringLiteral(
        "Файл настроек не сохранён: «%1» — это не файл настроек конвертора, а другой текст (в нём есть строки "
        "не вида «ключ=значение» или нет ни одного ключа настроек). Файл оставлен как есть.");
    // what also serves as the target's file name, so each case writes its own file in dir.
    const struct {
        const char *what;
        std::function<void(const QString &)> make;
        QString message;
    } cases[] = {
        {"folder", [](const QString &p) { QDir().mkpath(p + QStringLiteral("/inner")); },
         QStringLiteral("Файл настроек не сохранён: «%1» — это папка.")},
        {"executable",
         [](const QString &p) {
             // The script holds a line that reads as UpTH=1, so it is the execute bit, not the
             // content, that gets it refused.
             writeBytes(p, "#!/bin/sh\necho UpTH=1\n");
             QFile::setPermissions(p, QFile::permissions(p) | QFileDevice::ExeOther);
         },
         QStringLiteral("Файл настроек не сохранён: «%1» — это исполняемый файл, а не текст настроек.")},
        {"NUL bytes", [](const QString &p) { writeBytes(p, QByteArray("UpTH=1\r\n\0\x01\x02", 11)); },
         QStringLiteral("Файл настроек не сохранён: «%1» — в нём есть нулевые байты, это не текст настроек.")},
        {"pipe", [](const QString &p) { ::mkfifo(QFile::encodeName(p).constData(), 0644); },
         QStringLiteral("Файл настроек не сохранён: «%1» — это не обычный файл.")},
        // Refused by its size before anything is read: its zeros would
        // otherwise count as NUL bytes.
        {"large", [](const QString &p) { QFile f(p); f.open(QIODevice::WriteOnly); f.resize(kMaxSettingsFileSize + 1); },
         QStringLiteral("Файл настроек не сохранён: «%1» — он больше 1 МиБ, это не текст настроек.")},
        // Texts that would get CR LF and twenty keys appended: a script with
        // no execute bit, a source document, another program's settings.
        {"script", [](const QString &p) { writeBytes(p, "#!/bin/sh\nboxlift \"$@\"\n"); }, kOtherText},
        {"document", [](const QString &p) { writeBytes(p, "Report\r\n\xDA\xC4\xBF\r\n\xB3x\xB3\r\n\xC0\xC4\xD9\r\n"); },
         kOtherText},
        {"other keys", [](const QString &p) { writeBytes(p, "[Desktop Entry]\nName=x\nExec=y\n"); }, kOtherText},
    };
    // Restored once so every control is valid; each refusal therefore comes from the target alone.
    controller.restoreDefaults();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // fromLatin1 is enough because every case name is ASCII.
        const QString target = path(QString::fromLatin1(c.what));
        // The "NUL bytes" case passes an explicit length of 11 (8 bytes of "UpTH=1\r\n" plus
        // three), so the bytes after the NUL are written too.
        c.make(target);
        // A pipe is never opened: that would wait for a writer.
        const bool file = QFileInfo(target).isFile();
        if (file)
            ageFile(target);
        // Non-files get an empty stamp, which is never compared.
        const FileStamp before = file ? stampOf(target) : FileStamp{};
        const QStringList filesBefore = filesIn(dir);
        // Cleared each round so the single-message check applies to this case only.
        window.messages.clear();

        controller.saveSettingsTo(target);

        ASSERT_EQ(window.messages.size(), 1u);
        // Each message names the target by its full path in place of %1.
        EXPECT_EQ(window.messages[0].first, c.message.arg(target));
        EXPECT_EQ(window.messages[0].second, QStringLiteral("Конвертор таблиц"));
        // Comparing the folder listing catches a temporary file left behind by a save that was
        // abandoned.
        EXPECT_EQ(filesIn(dir), filesBefore);
        if (file) {
            EXPECT_EQ(stampOf(target), before);
        }
    }
}

// Loading applies the same refusals as saving. A folder, a program, a file with NUL bytes, a pipe
// or an oversized file leaves the controls untouched, shows the field as missing and brings up no
// message. A file of exactly the size limit still loads.
TEST_F(Controller, FileSavingWouldRefuseIsNotLoadedButShownAsMissing)
{
    // A file of just the largest size still loads.
    QByteArray largest = "UpTH=9\r\n; ";
    // The header "UpTH=9\r\n; " is 10 bytes, so padding with kMaxSettingsFileSize - 10 'x'
    // characters gives a file of exactly the limit, with the padding as one long comment line.
    largest += QByteArray(kMaxSettingsFileSize - largest.size(), 'x');
    const struct {
        const char *what;
        std::function<void(const QString &)> make;
    } cases[] = {
        {"folder", [](const QString &p) { QDir().mkpath(p); }},
        {"program",
         [](const QString &p) {
             // An ELF header followed by a settings line, with the owner execute bit, like a real
             // program that contains settings text.
             writeBytes(p, QByteArray("\x7f" "ELF\2\1\1\0UpTH=9\r\n", 15));
             QFile::setPermissions(p, QFile::permissions(p) | QFileDevice::ExeOwner);
         }},
        {"NUL bytes", [](const QString &p) { writeBytes(p, QByteArray("UpTH=9\r\n\0", 9)); }},
        {"pipe", [](const QString &p) { ::mkfifo(QFile::encodeName(p).constData(), 0644); }},
        // Sparse: a read of it all would take minutes and gigabytes.
        {"huge", [](const QString &p) { QFile f(p); f.open(QIODevice::WriteOnly); f.resize(qint64(8) << 30); }},
        {"just too large", [&](const QString &p) { writeBytes(p, largest + 'x'); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = path(QString::fromLatin1(c.what));
        c.make(target);
        // Each round starts from the defaults with UpTH set to 7, so any load of the target would
        // show up as a different UpTH.
        controller.restoreDefaults();
        setText(QStringLiteral("UpTH"), QStringLiteral("7"));
        window.setText(controls::kSettingsFile, iniPath());
        // Snapshot taken while the field names the known file, so the comparison below checks that
        // only the field's own text changed.
        const auto texts = window.texts;
        window.setText(controls::kSettingsFile, target);
        EXPECT_EQ(window.color, FieldColor::MissingFile);
        EXPECT_EQ(text(QStringLiteral("UpTH")), QStringLiteral("7"));
        auto after = window.texts;
        // The snapshot and the current texts differ only in the settings field, so that entry is
        // put back before the whole maps are compared.
        after[controls::kSettingsFile] = iniPath();
        EXPECT_EQ(after, texts);
        EXPECT_TRUE(window.messages.empty());
    }
    // Exactly kMaxSettingsFileSize bytes: accepted, and its UpTH=9 is applied.
    writeBytes(path(QStringLiteral("largest")), largest);
    window.setText(controls::kSettingsFile, path(QStringLiteral("largest")));
    EXPECT_EQ(window.color, FieldColor::Normal);
    EXPECT_EQ(text(QStringLiteral("UpTH")), QStringLiteral("9"));
    // A settings text with an execute bit, as on a FAT or NTFS volume, loads.
    const QString marked = path(QStringLiteral("marked"));
    writeBytes(marked, "UpTH=5\r\n");
    // Unlike the "program" case, this file has the execute bits but no ELF header, and it loads
    // normally.
    QFile::setPermissions(marked, QFile::permissions(marked) | QFileDevice::ExeOwner | QFileDevice::ExeOther);
    window.setText(controls::kSettingsFile, marked);
    EXPECT_EQ(window.color, FieldColor::Normal);
    EXPECT_EQ(text(QStringLiteral("UpTH")), QStringLiteral("5"));
}

// A value the file's code page cannot hold, or one with a control character, stops the save with a
// message naming the field and its key; the file is left as it was.
TEST_F(Controller, ValueItsFileCannotHoldIsRefusedNamingTheKey)
{
    const struct {
        const char *key;
        QString value;
        QString message;
    } cases[] = {
        // The euro sign is in Windows-1251 but not in code page 866.
        {"TextCaption", QStringLiteral("{Цена € }"),
         QStringLiteral("Файл настроек не сохранён: значение «Текст перед номером таблицы (заголовок)» "
                        "(TextCaption) содержит символы, которых нет в кодировке CP866: €")},
        {"AttributesTable", QStringLiteral("{title=\"中文 😀 中\"}"),
         QStringLiteral("Файл настроек не сохранён: значение «Стиль таблиц (атрибуты тегов <table>)» "
                        "(AttributesTable) содержит символы, которых нет в кодировке Windows-1251: 中文😀")},
        // A pasted line break would start a line of its own, here a second
        // Recode line above the real one.
        {"AttributesTable", QStringLiteral("{align=\"center\"\nRecode=0}"),
         QStringLiteral("Файл настроек не сохранён: значение «Стиль таблиц (атрибуты тегов <table>)» "
                        "(AttributesTable) содержит перевод строки или другой управляющий символ, "
                        "которых в файле настроек быть не может.")},
        // A number field says it in words about numbers.
        {"UpTH", QStringLiteral("1\r"),
         QStringLiteral("Настройки не сохранены. Поле «Количество строк верхней шапки» заполнено неверно: «1\r» — "
                        "не число. Пишите только цифры, без знаков, пробелов и запятых: от 0 до 4294967294.\n"
                        "Исправьте это поле (оно отмечено цветом) и сохраните снова.")},
        {"TextCaption", QStringLiteral("{Табл.\t\x7F}"),
         QStringLiteral("Файл настроек не сохранён: значение «Текст перед номером таблицы (заголовок)» "
                        "(TextCaption) содержит перевод строки или другой управляющий символ, которых в "
                        "файле настроек быть не может.")},
    };
    // The sentinel content must survive every refused save byte for byte.
    writeBytes(iniPath(), "; untouched\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        // Restored each round so exactly one control holds a bad value.
        controller.restoreDefaults();
        setText(QString::fromLatin1(c.key), c.value);
        window.messages.clear();
        controller.saveSettingsTo(iniPath());
        ASSERT_EQ(window.messages.size(), 1u);
        EXPECT_EQ(window.messages[0].first, c.message);
        EXPECT_EQ(readBytes(iniPath()), "; untouched\n");
    }
    // What the caption's code page holds is written in it.
    controller.restoreDefaults();
    setText(QStringLiteral("TextCaption"), QStringLiteral("{Ёлка №}"));
    window.messages.clear();
    controller.saveSettingsTo(iniPath());
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(readBytes(iniPath()).contains("TextCaption={\xF0\xAB\xAA\xA0 \xFC}\r\n"));
}

// A Recode text that names no encoding exactly (here with a trailing space) writes no Recode line
// at all into a new file.
TEST_F(Controller, NewFileFromATextThatNamesNoEncodingHasNoRecodeLine)
{
    controller.restoreDefaults();
    setText(QStringLiteral("Recode"), QStringLiteral("WIN "));
    controller.saveSettingsTo(iniPath());
    QByteArray expected = kDefaultsFile;
    // The defaults end with "Recode=1\r\n", 10 bytes, so chopping that many leaves the other
    // nineteen lines.
    expected.chop(QByteArray("Recode=1\r\n").size());
    EXPECT_EQ(readBytes(iniPath()), expected);
}

// Each line of the file is applied according to its kind. A flag is checked only by an exact "Y"
// after trimming. Recode numbers 0 to 3 become names, and other numbers leave the control alone.
// Numbers accept hex with 0x or $, keys match regardless of case, and text values are trimmed.
TEST_F(Controller, EachValueGoesIntoItsControlAsItsKindSays)
{
    const struct {
        const char *line;
        const char *control;
        const char *expectedText; // for fields
        CheckState expectedCheck; // for check boxes
    } cases[] = {
        {"UseCaption=Y", "UseCaption", nullptr, CheckState::Checked},
        {"UseCaption=  Y  ", "UseCaption", nullptr, CheckState::Checked},
        {"UseCaption=y", "UseCaption", nullptr, CheckState::Unchecked},
        {"UseCaption=Yes", "UseCaption", nullptr, CheckState::Unchecked},
        {"Recode=0", "Recode", "ALT", {}},
        {"Recode=$2", "Recode", "KOI", {}},
        {"Recode=3", "Recode", "UTF-8", {}},
        {"Recode=4", "Recode", "prev", {}},
        {"Recode=-1", "Recode", "prev", {}},
        {"UpTH=0x10", "UpTH", "16", {}},
        {"upth= 7 ", "UpTH", "7", {}},
        {"LeftTH=-5", "LeftTH", "-5", {}},
        {"AttributesTable= {a=\"1\"} ", "AttributesTable", "{a=\"1\"}", {}},
        {"AttributesTable=", "AttributesTable", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // A marker text set before each load shows whether the load changed the control; for check
        // boxes it is only set as a text and is never checked.
        setText(QString::fromLatin1(c.control), QStringLiteral("prev"));
        // Each case is a one-line file, so only its own key can change.
        writeBytes(iniPath(), QByteArray(c.line) + "\r\n");
        controller.loadSettings(iniPath());
        if (c.expectedText)
            EXPECT_EQ(text(QString::fromLatin1(c.control)), QString::fromLatin1(c.expectedText));
        else
            EXPECT_EQ(check(QString::fromLatin1(c.control)), c.expectedCheck);
    }
}

// An existing Recode=3 line is rewritten as 3 when "UTF-8" is chosen. It stays first, and the
// other nineteen keys are appended in default order after it.
TEST_F(Controller, Utf8ChoiceIsSavedAsThree)
{
    writeBytes(iniPath(), "Recode=3\r\n");
    controller.loadSettings(iniPath());
    // Restored after the load, so the file's Recode=3 line is still on disk when the save reads
    // the file's lines.
    controller.restoreDefaults();
    setText(QStringLiteral("Recode"), QStringLiteral("UTF-8"));
    controller.saveSettingsTo(iniPath());
    QByteArray expected = kDefaultsFile;
    expected.replace("Recode=1\r\n", "");
    expected.prepend("Recode=3\r\n");
    EXPECT_EQ(readBytes(iniPath()), expected);
}

// A value that should be a number but is not stops the load with a ShellError and leaves the file
// untouched. Controls filled before the stop keep their new values.
TEST_F(Controller, ValueThatIsNoNumberStopsTheLoad)
{
    const struct {
        QByteArray file;
        QString error;
        const char *changed; // the one control set before the stop, if any
    } cases[] = {
        {"AttributesTH={new}\r\nUpTH=\r\n", QStringLiteral("Значение «» — не целое число."), nullptr},
        {"UpTH=7\r\nLeftTH=abc\r\nAttributesTH={new}\r\n", QStringLiteral("Значение «abc» — не целое число."),
         "UpTH"},
        {"Recode=one\r\nUpTH=7\r\n", QStringLiteral("Значение «one» — не целое число."), "UpTH"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        controller.restoreDefaults();
        setText(QStringLiteral("UpTH"), QStringLiteral("42"));
        // Set to MissingFile beforehand so the checks can see that a failed load does not turn the
        // field Normal.
        window.color = FieldColor::MissingFile;
        const auto textsBefore = window.texts;
        const auto checksBefore = window.checks;
        writeBytes(iniPath(), c.file);

        try {
            controller.loadSettings(iniPath());
            // Reached only if loadSettings returns without throwing.
            ADD_FAILURE() << "no error";
        } catch (const ShellError &e) {
            EXPECT_EQ(e.message(), c.error);
        }
        // The file still holds exactly what was written, so a failed load writes nothing.
        EXPECT_EQ(readBytes(iniPath()), c.file);
        EXPECT_EQ(window.color, FieldColor::MissingFile);
        // No check box changes in any case, since every case stops before the flags are reached.
        EXPECT_EQ(window.checks, checksBefore);
        auto expected = textsBefore;
        if (c.changed)
            expected[QString::fromLatin1(c.changed)] = QStringLiteral("7");
        EXPECT_EQ(window.texts, expected);
    }
}

// Any blank text control (empty or whitespace only) or any unset check box stops the save with the
// uninitialised message, and the file is not touched.
TEST_F(Controller, SaveRefusesWhileAnyControlIsUninitialised)
{
    const struct {
        const char *control;
        const char *blankText; // nullptr: an unset check box
    } cases[] = {
        {"LastTagsInTD", "\t\r\n"}, {"TextCaption", ""},
        {"Recode", "  "},    {"UseCaption", nullptr},    {"UseLRaquo", nullptr},
    };
    writeBytes(iniPath(), "; untouched\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.control);
        controller.restoreDefaults();
        if (c.blankText)
            setText(QString::fromLatin1(c.control), QString::fromLatin1(c.blankText));
        else
            window.checks[QString::fromLatin1(c.control)] = CheckState::Unset;
        window.messages.clear();
        controller.saveSettingsTo(iniPath());
        ASSERT_EQ(window.messages.size(), 1u);
        EXPECT_EQ(window.messages[0].first, kUninitialised);
        EXPECT_EQ(readBytes(iniPath()), "; untouched\n");
    }
}

// The configuration file restores the names, the width and the skin. A width is read in decimal,
// 0x hex or $ hex; "300" and the unreadable "wide" both give 600, and with no width the window's
// own first-start size, 640 here, stays.
TEST_F(Controller, ConfigurationFileRestoresNamesWidthAndSkin)
{
    const struct {
        const char *width;
        int expected;
    } widths[] = {{"300", 600}, {"0x3E8", 1000}, {"$400", 1024}, {"wide", 600},
                  {nullptr, 640}}; // no size remembered: the first start's, which the window works out
    for (const auto &w : widths) {
        SCOPED_TRACE(w.width ? w.width : "(missing)");
        // The source name is stored in the configuration's single-byte encoding and read back as
        // the text checked below; the settings name is written as UTF-8 bytes, and iniPath() is
        // ASCII.
        QByteArray cfg = "[FOLDERS]\r\nFileNameTable=/\xE4\xEE\xEA/report.txt\r\nFileNameIni=" +
                         iniPath().toUtf8() + "\r\n";
        if (w.width)
            cfg += "[DIMENSIONS]\r\nWidth=" + QByteArray(w.width) + "\r\n";
        writeBytes(cfgPath(), cfg);
        // Reset before each start so the no-width case can show that the width was worked out by
        // the window rather than read from a file.
        window.windowWidth = 640;
        controller.start();
        EXPECT_EQ(window.windowWidth, w.expected);
        // firstStartSizes counts calls to the window's own size computation, made only when no
        // width is remembered.
        EXPECT_EQ(window.firstStartSizes, w.width ? 0 : 1);
        EXPECT_EQ(text(controls::kSourceFile), QStringLiteral("/док/report.txt"));
        EXPECT_EQ(window.skin, QStringLiteral("iOS4 (внутренний)"));
    }
}

// Closing writes the configuration in a fixed order of sections and keys. The destination name is
// derived from the source name with ".html", and the names and skin are encoded in the single-byte
// code page.
TEST_F(Controller, CloseWritesTheConfigurationFileInItsOrder)
{
    controller.start();
    window.setText(controls::kSourceFile, QStringLiteral("/док/a.txt"));
    window.windowWidth = 812;
    window.skin = QStringLiteral("Снег");
    // Height is never set here, so Height=400 below is the value the window reports.
    controller.windowClosing();
    EXPECT_EQ(readBytes(cfgPath()), "[FOLDERS]\r\n"
                                    "FileNameTable=/\xE4\xEE\xEA/a.txt\r\n"
                                    "FileNameHtml=/\xE4\xEE\xEA/a.html\r\n"
                                    "FileNameIni=" + iniPath().toUtf8() + "\r\n"
                                    "[DIMENSIONS]\r\n"
                                    "Width=812\r\n"
                                    "Height=400\r\n"
                                    "[VIEW]\r\n"
                                    "SkinName=\xD1\xED\xE5\xE3\r\n"
                                    "[CONVERSION]\r\n"
                                    "Format=\r\n"
                                    "WholePage=N\r\n"
                                    "Rows=\r\n"
                                    "Borders=\r\n"
                                    "Table=0\r\n"
                                    "InTerminal=N\r\n");
}

// Starts a second shell on the same files, as the next run of the program.
struct NextRun {
    // A second shell on the same executable path, and so on the same folder and files. Its about
    // view finishes on the first round of events, so its start returns at once.
    explicit NextRun(const QString &exePath)
    {
        window.controller = &controller;
        window.exePath = exePath;
        window.onProcessEvents = [this] { about.finishLoading(); };
        controller.start();
    }
    // Declared before the controller, so these members are constructed before the controller that
    // takes references to them.
    FakeWindow window;
    FakeAboutView about;
    FakeLauncher launcher;
    ShellController controller{window, about, launcher};
};

// Names that do not fit the single-byte code page are written into a UTF-8 configuration with a
// byte order mark and read back intact by the next run. When the names fit again, the next close
// goes back to the single-byte form without the mark.
TEST_F(Controller, NamesOutsideWindows1251SurviveARestart)
{
    controller.start();
    const QString source = QStringLiteral("/home/u/résumé ü 中文.txt");
    const QString settings = path(QStringLiteral("настройки €.ini"));
    window.setText(controls::kSourceFile, source);
    window.setText(controls::kSettingsFile, settings);
    window.skin = QStringLiteral("Fusion");
    controller.windowClosing();
    // EF BB BF is the UTF-8 byte order mark, which lets the next start tell the two encodings
    // apart.
    EXPECT_TRUE(readBytes(cfgPath()).startsWith("\xEF\xBB\xBF[FOLDERS]\r\n"));

    NextRun next(window.exePath);
    EXPECT_EQ(next.window.texts.value(controls::kSourceFile), source);
    EXPECT_EQ(next.window.texts.value(controls::kSettingsFile), settings);
    EXPECT_EQ(next.window.skin, QStringLiteral("Fusion"));
    // Closed with names that fit, the file is Windows-1251 again.
    next.window.setText(controls::kSourceFile, QStringLiteral("/док/a.txt"));
    next.window.setText(controls::kSettingsFile, iniPath());
    next.controller.windowClosing();
    // No byte order mark, and the source name is again in single-byte form.
    EXPECT_TRUE(readBytes(cfgPath()).startsWith("[FOLDERS]\r\nFileNameTable=/\xE4\xEE\xEA/a.txt\r\n"));
}

// locateShellFiles chooses where the shell keeps its files. The program's folder is used when it
// is writable or already holds a configuration; otherwise the user folder is used. An installed
// copy uses the user folder even when its own folder is writable.
TEST_F(Controller, FilesLiveBesideAPortableCopyAndInTheUserFolderOtherwise)
{
    const QString appDir = path(QStringLiteral("app/"));
    const QString user = path(QStringLiteral("user/"));
    QDir().mkpath(appDir);
    // The third argument answers whether a folder may be written, so both answers can be tried
    // without changing any permissions.
    const auto writable = [](const QString &) { return true; };
    const auto readOnly = [](const QString &) { return false; };

    EXPECT_EQ(locateShellFiles(appDir, user, writable).folder, appDir);
    EXPECT_TRUE(locateShellFiles(appDir, user, writable).portable);
    EXPECT_EQ(locateShellFiles(appDir, user, readOnly).folder, user);
    EXPECT_FALSE(locateShellFiles(appDir, user, readOnly).portable);
    // A configuration already beside the program keeps it portable.
    writeBytes(appDir + QStringLiteral("boxliftpad.cfg"), "");
    // An existing boxliftpad.cfg beside the program wins over the folder being read-only.
    EXPECT_EQ(locateShellFiles(appDir, user, readOnly).folder, appDir);
    QFile::remove(appDir + QStringLiteral("boxliftpad.cfg"));
    // An installed copy keeps its user's files apart even where it may write.
    const QString prefix = path(QStringLiteral("usr/"));
    QDir().mkpath(prefix + QStringLiteral("bin"));
    QDir().mkpath(prefix + QStringLiteral("share/boxlift"));
    writeBytes(prefix + QStringLiteral("share/boxlift/default.ini"), "UpTH=1\r\n");
    // From bin/ the installed defaults are found under the prefix at share/boxlift/default.ini.
    EXPECT_EQ(installedDefaultSettings(prefix + QStringLiteral("bin/")),
              prefix + QStringLiteral("share/boxlift/default.ini"));
    // With installed defaults present, a writable bin/ still gets the user folder.
    EXPECT_EQ(locateShellFiles(prefix + QStringLiteral("bin/"), user, writable).folder, user);
    EXPECT_EQ(userConfigFolder(), userFolder());
}

// An installed copy copies the installed default.ini into the user folder byte for byte and loads
// it from there. Saving and closing write only in the user folder, and the installed file stays as
// shipped.
TEST_F(Controller, InstalledCopyStartsInTheUserFolderFromTheInstalledSettings)
{
    const QString prefix = path(QStringLiteral("usr/"));
    QDir().mkpath(prefix + QStringLiteral("bin"));
    QDir().mkpath(prefix + QStringLiteral("share/boxlift"));
    const QByteArray installed = "; shipped\r\nUpTH=2\r\nTextCaption={\x92\xA0\xA1\xAB. }\r\nRecode=3\r\n";
    writeBytes(prefix + QStringLiteral("share/boxlift/default.ini"), installed);
    window.exePath = prefix + QStringLiteral("bin/boxliftpad");
    const QString userSettings = userFolder() + QStringLiteral("default.ini");

    controller.start();
    EXPECT_TRUE(window.messages.empty());
    // A byte-for-byte copy: the comment line and the three values are kept exactly, nothing is
    // added yet.
    EXPECT_EQ(readBytes(userSettings), installed);
    EXPECT_EQ(text(controls::kSettingsFile), userSettings);
    EXPECT_EQ(window.color, FieldColor::Normal);
    EXPECT_EQ(text(QStringLiteral("UpTH")), QStringLiteral("2"));
    // Recode=3 in the installed file is shown as "UTF-8".
    EXPECT_EQ(text(QStringLiteral("Recode")), QStringLiteral("UTF-8"));
    // LeftTH is missing from the installed file and shows its default.
    EXPECT_EQ(text(QStringLiteral("LeftTH")), QStringLiteral("0"));

    setText(QStringLiteral("UpTH"), QStringLiteral("5"));
    controller.saveSettings();
    window.windowWidth = 700;
    controller.windowClosing();
    EXPECT_TRUE(window.messages.empty());
    // The save keeps the shipped comment first and rewrites UpTH in its own place.
    EXPECT_TRUE(readBytes(userSettings).startsWith("; shipped\r\nUpTH=5\r\n"));
    EXPECT_TRUE(readBytes(userFolder() + QStringLiteral("boxliftpad.cfg")).contains("Width=700\r\n"));
    // Nothing is written beside the program, neither the configuration nor any settings.
    EXPECT_EQ(filesIn(prefix + QStringLiteral("bin")), QStringList()) << "nothing beside the program";
    EXPECT_EQ(readBytes(prefix + QStringLiteral("share/boxlift/default.ini")), installed);

    // The next start finds what this one left, and keeps the user's file.
    NextRun next(window.exePath);
    EXPECT_EQ(next.window.windowWidth, 700);
    EXPECT_EQ(next.window.texts.value(QStringLiteral("UpTH")), QStringLiteral("5"));
}

// Files of the old per-user folder are moved to the new user folder at start. A name already taken
// in the new folder stays in the old one, so neither copy is overwritten. The old folder is
// removed once it is empty.
TEST_F(Controller, UserFilesOfTheOldFolderMoveOnceAndNothingIsLost)
{
    const QString prefix = path(QStringLiteral("usr/"));
    QDir().mkpath(prefix + QStringLiteral("bin"));
    QDir().mkpath(prefix + QStringLiteral("share/boxlift"));
    writeBytes(prefix + QStringLiteral("share/boxlift/default.ini"), "UpTH=1\r\n");
    window.exePath = prefix + QStringLiteral("bin/boxliftpad");
    const QString old = userConfig.path() + QStringLiteral("/boxliftpad/");
    QDir().mkpath(old);
    // The old configuration names the old default.ini; after the move, the settings field names
    // the new folder's copy instead.
    writeBytes(old + QStringLiteral("boxliftpad.cfg"),
               "[FOLDERS]\r\nFileNameIni=" + QFile::encodeName(old) + "default.ini\r\n[DIMENSIONS]\r\nWidth=700\r\n");
    writeBytes(old + QStringLiteral("default.ini"), "UpTH=7\r\n");
    writeBytes(old + QStringLiteral("mine.ini"), "UpTH=8\r\n");
    // The new folder already holds a file of that name: both stay.
    QDir().mkpath(userFolder());
    // The new folder's mine.ini holds a different value from the old one, so the check below can
    // see which copy survived where.
    writeBytes(userFolder() + QStringLiteral("mine.ini"), "UpTH=9\r\n");

    controller.start();
    EXPECT_TRUE(window.messages.empty());
    EXPECT_EQ(text(controls::kSettingsFile), userFolder() + QStringLiteral("default.ini"));
    EXPECT_EQ(text(QStringLiteral("UpTH")), QStringLiteral("7"));
    EXPECT_EQ(window.windowWidth, 700);
    EXPECT_EQ(readBytes(userFolder() + QStringLiteral("mine.ini")), "UpTH=9\r\n");
    // The configuration and default.ini moved; only the clashing mine.ini stays behind.
    EXPECT_EQ(filesIn(old), QStringList{QStringLiteral("mine.ini")});
    EXPECT_EQ(readBytes(old + QStringLiteral("mine.ini")), "UpTH=8\r\n");

    // Saved in the window, read where the converter looks for [default.ini].
    setText(QStringLiteral("UpTH"), QStringLiteral("3"));
    controller.saveSettings();
    // The moved file held only "UpTH=7\r\n"; the save rewrites that line and appends the rest.
    // kDefaultsFile.mid(8) drops the 8-byte "UpTH=1\r\n", leaving the other nineteen lines in
    // default order.
    EXPECT_EQ(readBytes(userFolder() + QStringLiteral("default.ini")), "UpTH=3\r\n" + kDefaultsFile.mid(8));

    // Once the old folder is empty it goes.
    QFile::remove(old + QStringLiteral("mine.ini"));
    // A later start finds the old folder empty and removes it.
    NextRun next(window.exePath);
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_EQ(next.window.texts.value(QStringLiteral("UpTH")), QStringLiteral("3"));
}

// With no installed file (an empty path), provideDefaultSettings writes the built-in defaults into
// the user folder, but only when no file of that name exists there yet.
TEST_F(Controller, UserFolderWithoutInstalledSettingsStartsFromTheBuiltInDefaults)
{
    // Constructed directly as a user folder that is not portable, without going through start.
    ShellFiles files{userFolder(), false};
    provideDefaultSettings(files, QString());
    EXPECT_EQ(readBytes(files.defaultSettingsFile()), kDefaultsFile);
    // An existing file is the user's: it stays as it is.
    writeBytes(files.defaultSettingsFile(), "UpTH=9\r\n");
    provideDefaultSettings(files, QString());
    EXPECT_EQ(readBytes(files.defaultSettingsFile()), "UpTH=9\r\n");
}

// Start loads the settings file the configuration names instead of default.ini. Keys the file
// lacks keep their defaults, and the file itself is not rewritten.
TEST_F(Controller, StartLoadsTheSettingsFileTheConfigurationNames)
{
    const QString other = path(QStringLiteral("other.ini"));
    writeBytes(other, "UpTH=5\r\n");
    writeBytes(cfgPath(), "[FOLDERS]\r\nFileNameIni=" + other.toUtf8() + "\r\n");
    controller.start();
    EXPECT_EQ(controller.settingsFile, other);
    EXPECT_EQ(text(QStringLiteral("UpTH")), QStringLiteral("5"));
    EXPECT_EQ(check(QStringLiteral("UseCaption")), CheckState::Checked);
    EXPECT_EQ(window.color, FieldColor::Normal);
    EXPECT_EQ(readBytes(other), "UpTH=5\r\n");
}

// Start opens the settings file no more often than a single loadSettings does, so it does not read
// the file a second time, for example in separate check and load steps.
TEST_F(Controller, StartReadsTheSettingsFileAsOftenAsOneLoadDoes)
{
    writeBytes(iniPath(), "UpTH=5\r\n");
    DirectoryWatch watch(tmp.path());
    controller.start();
    // opensOf drains the queue, so the next call counts only the opens made by the explicit load.
    const int opensAtStart = watch.opensOf("default.ini");
    EXPECT_EQ(text(QStringLiteral("UpTH")), QStringLiteral("5"));
    controller.loadSettings(iniPath());
    EXPECT_EQ(opensAtStart, watch.opensOf("default.ini"));
    EXPECT_GT(opensAtStart, 0);
}

// A name with a line break or other control character is not written into the configuration. Its
// old value is kept, and a message names the field. The skin is also kept at its old value, but
// without a message.
TEST_F(Controller, FileNameWithALineBreakIsNotRememberedAndTheOldOneStays)
{
    controller.start();
    window.setText(controls::kSourceFile, QStringLiteral("/d/a.txt"));
    window.setText(controls::kDestinationFile, QStringLiteral("/d/b.html"));
    controller.windowClosing();
    // The bytes from a close with acceptable names, which the second close must reproduce apart
    // from the destination.
    const QByteArray remembered = readBytes(cfgPath());

    // Embedded line breaks plus a section header could otherwise write an extra [FOLDERS] section
    // into the configuration.
    window.setText(controls::kSourceFile, QStringLiteral("/d/a\n[FOLDERS]\r.txt"));
    window.setText(controls::kDestinationFile, QStringLiteral("/d/c.html"));
    window.skin = QStringLiteral("Fusion\n");
    controller.windowClosing();
    // One message only: the skin's line break is dropped without a word.
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].first,
              QStringLiteral("Имя в поле «Открыть» содержит перевод строки или другой управляющий символ и не "
                             "будет запомнено: при следующем запуске в поле будет прежнее имя."));
    QByteArray expected = remembered;
    expected.replace("/d/b.html", "/d/c.html");
    // Only the destination changes in the file.
    EXPECT_EQ(readBytes(cfgPath()), expected) << "the other names and the old skin are kept";

    NextRun next(window.exePath);
    EXPECT_EQ(next.window.texts.value(controls::kSourceFile), QStringLiteral("/d/a.txt"));
    EXPECT_EQ(next.window.texts.value(controls::kDestinationFile), QStringLiteral("/d/c.html"));
}

// When the configuration cannot be written, closing throws a ShellError whose message names the
// file and gives a reason after the colon.
TEST_F(Controller, ConfigurationThatCannotBeWrittenSaysWhy)
{
    const struct {
        const char *what;
        std::function<void()> spoil;
    } cases[] = {
        // It cannot be read, so it is not replaced.
        {"folder in its place", [this] { QDir().mkpath(cfgPath() + QStringLiteral("/inner")); }},
        {"folder gone", [this] { QDir(dir).removeRecursively(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Recreated each round because the second case removes dir entirely.
        QDir().mkpath(dir);
        controller.start();
        c.spoil();
        try {
            controller.windowClosing();
            FAIL() << "no error";
        } catch (const ShellError &e) {
            const QString prefix = QStringLiteral("Не удалось записать файл «") + cfgPath() + QStringLiteral("»: ");
            EXPECT_TRUE(e.message().startsWith(prefix)) << e.message().toStdString();
            // More than three characters after the prefix, so the reason is real text and not just
            // punctuation.
            EXPECT_GT(e.message().size(), prefix.size() + 3) << "a reason follows";
        }
    }
}

// A name holding a character the window refuses in file names stops the reading of the
// configuration with a ShellError. What was read before it stays, and nothing after it is applied.
TEST_F(Controller, RefusedFileNameStopsReadingTheConfiguration)
{
    window.refusedInFileNames = QStringLiteral("|");
    // The width after the bad name must leave this 640 unchanged.
    window.windowWidth = 640;
    writeBytes(cfgPath(), "[FOLDERS]\r\nFileNameTable=/a.txt\r\nFileNameHtml=/a|b.html\r\n"
                          "[DIMENSIONS]\r\nWidth=800\r\n");
    try {
        controller.start();
        FAIL() << "no error";
    } catch (const ShellError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Недопустимое имя файла"));
    }
    // FileNameTable comes before the bad FileNameHtml and is applied; the settings name and
    // [DIMENSIONS] come after it and are not.
    EXPECT_EQ(text(controls::kSourceFile), QStringLiteral("/a.txt"));
    EXPECT_EQ(text(controls::kSettingsFile), QString());
    EXPECT_EQ(window.windowWidth, 640);
}

// Typing a settings name that does not exist sets settingsFile and marks the field, but leaves the
// controls as they are. An existing file is loaded at once and clears the mark.
TEST_F(Controller, SettingsFieldLoadsAnExistingFileAndMarksAMissingOne)
{
    controller.restoreDefaults();
    window.setText(controls::kSettingsFile, path(QStringLiteral("nothing.ini")));
    EXPECT_EQ(controller.settingsFile, path(QStringLiteral("nothing.ini")));
    EXPECT_EQ(window.color, FieldColor::MissingFile);
    // restoreDefaults set UpTH to 1, and the missing file leaves it there.
    EXPECT_EQ(text(QStringLiteral("UpTH")), QStringLiteral("1"));

    writeBytes(iniPath(), "UpTH=9\r\n");
    window.setText(controls::kSettingsFile, iniPath());
    EXPECT_EQ(controller.settingsFile, iniPath());
    EXPECT_EQ(window.color, FieldColor::Normal);
    EXPECT_EQ(text(QStringLiteral("UpTH")), QStringLiteral("9"));
}

// Of several dropped files only the first becomes the source. The destination is then always
// derived from it, replacing whatever was typed before.
TEST_F(Controller, DropPutsOnlyTheFirstFileIntoTheSourceFieldAndTheDestinationFollows)
{
    setText(controls::kDestinationFile, QStringLiteral("/keep.html"));
    controller.filesDropped({QStringLiteral("/d/one.txt"), QStringLiteral("/d/two.txt"), QStringLiteral("/d/three.txt")});
    EXPECT_EQ(text(controls::kSourceFile), QStringLiteral("/d/one.txt"));
    EXPECT_EQ(text(controls::kDestinationFile), QStringLiteral("/d/one.html"));
}

// The about view is activated each time its page is shown and navigated again first if it is no
// longer loaded. Once loaded, its border is removed when it has an HTML body. Destroying the
// window releases the view and turns off drops.
TEST_F(Controller, AboutViewIsActivatedReloadedAndLosesItsBorder)
{
    controller.start();
    ASSERT_EQ(about.navigations.size(), 1);

    // Shown for the first time, the page is already there.
    controller.aboutPageShown();
    EXPECT_EQ(about.navigations.size(), 1);
    EXPECT_EQ(about.activations, 1);

    // A view that has fallen back is loaded again first.
    about.loaded = false;
    controller.aboutPageShown();
    EXPECT_EQ(about.navigations.size(), 2);
    EXPECT_TRUE(about.loaded);
    EXPECT_EQ(about.activations, 2);

    controller.aboutPageLoaded();
    EXPECT_EQ(about.borderStyles, QStringList{QStringLiteral("none")});
    about.htmlBody = false;
    // With htmlBody false the view gets no border style, so the list keeps its single entry.
    controller.aboutPageLoaded();
    EXPECT_EQ(about.borderStyles.size(), 1) << "a view without a body is left alone";

    controller.windowDestroyed();
    EXPECT_TRUE(about.released);
    EXPECT_FALSE(window.acceptDrops);
}

} // namespace
} // namespace boxliftpad::testing

namespace boxliftpad::testing {
namespace {

// A started shell whose settings file holds the defaults.
class Unsaved : public ShellFixture {
protected:
    // Saves the defaults to the file and sets the field to it again after start, which loads the
    // file. The window's values and the file then agree, and nothing counts as unsaved.
    Unsaved()
    {
        writeBytes(iniPath(), defaultSettingsFileBytes());
        controller.start();
        window.setText(controls::kSettingsFile, iniPath());
    }
    // The title for the HTML format; the other tests compare window.title against it, with or
    // without a leading '*'.
    QString titleHtml() const { return QStringLiteral("Конвертор псевдографических таблиц в html-формат"); }
};

// Unsaved edits put '*' in front of the title and mark the save button. The mark follows a
// comparison with the saved values, so typing the old value back clears it, and a save clears it
// and reports where the file went.
TEST_F(Unsaved, EditsAreMarkedInTheTitleAndOnTheSaveButtonUntilSavedOrUndone)
{
    // hasUnsavedSettings and window.unsaved are both checked, so the controller's state and what
    // the window shows stay in step.
    EXPECT_FALSE(controller.hasUnsavedSettings());
    EXPECT_EQ(window.title, titleHtml());
    EXPECT_FALSE(window.unsaved);

    setText(QStringLiteral("UpTH"), QStringLiteral("2"));
    controller.settingsEdited();
    EXPECT_TRUE(window.unsaved);
    EXPECT_EQ(window.title, u'*' + titleHtml());
    // Typing the old value back is no change.
    setText(QStringLiteral("UpTH"), QStringLiteral("1"));
    // Typing "1" back matches the file, so nothing is unsaved even though two edits were made.
    controller.settingsEdited();
    EXPECT_FALSE(window.unsaved);

    // A check box, then a save: the mark goes and the save says so.
    window.setChecked(QStringLiteral("UseLRaquo"), false);
    controller.settingsEdited();
    EXPECT_TRUE(window.unsaved);
    controller.saveSettings();
    EXPECT_FALSE(window.unsaved);
    EXPECT_EQ(window.title, titleHtml());
    // A successful save reports the file's full path as a notice, which is not a message box.
    EXPECT_EQ(window.notices.back(), QStringLiteral("Настройки сохранены в файле «%1».").arg(iniPath()));
    EXPECT_TRUE(readBytes(iniPath()).contains("UseLRaquo=N\r\n"));

    // The title names the format chosen.
    setText(controls::kOutputFormat, QStringLiteral("Markdown"));
    controller.settingsEdited();
    EXPECT_EQ(window.title, QStringLiteral("Конвертор псевдографических таблиц в формат Markdown"));
}

// Closing with unsaved settings asks to save, discard or stay. Staying keeps the window open and
// writes neither file. Discarding closes without writing. Saving writes and closes, but a save
// that is refused keeps the window open.
TEST_F(Unsaved, ClosingWithUnsavedSettingsAsksSaveDiscardOrStay)
{
    const QByteArray before = readBytes(iniPath());
    // The answers are given by index: 0 saves, 1 discards, 2 cancels, and -1 stands for the box
    // closed with Escape.
    const QStringList answers = {QStringLiteral("Сохранить"), QStringLiteral("Не сохранять"), QStringLiteral("Отмена")};
    // Nothing changed: no question.
    EXPECT_TRUE(controller.windowClosing());
    EXPECT_TRUE(window.questions.empty());

    setText(QStringLiteral("UpTH"), QStringLiteral("2"));
    for (int stay : {2, -1}) { // "Отмена", or the box closed by Escape
        // Aged each round so a configuration written when the window stays would show up in the
        // stamp.
        ageFile(cfgPath());
        const FileStamp config = stampOf(cfgPath());
        window.answers = {stay};
        EXPECT_FALSE(controller.windowClosing());
        EXPECT_EQ(window.questions.back().second, answers);
        // The question names the settings file by its full path.
        EXPECT_TRUE(window.questions.back().first.contains(iniPath()));
        EXPECT_EQ(readBytes(iniPath()), before);
        EXPECT_EQ(stampOf(cfgPath()), config) << "the window stays, as it was";
    }
    window.answers = {1};
    EXPECT_TRUE(controller.windowClosing());
    // Discarding closes the window but leaves the settings file as it was.
    EXPECT_EQ(readBytes(iniPath()), before);

    window.answers = {0};
    EXPECT_TRUE(controller.windowClosing());
    EXPECT_TRUE(readBytes(iniPath()).contains("UpTH=2\r\n"));

    // A save that is refused keeps the window open, the edits on screen.
    setText(QStringLiteral("AttributesTable"), QStringLiteral("{align=\"left\""));
    window.answers = {0};
    window.messages.clear();
    EXPECT_FALSE(controller.windowClosing());
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_TRUE(window.messages[0].first.startsWith(QStringLiteral("Настройки не сохранены.")));
}

// Restoring the defaults asks first and can be cancelled. Confirmed, it resets every control on
// every page, including format, rows, borders, whole-page, terminal and table number; it writes
// nothing.
TEST_F(Unsaved, RestoringTheDefaultsAsksAndResetsEveryControlOfEveryPage)
{
    setText(QStringLiteral("UpTH"), QStringLiteral("4"));
    window.setChecked(QStringLiteral("UseCaption"), false);
    setText(QStringLiteral("Recode"), QStringLiteral("KOI"));
    setText(controls::kOutputFormat, QStringLiteral("JSON"));
    setText(controls::kRowsMode, QStringLiteral("по строкам текста"));
    setText(controls::kBordersMode, QStringLiteral("ASCII"));
    window.setChecked(controls::kWholePage, true);
    window.setChecked(controls::kInTerminal, true);
    setText(controls::kTableNumber, QStringLiteral("3"));
    // Both maps are captured together so the cancel check covers every text and every check box.
    const auto screen = [this] { return std::pair(window.texts, window.checks); };
    const auto edited = screen();

    // Answer 1 is "Отмена", the second of the two buttons.
    window.answers = {1};
    controller.restoreDefaults();
    EXPECT_EQ(window.questions.back().second, (QStringList{QStringLiteral("Восстановить"), QStringLiteral("Отмена")}));
    EXPECT_EQ(screen(), edited) << "cancelled: nothing changes";

    controller.restoreDefaults();
    for (const SettingRow &setting : conversionSettings()) {
        SCOPED_TRACE(setting.key.toStdString());
        // Every flag's default is checked.
        if (setting.kind == SettingKind::Flag) {
            EXPECT_EQ(check(setting.key), CheckState::Checked);
        }
    }
    EXPECT_EQ(text(QStringLiteral("UpTH")), QStringLiteral("1"));
    EXPECT_EQ(text(QStringLiteral("Recode")), QStringLiteral("WIN"));
    EXPECT_EQ(text(controls::kOutputFormat), QStringLiteral("HTML"));
    // Rows and borders go back to the first entry of their choice lists.
    EXPECT_EQ(text(controls::kRowsMode), rowsChoices().front().text);
    EXPECT_EQ(text(controls::kBordersMode), bordersChoices().front().text);
    EXPECT_EQ(check(controls::kWholePage), CheckState::Unchecked);
    EXPECT_EQ(check(controls::kInTerminal), CheckState::Unchecked);
    EXPECT_EQ(text(controls::kTableNumber), QStringLiteral("0"));
    // The file held the defaults already: nothing is left unsaved.
    EXPECT_FALSE(window.unsaved);
    // restoreDefaults does not save; the file keeps its old bytes.
    EXPECT_EQ(readBytes(iniPath()), defaultSettingsFileBytes());
}

// settingValueProblem checks a typed value against the rules the file and the converter need:
// balanced braces, block counts, the code page and control characters. It returns the reason, or
// an empty string when the value can be written.
TEST(SettingValue, WhatWouldBreakTheFileIsFoundAsTyped)
{
    // Finds a setting by key; an unknown key gets a default-constructed row.
    const auto row = [](const char *key) {
        for (const SettingRow &setting : conversionSettings())
            if (setting.key == QLatin1String(key))
                return setting;
        // An unknown key yields a row with no key or kind set.
        return SettingRow{};
    };
    const struct {
        const char *key;
        QString text;
        // An empty string means the value passes.
        QString problem; // empty: the file takes it
    } cases[] = {
        {"AttributesTable", QStringLiteral("{align=\"center\"}"), {}},
        {"AttributesTable", QStringLiteral("{align=\"center\""), QStringLiteral("нет закрывающей скобки }.")},
        {"AttributesTable", QStringLiteral(" {}"), QStringLiteral("значение должно начинаться с открывающей скобки {.")},
        {"AttributesTable", QStringLiteral("{a} b"), QStringLiteral("после скобки } есть лишний текст «b».")},
        {"AttributesTable", QStringLiteral(""), {}}, // blank: refused by saving on its own
        {"AttributesTR", QStringLiteral("2 {a} {b}"), {}},
        {"AttributesTR", QStringLiteral("{a}"), {}},
        {"AttributesTR", QStringLiteral("3 {a} {b}"),
         QStringLiteral("указано блоков: 3, а в скобках {} записано: 2. Блоки разделяются одним пробелом.")},
        {"AttributesTR", QStringLiteral("2 {a}{b}"),
         QStringLiteral("указано блоков: 2, а в скобках {} записано: 2. Блоки разделяются одним пробелом.")},
        {"AttributesTR", QStringLiteral("0 {a}"),
         QStringLiteral("в начале должно стоять число блоков от 1 до 255 или сразу блок в скобках {}.")},
        {"AttributesTR", QStringLiteral("256 {a}"),
         QStringLiteral("в начале должно стоять число блоков от 1 до 255 или сразу блок в скобках {}.")},
        {"AttributesTR", QStringLiteral("1 {a} {b}"), QStringLiteral("после скобки } есть лишний текст «{b}».")},
        {"TextCaption", QStringLiteral("{Табл. }"), {}},
        {"TextCaption", QStringLiteral("{€}"), QStringLiteral("символов € нет в кодировке CP866 файла настроек.")},
        {"FirstTagsInTD", QStringLiteral("{<b>\n}"),
         QStringLiteral("в значении есть перевод строки или другой управляющий символ.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.text.toStdString());
        EXPECT_EQ(settingValueProblem(row(c.key), c.text), c.problem);
    }
    // The defaults all pass.
    for (const SettingRow &setting : conversionSettings())
        EXPECT_EQ(settingValueProblem(setting, setting.kind == SettingKind::Caption
                                                   ? QStringLiteral("{Табл. }")
                                                   : setting.defaultValue),
                  QString());
}

// A broken value is marked on the control as soon as it is typed. Saving and converting both
// refuse it and repeat the reason, and correcting the text clears the mark.
TEST_F(Unsaved, BrokenValueIsMarkedAsTypedAndRefusedBySaveAndConversion)
{
    const QByteArray before = readBytes(iniPath());
    setText(QStringLiteral("AttributesTable"), QStringLiteral("{align=\"left\""));
    controller.settingsEdited();
    // The reason names the field by its label; the save and conversion messages below wrap the
    // same sentence.
    const QString why = QStringLiteral("Поле «Стиль таблиц (атрибуты тегов <table>)» заполнено неверно: нет "
                                       "закрывающей скобки }.");
    // invalid maps each marked control to its reason, and holds only this one control.
    EXPECT_EQ(window.invalid, (QMap<QString, QString>{{QStringLiteral("AttributesTable"), why}}));

    controller.saveSettings();
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].first, QStringLiteral("Настройки не сохранены. ") + why
                                            + QStringLiteral("\nИсправьте это поле (оно отмечено цветом) и сохраните снова."));
    EXPECT_EQ(readBytes(iniPath()), before);

    writeBytes(path(QStringLiteral("a.txt")), "x");
    setText(controls::kSourceFile, path(QStringLiteral("a.txt")));
    // Conversion in the terminal, with an existing source file, so that nothing but the bad value
    // stops it.
    window.checks[controls::kInTerminal] = CheckState::Checked;
    controller.convert();
    // Refused before anything is launched: the launcher receives no request.
    EXPECT_TRUE(launcher.requests.empty());
    EXPECT_EQ(window.messages.back().first, QStringLiteral("Конвертирование не начато. ") + why
                                                + QStringLiteral("\nИсправьте это поле (оно отмечено цветом)."));

    setText(QStringLiteral("AttributesTable"), QStringLiteral("{align=\"left\"}"));
    controller.settingsEdited();
    EXPECT_TRUE(window.invalid.isEmpty());
}

// The number fields: the three settings and the converter's table number,
// where blank writes every table.
struct NumberField {
    // The control's key as used in window.texts.
    QString control;
    // The label the reason messages show in «».
    QString label;
    // The largest value accepted: 4294967294, one below the largest unsigned 32-bit value, for the
    // settings; 999999999 for the table number.
    qint64 max;
    // Only the table number may be empty, which writes every table.
    bool blankAllowed;
};
// The three number settings plus the table number, which is a conversion option and not a setting
// in the file.
const NumberField kNumberFields[] = {
    {QStringLiteral("UpTH"), QStringLiteral("Количество строк верхней шапки"), 4294967294, false},
    {QStringLiteral("LeftTH"), QStringLiteral("Количество столбцов левой шапки"), 4294967294, false},
    {QStringLiteral("FirstCaptionNum"), QStringLiteral("Начинать нумерацию таблиц в файле с"), 4294967294, false},
    {controls::kTableNumber, QStringLiteral("Только таблица №"), 999999999, true},
};

// Anything but plain ASCII digits within range is marked and refused: signs, spaces, separators,
// other scripts' digits, hex, overflow and, except for the table number, a blank. Conversion and
// saving both refuse, and no file is written.
TEST_F(Unsaved, NumberTheConverterWouldReadOtherwiseIsNamedAndRefusedBySaveAndConversion)
{
    writeBytes(path(QStringLiteral("a.txt")), "x");
    setText(controls::kSourceFile, path(QStringLiteral("a.txt")));
    window.checks[controls::kInTerminal] = CheckState::Checked;
    ageFile(iniPath());
    const FileStamp before = stampOf(iniPath());
    // %1 is the typed text and %2 the field's maximum.
    const QString notDigits = QStringLiteral("«%1» — не число. Пишите только цифры, без знаков, пробелов и запятых: "
                                             "от 0 до %2.");
    // What the converter would read instead: 0, 2, 2, 0 and so on.
    const QStringList typed = {QStringLiteral("q2w"), QStringLiteral("2.5"), QStringLiteral("2,5"),
                               QStringLiteral("-1"), QStringLiteral("+1"), QStringLiteral(" 5"),
                               QStringLiteral("5 "), QStringLiteral("٣"), QStringLiteral("0x10")};
    // Each field is checked alone, and reset to "1" at the end so the next field starts with no
    // marks.
    for (const NumberField &field : kNumberFields) {
        std::vector<std::pair<QString, QString>> cases; // typed, why
        for (const QString &text : typed)
            cases.emplace_back(text, notDigits.arg(text).arg(field.max));
        // One past the limit, for example 4294967295 for UpTH or 1000000000 for the table number.
        cases.emplace_back(QString::number(field.max + 1),
                           QStringLiteral("число больше %1, такого конвертор не примет.").arg(field.max));
        // Twenty digits exceed even a 64-bit integer, so checking it must not wrap around into a
        // value that fits.
        cases.emplace_back(QStringLiteral("99999999999999999999"),
                           QStringLiteral("число больше %1, такого конвертор не примет.").arg(field.max));
        if (!field.blankAllowed)
            cases.emplace_back(QString(), QStringLiteral("поле пустое, а нужно число от 0 до %1.").arg(field.max));
        for (const auto &[text, problem] : cases) {
            SCOPED_TRACE((field.control + u' ' + text).toStdString());
            window.messages.clear();
            setText(field.control, text);
            controller.settingsEdited();
            const QString why = QStringLiteral("Поле «%1» заполнено неверно: %2").arg(field.label, problem);
            EXPECT_EQ(window.invalid, (QMap<QString, QString>{{field.control, why}}));

            // convert runs before saving, so after it exactly one message exists, and saving then
            // adds the second.
            controller.convert();
            EXPECT_TRUE(launcher.requests.empty());
            ASSERT_EQ(window.messages.size(), 1u);
            EXPECT_EQ(window.messages[0].first, QStringLiteral("Конвертирование не начато. ") + why
                                                    + QStringLiteral("\nИсправьте это поле (оно отмечено цветом)."));
            // The table number is not in the settings file, so only conversion is tried for it.
            if (field.control != controls::kTableNumber) {
                controller.saveSettings();
                ASSERT_EQ(window.messages.size(), 2u);
                EXPECT_TRUE(window.messages[1].first.startsWith(QStringLiteral("Настройки не сохранены. ") + why));
                // The file was aged at the start, so any rewrite would change its stamp.
                EXPECT_EQ(stampOf(iniPath()), before) << "no file written";
            }
        }
        setText(field.control, QStringLiteral("1"));
        controller.settingsEdited();
        EXPECT_TRUE(window.invalid.isEmpty());
    }
}

// Every number the window accepts is written so that the converter's own reading gives the same
// value, and loading it back returns that value too. This runs only when the converter's reading
// code is built in.
TEST_F(Unsaved, EverySavedNumberIsReadByTheConverterAsTheWindowShowsIt)
{
#ifndef BOXLIFT_CONVERTER_READING
    GTEST_SKIP() << "built without the converter";
#else
    const struct {
        QString text;
        uint32_t read;
    } cases[] = {{QStringLiteral("0"), 0}, {QStringLiteral("7"), 7}, {QStringLiteral("007"), 7},
                 {QStringLiteral("2147483648"), 2147483648u}, {QStringLiteral("4294967294"), 4294967294u}};
    for (const NumberField &field : kNumberFields) {
        // The table number goes to the converter as an option, not into the file, so it has no
        // file value to compare.
        if (field.control == controls::kTableNumber)
            continue;
        for (const auto &c : cases) {
            SCOPED_TRACE((field.control + u' ' + c.text).toStdString());
            window.messages.clear();
            setText(field.control, c.text);
            controller.settingsEdited();
            EXPECT_TRUE(window.invalid.isEmpty());
            // saveSettingsTo returns whether it wrote the file; a false here ends this case.
            ASSERT_TRUE(controller.saveSettingsTo(iniPath()));
            const auto numbers = converterNumbers(readBytes(iniPath()).toStdString());
            // An empty map means the converter's reading rejected the file as a whole.
            ASSERT_FALSE(numbers.empty()) << "the converter takes the file";
            EXPECT_EQ(numbers.at(field.control.toStdString()), c.read);
            // And the window reads it back as the same number.
            controller.loadSettings(iniPath());
            // fieldNumber parses the control's text with the same maximum the settings use.
            EXPECT_EQ(fieldNumber(text(field.control), 4294967294), qint64(c.read));
        }
        setText(field.control, QStringLiteral("1"));
    }
#endif
}

// A blank or zero table number adds no --table option, so every table is written. Any other number
// is passed as --table=N without leading zeros.
TEST_F(Unsaved, TableNumberBlankOrZeroWritesEveryTableAndANumberOnlyThatOne)
{
    writeBytes(path(QStringLiteral("a.txt")), "x");
    setText(controls::kSourceFile, path(QStringLiteral("a.txt")));
    window.checks[controls::kInTerminal] = CheckState::Checked;
    // The launcher reports a started conversion, so convert goes through to the request.
    launcher.result.outcome = LaunchResult::Outcome::Started;
    const std::pair<QString, QString> cases[] = {
        {QString(), QString()}, {QStringLiteral("0"), QString()}, {QStringLiteral("003"), QStringLiteral("--table=3")},
        {QStringLiteral("999999999"), QStringLiteral("--table=999999999")}};
    for (const auto &[typed, option] : cases) {
        SCOPED_TRACE(typed.toStdString());
        launcher.requests.clear();
        setText(controls::kTableNumber, typed);
        controller.settingsEdited();
        EXPECT_TRUE(window.invalid.isEmpty());
        controller.convert();
        ASSERT_EQ(launcher.requests.size(), 1u);
        // filter keeps only arguments containing "--table", so extra or missing options show up in
        // the comparison.
        const QStringList tableOptions = launcher.requests[0].arguments.filter(QStringLiteral("--table"));
        EXPECT_EQ(tableOptions, option.isEmpty() ? QStringList() : QStringList{option});
    }
}

// For a format other than HTML, every setting except UpTH, LeftTH and DelSpaceInCells is greyed,
// each with the same reason naming the format. For HTML nothing is greyed.
TEST_F(Unsaved, SettingsTheChosenFormatIgnoresAreGreyedSayingWhy)
{
    // Markdown, CSV and JSON take the header rows and columns and the
    // trimming of cells; the rest dresses HTML alone.
    const QStringList usedByAll = {QStringLiteral("UpTH"), QStringLiteral("LeftTH"), QStringLiteral("DelSpaceInCells")};
    for (const QString &format : {QStringLiteral("Markdown"), QStringLiteral("CSV"), QStringLiteral("JSON"),
                                  QStringLiteral("HTML")}) {
        SCOPED_TRACE(format.toStdString());
        setText(controls::kOutputFormat, format);
        // formatChosen recomputes the greyed set from the format control.
        controller.formatChosen();
        QMap<QString, QString> expected;
        if (format != QStringLiteral("HTML")) {
            for (const SettingRow &setting : conversionSettings())
                if (!usedByAll.contains(setting.key))
                    expected[setting.key] =
                        QStringLiteral("Только для HTML: формат %1 эту настройку не использует.").arg(format);
        }
        // unused maps each greyed setting to the reason the window shows for it.
        EXPECT_EQ(window.unused, expected);
        // Twenty settings minus the three used by every format leaves 17 greyed.
        EXPECT_EQ(expected.size(), format == QStringLiteral("HTML") ? 0 : 17);
    }
}

// answersWithMnemonics puts "&" before the first letter of each answer that no earlier answer has
// taken, and doubles any "&" already in the text so it shows literally. An answer with no free
// letter gets no mark.
TEST(QuestionButtons, EachAnswerTakesAnAltLetterOfItsOwn)
{
    using namespace Qt::StringLiterals;
    const std::vector<std::pair<QStringList, QStringList>> cases = {
        // two answers starting alike: the second takes its next letter
        {{u"Открыть файл"_s, u"Отмена"_s}, {u"&Открыть файл"_s, u"О&тмена"_s}},
        {{u"Сохранить"_s, u"Не сохранять"_s, u"Отмена"_s}, {u"&Сохранить"_s, u"&Не сохранять"_s, u"&Отмена"_s}},
        // an "&" in a file name is shown, not taken for the Alt letter
        {{u"HTML в файл «a&b.html»"_s, u"&JSON"_s, u"Отмена"_s},
         {u"&HTML в файл «a&&b.html»"_s, u"&&&JSON"_s, u"&Отмена"_s}},
        // letters of another case are the same key; no free letter: none
        {{u"Да"_s, u"да"_s, u"ДА"_s}, {u"&Да"_s, u"д&а"_s, u"ДА"_s}},
    };
    for (const auto &[answers, shown] : cases)
        EXPECT_EQ(answersWithMnemonics(answers), shown) << answers.join(u" | ").toStdString();
}

// russianLetterOnKey maps a Latin key or punctuation key to the lowercase Russian letter on the
// same key, whatever the case of the Latin letter. Keys with no Russian letter, such as digits and
// "/", give a null QChar.
TEST(QuestionButtons, LatinKeyGivesTheRussianLetterOnTheSameKey)
{
    const std::pair<QChar, QChar> keys[] = {{u'r', u'к'}, {u'R', u'к'}, {u'q', u'й'}, {u',', u'б'}, {u'.', u'ю'},
                                            {u';', u'ж'}, {u'\'', u'э'}, {u'[', u'х'}, {u'`', u'ё'}, {u'm', u'ь'},
                                            {u'1', QChar()}, {u'/', QChar()}};
    for (const auto &[latin, russian] : keys)
        EXPECT_EQ(russianLetterOnKey(latin), russian) << QString(latin).toStdString();
}

} // namespace
} // namespace boxliftpad::testing
