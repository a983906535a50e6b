/*
 * Runs the program's main window inside a scratch directory and drives it the way a user would,
 * for tests that look at the result. The constructor points the working directory and the XDG
 * variables into that directory before it creates the window, and the destructor undoes this after
 * the window is gone. Dialogs the window asks for are answered from the scripted `ui`, so an
 * answer has to be queued before the action that needs it. The other functions read or write files
 * by their raw name bytes, send drops, and inspect tabs, notices and drawn marks.
 */
#include "support/FormFixture.h"

#include "app/InitializeApplication.h"
#include "editor/RichEdit.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/MultiLineTabBar.h"
#include "platform/controls/PageControl.h"
#include "platform/dialogs/NoticeBar.h"
#include "system/FileNames.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

void PrepareTestApplication()
{
    QApplication::setApplicationName(QStringLiteral("tovik"));
    InitializeApplication();
}

FormFixture::Preparation FormFixture::Settings(const QByteArray &bytes)
{
    // `bytes` is captured by value, so the preparation can be kept, for example in a test's data
    // row, after the argument is gone.
    return [bytes](const QString &path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the settings file");
    };
}

// The initialisers save the old directory and variables before the body replaces them. The window
// comes last, so that it starts with the scratch paths, the settings file and the scripted answers
// already in place.
FormFixture::FormFixture(QSize screen, const Preparation &prepareSettings,
                         const QStringList &arguments,
                         const std::function<void(FormFixture &)> &beforeForm)
    : m_previousDir(QDir::currentPath()), m_previousConfig(qgetenv("XDG_CONFIG_HOME")),
      m_previousRuntime(qgetenv("XDG_RUNTIME_DIR")), m_previousState(qgetenv("XDG_STATE_HOME"))
{
    QDir::setCurrent(m_dir.path());
    qputenv("XDG_CONFIG_HOME", Path(QStringLiteral("config")).toLocal8Bit());
    QDir().mkpath(RuntimePath());
    // Owner-only access, mode 0700, is what the XDG specification asks of a runtime directory;
    // mkpath() alone would leave the mode to the umask.
    QFile::setPermissions(RuntimePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", RuntimePath().toLocal8Bit());
    qputenv("XDG_STATE_HOME", StatePath().toLocal8Bit());
    QDir().mkpath(QFileInfo(SettingsPath()).path());
    if (prepareSettings)
        prepareSettings(SettingsPath());
    // Set before `beforeForm` runs, so that callback can still change the screen size the window
    // will see.
    ui.Screen = screen;
    if (beforeForm)
        beforeForm(*this);
    form = std::make_unique<TForm1>(ui, arguments);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qWarning("the main window was not exposed");
}

FormFixture::~FormFixture()
{
    // The window goes first, while its directories and variables still stand and `ui`, which it
    // was given by reference, is alive.
    form.reset();
    QDir::setCurrent(m_previousDir);
    qputenv("XDG_CONFIG_HOME", m_previousConfig);
    qputenv("XDG_RUNTIME_DIR", m_previousRuntime);
    qputenv("XDG_STATE_HOME", m_previousState);
    // Qt cannot remove names that are not UTF-8.
    std::error_code ignored;
    std::filesystem::remove_all(EncodeFileName(m_dir.path()).toStdString(), ignored);
}

QString FormFixture::Path(const QString &name) const
{
    return m_dir.filePath(name);
}

QString FormFixture::File(const QString &name, const QByteArray &bytes)
{
    const QString path = Path(name);
    WriteFile(path, bytes);
    return path;
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    // On the name's own bytes, which need not be UTF-8.
    const std::filesystem::path name = EncodeFileName(path).toStdString();
    // A failure here is not lost: the open below then fails as well and ends the test.
    std::error_code ignored;
    std::filesystem::create_directories(name.parent_path(), ignored);
    QFile file;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // AutoCloseHandle hands the descriptor to `file`, which closes it on leaving the function.
    if (fd < 0 || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) ||
        file.write(bytes) != bytes.size())
        qFatal("cannot write the fixture file %s", qPrintable(DisplayFileName(path)));
}

QByteArray NumberedLines(int count, QByteArrayView lineBreak, int first)
{
    QByteArray text;
    for (int i = first; i < first + count; ++i)
        text += "line " + QByteArray::number(i) + lineBreak.toByteArray();
    return text;
}

QByteArray ReadFile(const QString &path)
{
    QFile file;
    QString reason;
    // An empty file gives an empty array, so it can be told from one that could not be opened.
    return OpenRegularFile(file, path, &reason) ? file.readAll() : QByteArray("<missing>");
}

bool OpenToOthers(const QString &directory)
{
    return chmod(EncodeFileName(directory).constData(), 0777) == 0;
}

bool GiveToAnotherUser(const QString &directory)
{
    constexpr uid_t nobody = 65534;
    return chown(EncodeFileName(directory).constData(), nobody, nobody) == 0;
}

bool DropOn(QWidget *target, const QMimeData &data)
{
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The enter event has to come first: Qt passes a drop on to the widget that accepted the drag.
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

void FormFixture::New()
{
    form->New1->trigger();
}

void FormFixture::Open(const QString &path)
{
    // Queued before the trigger, because a dialog that finds the script empty ends the test
    // process. Answers are taken in order, so one left over from earlier would be used in place of
    // this path.
    ui.ChooseFile(path);
    form->Open1->trigger();
}

void FormFixture::OpenByPath(const QString &path)
{
    form->Run([this, &path] { form->OpenPath(path); });
}

QString FormFixture::NewFault()
{
    // Both counts are taken before the command, so that what it adds can be told apart. With 2
    // documents before, there must be 3 after, and the new one is looked for in slot 2.
    const int documents = DocCount();
    const qsizetype shown = ui.Shown.size();
    New();
    QStringList fault;
    if (DocCount() != documents + 1)
        fault.append(
            QStringLiteral("%1 documents instead of %2").arg(DocCount()).arg(documents + 1));
    else if (Sheet(documents)->Hint() != TForm1::Untitled || !Editor(documents)->Bytes().isEmpty())
        fault.append(QStringLiteral("the new document is %1").arg(Sheet(documents)->Hint()));
    if (ui.Shown.size() != shown)
        fault.append(QStringLiteral("shown: ") + ui.Texts().mid(shown).join(QLatin1Char('|')));
    return fault.join(QStringLiteral("; "));
}

void FormFixture::Type(int slot, const QString &text)
{
    // The page is brought to the front first, so the keys go to an editor that is showing, as they
    // would for a user.
    form->PageControl1->SetActivePage(form->Sheets[slot]);
    QTest::keyClicks(form->Editors[slot], text);
}

TRichEdit *FormFixture::Editor(int slot) const
{
    return form->Editors[slot];
}

QWidget *FormFixture::HelpWindow() const
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto help = std::find_if(windows.begin(), windows.end(), [](QWidget *window) {
        return window->objectName() == QLatin1String("Form2");
    });
    return help == windows.end() ? nullptr : *help;
}

bool FormFixture::ChangedMark(int slot) const
{
    const auto *bar = form->PageControl1->findChild<TMultiLineTabBar *>();
    return bar && bar->Changed(slot);
}

namespace {

// The contrast ratio of two colours, from their relative luminance.
double contrast(const QColor &a, const QColor &b)
{
    // Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted.
    // White gives 1 and black 0, so their contrast is 1.05 / 0.05 = 21.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour is put on top, so the order of the arguments does not matter and equal
    // colours give 1.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

} // namespace

double FormFixture::MarkContrast(int slot) const
{
    auto *bar = form->PageControl1->findChild<TMultiLineTabBar *>();
    const QImage image = bar->grab().toImage();
    // The grabbed image is in device pixels while MarkRect() is in the widget's own units. At a
    // ratio of 2, a mark with its left edge at 95 has its face sampled at x = 95 * 2 - 4 = 186.
    const qreal ratio = image.devicePixelRatio();
    const QRectF mark = bar->MarkRect(slot);
    const QPointF centre = mark.center() * ratio;
    // Between the caption and the mark: the tab's face.
    const QPointF face(mark.left() * ratio - 2 * ratio, centre.y());
    return contrast(image.pixelColor(centre.toPoint()), image.pixelColor(face.toPoint()));
}

TNoticeBar *FormFixture::Notice(int slot) const
{
    auto *bar = Sheet(slot) ? Sheet(slot)->findChild<TNoticeBar *>() : nullptr;
    // A bar that exists but is closed counts as no notice.
    return bar && bar->IsOpen() ? bar : nullptr;
}

QString FormFixture::NoticeText(int slot) const
{
    const TNoticeBar *bar = Notice(slot);
    return bar ? bar->Text() : QString();
}

QStringList FormFixture::NoticeAnswers(int slot) const
{
    const TNoticeBar *bar = Notice(slot);
    // The order of the answers is kept, since AnswerNotice() uses the position in this list as the
    // button's index.
    QStringList answers = bar ? bar->Answers() : QStringList();
    for (QString &answer : answers)
        answer.remove(QLatin1Char('&'));
    return answers;
}

bool FormFixture::AnswerNotice(int slot, const QString &answer)
{
    // An index of 0 or more also proves that Notice() is not null, as without a notice the list is
    // empty and indexOf() gives -1.
    const qsizetype index = NoticeAnswers(slot).indexOf(answer);
    QPushButton *button = index >= 0 ? Notice(slot)->Button(int(index)) : nullptr;
    // A hidden button is refused, since a user could not click it.
    if (!button || !button->isVisible())
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

int FormFixture::ActiveSlot() const
{
    return form->PageControl1->ActivePageIndex();
}
