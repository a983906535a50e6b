// Benchmarks: each case is timed several times and reported as its median
// beside a baseline measured in the same run, and their ratio.
//
//   tovik_bench generate DIR         writes the data files
//   tovik_bench CASE ARGS...         runs one case (see main)
#include "support/FormFixture.h"

#include "app/Version.h"
#include "documents/JournalEntry.h"
#include "editor/RichEdit.h"
#include "platform/controls/CheckBox.h"
#include "platform/controls/MenuItem.h"
#include "platform/controls/PageControl.h"
#include "platform/dialogs/FindDialogs.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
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
#include <memory>
#include <random>
#include <unistd.h>

namespace {

// An odd count, so that the median is a value that was really measured: with 5 runs, the third
// smallest.
constexpr int Runs = 5;

// Sorts its own copy, so the caller's list keeps the order of the runs. The list must not be
// empty. An even count gives the upper of the two middle values.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the work once on the calling thread and returns wall-clock milliseconds. The division is
// done on the nanosecond count in floating point, so work shorter than a millisecond still gets a
// usable figure.
double timeMs(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Prints one row of the table. A baseline that is zero or negative, such as the -1 of a program
// that did not start, prints a ratio of 0.00 instead of being divided by.
void report(const char *name, double measured, double baseline, const char *baselineName)
{
    std::printf("%-34s %10.1f ms   %-28s %10.1f ms   ratio %6.2f\n", name, measured, baselineName,
                baseline, baseline > 0 ? measured / baseline : 0.0);
    // Cases can take minutes; flushing shows each row as it is ready even when the output goes to
    // a pipe or file.
    std::fflush(stdout);
}

// Calls `each` with every line of `bytes`, its line feed included.
template <typename Each> void forEachLine(const QByteArray &bytes, Each each)
{
    // Text after the last line feed counts as a line too, and a final line feed starts no extra
    // empty one: "a\nb" gives "a\n" and "b", "a\n" gives one line, and empty input gives no call.
    // The views point into the array, so they are valid only while it is unchanged.
    for (qsizetype start = 0; start < bytes.size();) {
        qsizetype end = bytes.indexOf('\n', start);
        end = end < 0 ? bytes.size() : end + 1;
        each(QByteArrayView(bytes.constData() + start, end - start));
        start = end;
    }
}

// A file that cannot be opened reads as an empty array.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Opens `path` in a fresh window and returns the time to the first paint.
double openInWindow(FormFixture &f, const QString &path)
{
    // Painting is queued as an event, so the events are processed inside the timed part; without
    // that the time would end before anything was drawn.
    return timeMs([&] {
        f.OpenByPath(path);
        QCoreApplication::processEvents();
    });
}

// The widget is built, shown and painted empty before the clock starts. What is timed is reading
// the file, handing the bytes over and painting them, which is the least an editor on the same
// component has to do.
double openInBareWidget(const QString &path)
{
    QsciScintilla editor;
    editor.resize(755, 450);
    editor.show();
    QCoreApplication::processEvents();
    return timeMs([&] {
        const QByteArray bytes = readAll(path);
        // The length is passed along with the pointer, so zero bytes in the file do not end the
        // text early.
        editor.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT,
                             static_cast<unsigned long>(bytes.size()), bytes.constData());
        editor.repaint();
        QCoreApplication::processEvents();
    });
}

// Wrapping is set before the file is opened, so its layout work falls inside the measured time.
// The baseline widget is left at its default of no wrapping in both cases, so the wrapped ratio
// also contains the cost of wrapping itself.
void benchOpen(const QString &path, const char *name, bool wrap)
{
    QList<double> measured, baseline;
    for (int run = 0; run < Runs; ++run) {
        // Every run gets a new window, so that no document or layout cache from an earlier run
        // shortens this one.
        FormFixture f;
        f.form->CheckBox1->SetChecked(wrap);
        measured.append(openInWindow(f, path));
        baseline.append(openInBareWidget(path));
    }
    report(name, median(measured), median(baseline), "bare QScintilla load");
}

// Opening the file, bringing up the dialog and filling in both fields happen outside the clock;
// only the click on the button is timed. The document has to be opened anew for each run, because
// after one pass there is no lower-case "gamma" left to replace.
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
            // Reserved ahead so that the baseline is not slowed by repeated growing and copying of
            // its result.
            out.reserve(bytes.size() * 2);
            forEachLine(bytes, [&out](QByteArrayView line) {
                const qsizetype at = line.indexOf("gamma");
                if (at < 0) {
                    out += line;
                    return;
                }
                out += line.first(at);
                out += "GAMMA!";
                // 5 is the length of "gamma". For "beta gamma x\n" the match is at 5, so the
                // pieces are the first 5 bytes, the new word, and everything from byte 10 on.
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
        // The generated text is made of ten fixed words, none of which can form this string, so
        // the search has to cover the text without an early stop.
        f.form->FindDialog1->FindEdit()->setText(QStringLiteral("nowhere-to-be-found"));
        measured.append(timeMs([&] { f.form->FindDialog1->FindNextButton()->click(); }));
        int found = 0;
        baseline.append(timeMs([&] {
            forEachLine(bytes, [&found](QByteArrayView line) {
                // The comparison adds 0 or 1, so the sum is the number of lines that match.
                found += line.indexOf("nowhere-to-be-found") >= 0;
            });
        }));
        // Checked outside the timed part. A match would mean the search stopped early and its time
        // says nothing about a full pass; reading the count also gives the loop above a result
        // that is used.
        if (found)
            std::puts("unexpected match");
    }
    report("Find Next, no match, 1M lines", median(measured), median(baseline),
           "one pass over the text");
}

// Works on a copy of the data file, because saving writes back to the path that was opened and the
// original has to stay the same for later runs and cases.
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
        // Opening, truncating and closing are part of the baseline, but there is no fsync, so it
        // measures handing the bytes to the kernel and not their arrival on the disk.
        baseline.append(timeMs([&] {
            const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            [[maybe_unused]] const auto written =
                ::write(fd, bytes.constData(), size_t(bytes.size()));
            ::close(fd);
        }));
    }
    report("Save, 1M lines", median(measured), median(baseline), "one write() of the bytes");
}

// Types two characters at the middle of the document and times them apart. Scintilla keeps its
// text in a gap buffer, so the first insertion at a new place may have to move a large part of the
// text, while the next one at the same place does not.
void benchKeystroke(const QString &path, const char *name)
{
    QList<double> first, later;
    for (int run = 0; run < Runs; ++run) {
        FormFixture f;
        f.OpenByPath(path);
        TRichEdit *editor = f.Editor(0);
        const long middle = editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH) / 2;
        editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(middle));
        // Lets the scrolling and painting caused by the jump finish first, so that they are not
        // charged to the first key.
        QCoreApplication::processEvents();
        first.append(timeMs([&] {
            QTest::keyClick(editor, Qt::Key_X);
            // Forces the paint at once, so the time covers the key up to the changed text being
            // drawn and not just the edit.
            editor->repaint();
        }));
        later.append(timeMs([&] {
            QTest::keyClick(editor, Qt::Key_Y);
            editor->repaint();
        }));
    }
    // The second figure is a fixed goal in milliseconds, not a measurement: a ratio below 1 means
    // the key fits into the frame.
    report(name, median(first), 16.0, "target: one frame");
    std::printf("%-34s %10.1f ms\n", "  (the keystroke after it)", median(later));
}

// The window's part of one recovery-file write of a changed 50 MB document:
// taking the text (the writing itself is on the writer thread).
void benchJournal(const QString &path)
{
    FormFixture f;
    f.OpenByPath(path);
    // Changes the document, so that there is something for the recovery file to hold.
    f.Type(0, QStringLiteral("x"));
    auto *entry = f.Editor(0)->findChild<TJournalEntry *>();
    QSignalSpy written(entry, &TJournalEntry::Written);
    // The first write also makes the buffer the text is taken into.
    if (!written.wait(60000))
        std::puts("no recovery file written");
    QList<double> measured, writing, baseline;
    const QByteArray bytes = readAll(path);
    const QByteArray plain = QFile::encodeName(f.Path(QStringLiteral("plain.txt")));
    for (int run = 0; run < Runs; ++run) {
        // Each run edits the document again, so that the snapshot has a new state to write.
        f.Type(0, QStringLiteral("y"));
        // Started before the snapshot and read after the signal, so the writing time includes the
        // stall that is measured separately inside it.
        QElapsedTimer writer;
        writer.start();
        measured.append(timeMs([&] { entry->Snapshot(); }));
        // Waiting runs the event loop, which is how a signal sent from another thread gets
        // delivered here.
        if (!written.wait(60000))
            std::puts("no recovery file written");
        writing.append(double(writer.nsecsElapsed()) / 1e6);
        // Unlike the baseline for saving, this one ends with fsync, because the write it is
        // compared with also waits for the disk.
        baseline.append(timeMs([&] {
            const int fd = ::open(plain.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            [[maybe_unused]] const auto done = ::write(fd, bytes.constData(), size_t(bytes.size()));
            ::fsync(fd);
            ::close(fd);
        }));
    }
    report("journal write stall, 50 MB", median(measured), 16.0, "target: one frame");
    // The writer thread's whole job: the file written, checksummed, synced
    // and renamed into place.
    report("journal write, 50 MB, writer", median(writing), median(baseline), "write() and fsync");
}

// VmHWM is the highest resident size the process has ever had and does not fall when memory is
// freed. The figure therefore means something only when this case has the process to itself, as it
// does when main runs one case per start.
void benchMemory(const QString &path)
{
    // Finds a field by its name and converts its kB to MB: "VmRSS:  102400 kB" loses the name and
    // the blanks, the first word is 102400, and the result is 100.0. A field that is not there
    // gives 0.
    const auto status = [](const char *field) {
        for (const QByteArray &line : readAll(QStringLiteral("/proc/self/status")).split('\n')) {
            if (line.startsWith(field))
                return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
        return 0.0;
    };
    FormFixture f;
    QCoreApplication::processEvents();
    // Read before the file is opened, so that the cost of the empty window can be taken off the
    // peak.
    const double idle = status("VmRSS:");
    f.OpenByPath(path);
    QCoreApplication::processEvents();
    const double peak = status("VmHWM:");
    const double size = double(QFileInfo(path).size()) / (1 << 20);
    std::printf(
        "%-34s %10.1f MB   peak %.1f MB = %.2f x the file; above the idle %.1f MB: %.2f x\n",
        "memory, 50 MB file", size, peak, peak / size, idle, (peak - idle) / size);
}

// The form in this process plays the program that is already running. The second program is
// started with the same runtime directory, finds it there and passes the file on; the time ends
// when the document has arrived.
void benchHandOff(const QString &tovik, const QString &bare, const QString &file)
{
    QList<double> measured, baseline;
    FormFixture f;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), f.RuntimePath());
    // The started programs need no display, so the case runs without an X server.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (int run = 0; run < Runs; ++run) {
        QProcess second;
        second.setProcessEnvironment(environment);
        measured.append(timeMs([&] {
            second.start(tovik, {file});
            // The receiving window lives on this thread, so its events have to be processed while
            // waiting; a plain wait for the other process would leave the request unanswered.
            while (f.DocCount() == 0)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }));
        // The second program's exit is waited for outside the clock, since the user already has
        // the document by then.
        second.waitForFinished();
        // Brings the document count back to zero. Otherwise the wait in the next run would end at
        // once and measure nothing.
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
    // Starts a program and asks xwininfo over and over until a window of that title is viewable.
    // Each probe is a process of its own, so the result is only as fine as one probe takes; both
    // programs are measured with the same coarseness. The title has to match the window's exactly.
    const auto startUntilMapped = [](const QString &program, const QString &title) {
        // An empty directory for each start, so that no running instance is found there and no
        // settings of an earlier run are read.
        QTemporaryDir dir;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
        // The benchmark itself may run on the offscreen platform; an inherited setting would keep
        // the window from ever reaching the X server.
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

// Long lines against SciTE, both started as real programs under the X server
// of DISPLAY, in the same window size and font, and timed the same way: from
// the start (or the key sent) until the program is idle again, that is until
// its main thread and the X server have done no more than a trickle of work
// (a caret blink) for IdleGap; the time is that of the last busy moment.
class PeerProgram
{
public:
    // Only prepares the process. The home directory exists from here on, so settings can be
    // written into it before the program is started.
    PeerProgram(const QString &program, const QStringList &arguments, qint64 xServer)
        : m_xServer(xServer)
    {
        m_home.reset(new QTemporaryDir);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // All six point at the one temporary directory, so neither program picks up the user's
        // settings or session, and nothing is left behind.
        for (const char *name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                                 "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            environment.insert(QLatin1String(name), m_home->path());
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(program);
        m_process.setArguments(arguments);
    }
    // The process has to be gone before the members are destroyed, because the temporary directory
    // it uses is removed with them.
    ~PeerProgram()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    // Starts the program and returns the time until its window shows and it
    // is idle, or a negative time when it does not get there.
    double StartToIdle()
    {
        // The same timer is passed on to the idle wait, so the result counts from before the
        // process was started and not from when its window was found.
        QElapsedTimer timer;
        timer.start();
        m_process.start();
        if (!m_process.waitForStarted())
            return -1;
        while (m_window.isEmpty() && timer.elapsed() < Limit) {
            const QByteArray found =
                run({"search", "--onlyvisible", "--pid", QString::number(m_process.processId())});
            // xdotool prints one window number per line, and the first is taken. While there is no
            // window the output is empty, and so the search goes on.
            m_window = found.split('\n').value(0).trimmed();
        }
        if (m_window.isEmpty())
            return -1;
        // Keys are sent later without naming a window and go to the one with the focus, so the
        // focus has to be here first.
        run({"windowfocus", "--sync", QString::fromLatin1(m_window)});
        return untilIdle(timer);
    }

    // Tovik's word wrap, in its settings file.
    void SetWrap(bool wrap)
    {
        // The program's configuration directory is the temporary home, so the file is found there.
        // It has to be written before StartToIdle, since a program already running would have read
        // its settings.
        QDir().mkpath(m_home->filePath(QStringLiteral("tovik")));
        QFile settings(m_home->filePath(QStringLiteral("tovik/tovik.cfg")));
        settings.open(QIODevice::WriteOnly);
        // Only the first line carries the wrap setting; the second is the same in both cases.
        settings.write(wrap ? "1\r\n0\r\n" : "0\r\n0\r\n");
    }

    // Sends a key (xdotool's name for it) and returns the time until idle.
    double Key(const QString &key)
    {
        // Started before xdotool, so that tool's own running time is part of the result, for both
        // programs alike.
        QElapsedTimer timer;
        timer.start();
        run({"key", key});
        return untilIdle(timer);
    }

    // Clicks at `x` pixels from the window's right edge and `y` from its top
    // and returns the time until idle.
    double ClickFromRight(int x, int y)
    {
        const QByteArray geometry =
            run({"getwindowgeometry", "--shell", QString::fromLatin1(m_window)});
        int width = 0;
        for (const QByteArray &line : geometry.split('\n')) {
            if (line.startsWith("WIDTH="))
                width = line.mid(6).toInt();
        }
        QElapsedTimer timer;
        timer.start();
        run({"mousemove", "--window", QString::fromLatin1(m_window), QString::number(width - x),
             QString::number(y), "click", "1"});
        return untilIdle(timer);
    }

private:
    // Both this and the gap below are in milliseconds. The limit of three minutes ends the search
    // for a window as well as the wait for idle.
    static constexpr qint64 Limit = 180000;
    static constexpr qint64 IdleGap = 300;
    // CPU time in one poll interval above which the program is busy.
    static constexpr qint64 BusyNs = 300000;

    static QByteArray run(const QStringList &arguments)
    {
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), arguments);
        xdotool.waitForFinished();
        return xdotool.readAllStandardOutput();
    }

    // The first number in a schedstat file is the time spent on the CPU in nanoseconds, counted up
    // since the start. A file that cannot be read counts as 0, so without a valid X server process
    // only the program itself is watched.
    static qint64 cpuNs(const QString &schedstat)
    {
        QFile file(schedstat);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return file.readAll().split(' ').value(0).toLongLong();
    }

    // Adds the program's main thread, whose thread number equals the process number, and the X
    // server, because drawing goes on there after the program has sent its requests. Worker
    // threads are not counted. Only differences between two calls mean anything.
    qint64 busyNs() const
    {
        const QString pid = QString::number(m_process.processId());
        return cpuNs(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid)) +
               cpuNs(QStringLiteral("/proc/%1/schedstat").arg(m_xServer));
    }

    // Samples the CPU time about every 2 ms and notes the moment whenever it grew by more than
    // BusyNs. The quiet gap is needed to recognise idleness but is not part of the result: work up
    // to 840 ms is recognised as finished at about 1140 ms and returned as 840. When the limit is
    // reached, the last busy moment so far is returned.
    double untilIdle(const QElapsedTimer &timer) const
    {
        // Starts at the present moment, so a program that is already idle gets the time spent
        // until this call, and still has to stay quiet for a whole gap.
        qint64 lastBusy = timer.nsecsElapsed();
        qint64 before = busyNs();
        while (timer.nsecsElapsed() - lastBusy < IdleGap * 1000000 && timer.elapsed() < Limit) {
            ::usleep(2000);
            const qint64 now = busyNs();
            if (now - before > BusyNs)
                lastBusy = timer.nsecsElapsed();
            before = now;
        }
        return double(lastBusy) / 1e6;
    }

    std::unique_ptr<QTemporaryDir> m_home;
    QProcess m_process;
    // Empty until StartToIdle has found the window.
    QByteArray m_window;
    qint64 m_xServer;
};

// Whether the next row against SciTE runs: all do, or the one that PEER_ONLY
// numbers (from 0).
bool peerRowChosen()
{
    static int row = 0;
    return !qEnvironmentVariableIsSet("PEER_ONLY") ||
           qEnvironmentVariableIntValue("PEER_ONLY") == row++;
}

// SciTE's window gets the size of Tovik's, and Tovik's font.
QStringList peerOptions(bool wrap)
{
    return {
        QStringLiteral("-position.left=0"),
        QStringLiteral("-position.top=0"),
        QStringLiteral("-position.width=960"),
        QStringLiteral("-position.height=768"),
        QStringLiteral("-font.base=font:%1,size:10")
            .arg(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()),
        QStringLiteral("-wrap=%1").arg(wrap ? 1 : 0),
        QStringLiteral("-save.session=0"),
        QStringLiteral("-load.session=0"),
    };
}

// Opens `file` in Tovik and in SciTE (wrap on or off), then types into the
// first line at its end; reports the medians side by side.
void benchPeer(const QString &tovik, const QString &scite, qint64 xServer, const QString &file,
               const char *name, bool wrap, bool keystroke)
{
    if (!peerRowChosen())
        return;
    if (scite.isEmpty() || !QFileInfo(scite).isExecutable()) {
        std::printf("%-34s skipped: SciTE is not installed\n", name);
        return;
    }
    const QStringList sciteOptions = peerOptions(wrap);
    QList<double> open[2], first[2], later[2];
    for (int run = 0; run < Runs; ++run) {
        for (int which = 0; which < 2; ++which) {
            std::unique_ptr<PeerProgram> program;
            if (which == 0) {
                program.reset(new PeerProgram(tovik, {file}, xServer));
                program->SetWrap(wrap);
            } else {
                program.reset(new PeerProgram(scite, sciteOptions + QStringList{file}, xServer));
            }
            open[which].append(program->StartToIdle());
            if (!keystroke)
                continue;
            program->Key(QStringLiteral("End"));
            first[which].append(program->Key(QStringLiteral("x")));
            QList<double> keys;
            for (int key = 0; key < 3; ++key)
                keys.append(program->Key(QStringLiteral("y")));
            later[which].append(median(keys));
        }
    }
    report(name, median(open[0]), median(open[1]), "SciTE");
    if (keystroke) {
        report("  a keystroke at its first line's end", median(first[0]), median(first[1]),
               "SciTE");
        report("  the keystrokes after it", median(later[0]), median(later[1]), "SciTE");
    }
}

// Opens `file` without wrap in Tovik and in SciTE, then turns wrap on (Tovik's
// Wordwrap box, SciTE's Wrap command on a key of its own) and times it until
// the program is idle again, the wrap of the whole text done.
void benchPeerWrapToggle(const QString &tovik, const QString &scite, qint64 xServer,
                         const QString &file, const char *name)
{
    if (!peerRowChosen())
        return;
    if (scite.isEmpty() || !QFileInfo(scite).isExecutable()) {
        std::printf("%-34s skipped: SciTE is not installed\n", name);
        return;
    }
    const QStringList sciteOptions =
        peerOptions(false) + QStringList{QStringLiteral("-user.shortcuts=Ctrl+Alt+W|IDM_WRAP|")};
    QList<double> toggle[2];
    for (int run = 0; run < Runs; ++run) {
        PeerProgram tovikProgram(tovik, {file}, xServer);
        tovikProgram.SetWrap(false);
        if (tovikProgram.StartToIdle() < 0)
            continue;
        // The Wordwrap box at the right end of the tool bar.
        toggle[0].append(tovikProgram.ClickFromRight(26, 28));
        PeerProgram sciteProgram(scite, sciteOptions + QStringList{file}, xServer);
        if (sciteProgram.StartToIdle() < 0)
            continue;
        toggle[1].append(sciteProgram.Key(QStringLiteral("ctrl+alt+w")));
    }
    report(name, median(toggle[0]), median(toggle[1]), "SciTE");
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
    // Dense lines without spaces: base64, and minified JSON records.
    QByteArray base64, json;
    for (int line = 0; line < 5; ++line) {
        QByteArray raw(3 << 19, Qt::Uninitialized);
        for (char &byte : raw)
            byte = char(random());
        base64 += raw.toBase64() + "\n";
        QByteArray records = "[";
        for (int id = 0; records.size() < (2 << 20) - 200; ++id) {
            records += QStringLiteral("{\"id\":%1,\"name\":\"%2 %3\",\"score\":%4.%5,\"tags\":"
                                      "[\"%6\",\"%7\"],\"active\":%8,\"ref\":\"%9\"},")
                           .arg(random() % 100000)
                           .arg(QLatin1String(words[random() % 10]))
                           .arg(QLatin1String(words[random() % 10]))
                           .arg(random() % 1000)
                           .arg(random() % 100)
                           .arg(QLatin1String(words[random() % 10]))
                           .arg(QLatin1String(words[random() % 10]))
                           .arg(random() % 2 ? QLatin1String("true") : QLatin1String("false"))
                           .arg(random(), 8, 16, QLatin1Char('0'))
                           .toLatin1();
        }
        records.back() = ']';
        json += records + "\n";
    }
    QByteArray oneLine;
    oneLine.reserve((50 << 20) + 16);
    while (oneLine.size() < (50 << 20))
        oneLine += QByteArray(words[random() % 10]) + ' ';
    oneLine.truncate(50 << 20);
    oneLine += "\n";
    // Chinese text without spaces: characters from a fixed set of common
    // ones, and a comma or a full stop every few of them.
    const QString hanzi = QStringLiteral(
        "的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学"
        "对可她里后小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头"
        "面公同三已老从动两长知民样现分将外但身些与高意进把法此实回二理美点月明其种声全工己话儿者向"
        "情部正名定女问力机给等几很业最间新什打便位因重被走电四第门相次东政海口使教西再平真听世气信"
        "北少关并内加化由却代军产入先山五太水万市眼体别处总才场师书比住员九笑性通目华报立马命张活"
        "难");
    const QString stops = QStringLiteral("，。、；：？！");
    QByteArray chinese;
    for (int line = 0; line < 5; ++line) {
        QString text;
        while (text.size() < (2 << 20) / 3) {
            for (int i = int(random() % 12) + 2; i > 0; --i)
                text += hanzi[qsizetype(random() % hanzi.size())];
            text += stops[qsizetype(random() % stops.size())];
        }
        chinese += text.toUtf8() + "\n";
    }
    // One line of about 1 MB in the shape of an emoji package's Bengali
    // names: JSON of emoji keys, Latin field names and Bengali words.
    const QStringList bengaliWords =
        QStringLiteral("হাসিমুখ মুখ হাসি আনন্দ চোখ বন্ধ কান্না ভালোবাসা হৃদয় লাল "
                       "তারা সূর্য চাঁদ বৃষ্টি ফুল গাছ পাতা পতাকা বাংলাদেশ ক্ষমা স্বাগতম")
            .split(QLatin1Char(' '));
    const QStringList emoji =
        QStringLiteral("😀 😂 😍 🙏 🌞 🌙 🌧 🌸 🌳 🍁 🇧🇩 ❤ ⭐")
            .split(' ');
    QString bengali = QStringLiteral("{");
    const auto someWords = [&] {
        QString text;
        for (int i = int(random() % 3) + 1; i > 0; --i)
            text += (text.isEmpty() ? QString() : QStringLiteral(" ")) +
                    bengaliWords[qsizetype(random() % bengaliWords.size())];
        return text;
    };
    while (bengali.toUtf8().size() < (1 << 20) - 300) {
        for (int i = 0; i < 50; ++i) {
            bengali += QStringLiteral("\"%1\":{\"default\":[\"%2\",\"%3\"],\"tts\":\"%4\"},")
                           .arg(emoji[qsizetype(random() % emoji.size())], someWords(), someWords(),
                                someWords());
        }
    }
    bengali.back() = QLatin1Char('}');
    for (const auto &[name, bytes] :
         {std::pair{"bengali-1mb.json", bengali.toUtf8() + "\n"}, std::pair{"big-50mb.txt", big},
          std::pair{"long-lines-10mb.txt", longLines}, std::pair{"base64-10mb.txt", base64},
          std::pair{"json-10mb.json", json}, std::pair{"chinese-10mb.txt", chinese},
          std::pair{"one-line-50mb.txt", oneLine}, std::pair{"small-1kb.txt", big.left(1024)}}) {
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
        // The same keystroke in the other long lines: the in-process part of
        // the rows against SciTE.
        benchKeystroke(args.value(2), "keystroke in 2 MB of base64");
        benchKeystroke(args.value(3), "keystroke in 2 MB of JSON");
        benchKeystroke(args.value(4), "keystroke in 2 MB of Chinese");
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
    else if (command == QLatin1String("peer")) {
        // peer TOVIK SCITE WORDS BASE64 JSON ONE-LINE SMALL CHINESE BENGALI BIG, the X server's
        // process in TOVIK_BENCH_XSERVER; PEER_ONLY=N runs the N-th row alone.
        const QString tovik = args.value(1), scite = args.value(2);
        const qint64 xServer = qEnvironmentVariableIntValue("TOVIK_BENCH_XSERVER");
        // The method's floor: what starting, typing and waiting for idle cost
        // with a file of no weight.
        benchPeer(tovik, scite, xServer, args.value(7), "open a 1 KB file", false, true);
        benchPeer(tovik, scite, xServer, args.value(3), "open 5 x 2 MB of words, no wrap", false,
                  true);
        benchPeer(tovik, scite, xServer, args.value(3), "open 5 x 2 MB of words, wrap", true,
                  false);
        benchPeer(tovik, scite, xServer, args.value(4), "open 5 x 2 MB of base64, no wrap", false,
                  true);
        benchPeer(tovik, scite, xServer, args.value(4), "open 5 x 2 MB of base64, wrap", true,
                  false);
        benchPeer(tovik, scite, xServer, args.value(5), "open 5 x 2 MB of JSON, no wrap", false,
                  true);
        benchPeer(tovik, scite, xServer, args.value(5), "open 5 x 2 MB of JSON, wrap", true, false);
        benchPeer(tovik, scite, xServer, args.value(8), "open 5 x 2 MB of Chinese, no wrap", false,
                  true);
        benchPeer(tovik, scite, xServer, args.value(6), "open one line of 50 MB, no wrap", false,
                  false);
        benchPeer(tovik, scite, xServer, args.value(9), "open 1 MB of Bengali JSON, one line",
                  false, true);
        benchPeer(tovik, scite, xServer, args.value(10), "open 50 MB, 1M lines, wrap", true, false);
        benchPeerWrapToggle(tovik, scite, xServer, args.value(10), "turn wrap on, 50 MB, 1M lines");
    } else if (command == QLatin1String("coldstart"))
        benchColdStart(args.value(1), args.value(2));
    else {
        std::fprintf(stderr, "unknown case\n");
        return 2;
    }
    return 0;
}
