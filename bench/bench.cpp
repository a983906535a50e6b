// Benchmarks: each case is timed several times and reported as its median
// beside a baseline measured in the same run, and their ratio.
//
//   tovik_bench generate DIR         writes the data files
//   tovik_bench CASE ARGS...         runs one case (see main)
#include "support/FormFixture.h"

#include "app/Version.h"
#include "platform/CheckBox.h"
#include "platform/FindDialogs.h"
#include "platform/Journal.h"
#include "platform/MenuItem.h"
#include "platform/PageControl.h"
#include "platform/RichEdit.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <random>
#include <unistd.h>

namespace {

constexpr int Runs = 5;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double timeMs(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

void report(const char *name, double measured, double baseline, const char *baselineName)
{
    std::printf("%-34s %10.1f ms   %-28s %10.1f ms   ratio %6.2f\n", name, measured, baselineName,
                baseline, baseline > 0 ? measured / baseline : 0.0);
    std::fflush(stdout);
}

// Calls `each` with every line of `bytes`, its line feed included.
template <typename Each> void forEachLine(const QByteArray &bytes, Each each)
{
    for (qsizetype start = 0; start < bytes.size();) {
        qsizetype end = bytes.indexOf('\n', start);
        end = end < 0 ? bytes.size() : end + 1;
        each(QByteArrayView(bytes.constData() + start, end - start));
        start = end;
    }
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Opens `path` in a fresh window and returns the time to the first paint.
double openInWindow(FormFixture &f, const QString &path)
{
    return timeMs([&] {
        f.OpenByPath(path);
        QCoreApplication::processEvents();
    });
}

double openInBareWidget(const QString &path)
{
    QsciScintilla editor;
    editor.resize(755, 450);
    editor.show();
    QCoreApplication::processEvents();
    return timeMs([&] {
        const QByteArray bytes = readAll(path);
        editor.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT,
                             static_cast<unsigned long>(bytes.size()), bytes.constData());
        editor.repaint();
        QCoreApplication::processEvents();
    });
}

void benchOpen(const QString &path, const char *name, bool wrap)
{
    QList<double> measured, baseline;
    for (int run = 0; run < Runs; ++run) {
        FormFixture f;
        f.form->CheckBox1->SetChecked(wrap);
        measured.append(openInWindow(f, path));
        baseline.append(openInBareWidget(path));
    }
    report(name, median(measured), median(baseline), "bare QScintilla load");
}

void benchReplaceAll(const QString &path)
{
    QList<double> measured, baseline;
    const QByteArray bytes = readAll(path);
    for (int run = 0; run < Runs; ++run) {
        FormFixture f;
        f.OpenByPath(path);
        f.form->Replace1->trigger();
        f.form->ReplaceDialog1->FindEdit()->setText(QStringLiteral("gamma"));
        f.form->ReplaceDialog1->ReplaceEdit()->setText(QStringLiteral("GAMMA!"));
        measured.append(timeMs([&] { f.form->ReplaceDialog1->ReplaceAllButton()->click(); }));
        baseline.append(timeMs([&] {
            QByteArray out;
            out.reserve(bytes.size() * 2);
            forEachLine(bytes, [&out](QByteArrayView line) {
                const qsizetype at = line.indexOf("gamma");
                if (at < 0) {
                    out += line;
                    return;
                }
                out += line.first(at);
                out += "GAMMA!";
                out += line.sliced(at + 5);
            });
        }));
    }
    report("Replace All, 1M lines", median(measured), median(baseline), "byte loop replacing");
}

void benchFind(const QString &path)
{
    QList<double> measured, baseline;
    const QByteArray bytes = readAll(path);
    for (int run = 0; run < Runs; ++run) {
        FormFixture f;
        f.OpenByPath(path);
        f.form->Find1->trigger();
        f.form->FindDialog1->FindEdit()->setText(QStringLiteral("nowhere-to-be-found"));
        measured.append(timeMs([&] { f.form->FindDialog1->FindNextButton()->click(); }));
        int found = 0;
        baseline.append(timeMs([&] {
            forEachLine(bytes, [&found](QByteArrayView line) {
                found += line.indexOf("nowhere-to-be-found") >= 0;
            });
        }));
        if (found)
            std::puts("unexpected match");
    }
    report("Find Next, no match, 1M lines", median(measured), median(baseline),
           "one pass over the text");
}

void benchSave(const QString &path)
{
    QList<double> measured, baseline;
    const QByteArray bytes = readAll(path);
    for (int run = 0; run < Runs; ++run) {
        FormFixture f;
        const QString copy = f.Path(QStringLiteral("copy.txt"));
        QFile::copy(path, copy);
        f.OpenByPath(copy);
        measured.append(timeMs([&] { f.form->Save1->trigger(); }));
        const QByteArray target = QFile::encodeName(f.Path(QStringLiteral("plain.txt")));
        baseline.append(timeMs([&] {
            const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            [[maybe_unused]] const auto written =
                ::write(fd, bytes.constData(), size_t(bytes.size()));
            ::close(fd);
        }));
    }
    report("Save, 1M lines", median(measured), median(baseline), "one write() of the bytes");
}

void benchKeystroke(const QString &path, const char *name)
{
    QList<double> first, later;
    for (int run = 0; run < Runs; ++run) {
        FormFixture f;
        f.OpenByPath(path);
        TRichEdit *editor = f.Editor(0);
        const long middle = editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH) / 2;
        editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(middle));
        QCoreApplication::processEvents();
        first.append(timeMs([&] {
            QTest::keyClick(editor, Qt::Key_X);
            editor->repaint();
        }));
        later.append(timeMs([&] {
            QTest::keyClick(editor, Qt::Key_Y);
            editor->repaint();
        }));
    }
    report(name, median(first), 16.0, "target: one frame");
    std::printf("%-34s %10.1f ms\n", "  (the keystroke after it)", median(later));
}

// The window's part of one recovery-file write of a changed 50 MB document:
// taking the text (the writing itself is on the writer thread).
void benchJournal(const QString &path)
{
    FormFixture f;
    f.OpenByPath(path);
    f.Type(0, QStringLiteral("x"));
    auto *entry = f.Editor(0)->findChild<TJournalEntry *>();
    QSignalSpy written(entry, &TJournalEntry::Written);
    // The first write also makes the buffer the text is taken into.
    if (!written.wait(60000))
        std::puts("no recovery file written");
    QList<double> measured;
    for (int run = 0; run < Runs; ++run) {
        f.Type(0, QStringLiteral("y"));
        measured.append(timeMs([&] { entry->Snapshot(); }));
        if (!written.wait(60000))
            std::puts("no recovery file written");
    }
    report("journal write stall, 50 MB", median(measured), 16.0, "target: one frame");
}

void benchMemory(const QString &path)
{
    const auto status = [](const char *field) {
        for (const QByteArray &line : readAll(QStringLiteral("/proc/self/status")).split('\n')) {
            if (line.startsWith(field))
                return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
        return 0.0;
    };
    FormFixture f;
    QCoreApplication::processEvents();
    const double idle = status("VmRSS:");
    f.OpenByPath(path);
    QCoreApplication::processEvents();
    const double peak = status("VmHWM:");
    const double size = double(QFileInfo(path).size()) / (1 << 20);
    std::printf(
        "%-34s %10.1f MB   peak %.1f MB = %.2f x the file; above the idle %.1f MB: %.2f x\n",
        "memory, 50 MB file", size, peak, peak / size, idle, (peak - idle) / size);
}

void benchHandOff(const QString &tovik, const QString &bare, const QString &file)
{
    QList<double> measured, baseline;
    FormFixture f;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), f.RuntimePath());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (int run = 0; run < Runs; ++run) {
        QProcess second;
        second.setProcessEnvironment(environment);
        measured.append(timeMs([&] {
            second.start(tovik, {file});
            while (f.form->DocCount == 0)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }));
        second.waitForFinished();
        f.form->CloseAll1->trigger();
        QProcess plain;
        plain.setProcessEnvironment(environment);
        baseline.append(timeMs([&] {
            plain.start(bare);
            plain.waitForFinished();
        }));
    }
    report("hand-off, 1 KB file", median(measured), median(baseline), "bare Qt program start");
}

// Start until the window is on the screen and the program idle, under the
// X server of DISPLAY.
void benchColdStart(const QString &tovik, const QString &bareWindow)
{
    const auto startUntilMapped = [](const QString &program, const QString &title) {
        QTemporaryDir dir;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        process.setProcessEnvironment(environment);
        const double ms = timeMs([&] {
            process.start(program);
            for (;;) {
                QProcess probe;
                probe.start(QStringLiteral("xwininfo"), {"-name", title});
                probe.waitForFinished();
                if (probe.readAllStandardOutput().contains("IsViewable"))
                    break;
            }
        });
        process.kill();
        process.waitForFinished();
        return ms;
    };
    QList<double> measured, baseline;
    for (int run = 0; run < Runs; ++run) {
        measured.append(startUntilMapped(tovik, QStringLiteral(TOVIK_TITLE)));
        baseline.append(startUntilMapped(bareWindow, QStringLiteral("Bare 1.9")));
    }
    report("cold start to the window", median(measured), median(baseline),
           "bare window, menu, editor");
}

void generate(const QString &directory)
{
    QDir().mkpath(directory);
    std::mt19937 random(20261222);
    const char *words[] = {"alpha", "beta",  "gamma",  "delta", "epsilon",
                           "zeta",  "theta", "lambda", "sigma", "omega"};
    QByteArray big;
    big.reserve(50 << 20);
    for (int line = 0; line < 1000000; ++line) {
        QByteArray text;
        while (text.size() < 47)
            text += QByteArray(words[random() % 10]) + ' ';
        big += text.left(47) + "\r\n";
    }
    QByteArray longLines;
    for (int line = 0; line < 5; ++line) {
        QByteArray text;
        while (text.size() < (2 << 20))
            text += QByteArray(words[random() % 10]) + ' ';
        longLines += text.left(2 << 20) + "\n";
    }
    for (const auto &[name, bytes] :
         {std::pair{"big-50mb.txt", big}, std::pair{"long-lines-10mb.txt", longLines},
          std::pair{"small-1kb.txt", big.left(1024)}}) {
        QFile file(directory + QLatin1Char('/') + QLatin1String(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    PrepareTestApplication();
    QStringList args = QApplication::arguments().mid(1);
    // Windows change the current directory: the files are named absolutely.
    for (qsizetype i = 1; i < args.size(); ++i)
        args[i] = QFileInfo(args[i]).absoluteFilePath();
    const QString command = args.value(0);
    if (command == QLatin1String("generate"))
        generate(args.value(1));
    else if (command == QLatin1String("open"))
        benchOpen(args.value(1), "open 50 MB, 1M lines", false);
    else if (command == QLatin1String("longlines")) {
        benchOpen(args.value(1), "open 5 lines of 2 MB, no wrap", false);
        benchOpen(args.value(1), "open 5 lines of 2 MB, wrap", true);
        benchKeystroke(args.value(1), "keystroke in a 2 MB line");
    } else if (command == QLatin1String("replace"))
        benchReplaceAll(args.value(1));
    else if (command == QLatin1String("find"))
        benchFind(args.value(1));
    else if (command == QLatin1String("save"))
        benchSave(args.value(1));
    else if (command == QLatin1String("keystroke"))
        benchKeystroke(args.value(1), "keystroke, 1M-line document");
    else if (command == QLatin1String("journal"))
        benchJournal(args.value(1));
    else if (command == QLatin1String("memory"))
        benchMemory(args.value(1));
    else if (command == QLatin1String("handoff"))
        benchHandOff(args.value(1), args.value(2), args.value(3));
    else if (command == QLatin1String("coldstart"))
        benchColdStart(args.value(1), args.value(2));
    else {
        std::fprintf(stderr, "unknown case\n");
        return 2;
    }
    return 0;
}
