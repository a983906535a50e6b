/*
 * Turns edits of one document into writes of its recovery file. Each edit marks the text dirty
 * and, while the document counts as changed, makes sure a timer runs; once the timer finds the
 * wait over, the text is copied into m_buffer and moved to the journal. The buffer comes back
 * through takeBuffer, which also picks up edits made meanwhile. Flush goes past the timer and this
 * buffer.
 */
#include "documents/JournalEntry.h"

#include "editor/RichEdit.h"

#include <QDateTime>
#include <QPointer>

TJournalEntry::TJournalEntry(std::shared_ptr<TJournal> journal, TRichEdit *editor,
                             Describe describe)
    : QObject(editor), m_journal(std::move(journal)), m_editor(editor),
      m_describe(std::move(describe))
{
    m_name = TJournal::NewName(&m_serial);
    m_clock.start();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TJournalEntry::onTimer);
    connect(editor, &TRichEdit::BeforeEdit, this, &TJournalEntry::noteEdit);
}

TJournalEntry::~TJournalEntry()
{
    if (m_queued && !m_journal->KeepingFiles())
        m_journal->Remove(m_name);
}

void TJournalEntry::SetChanged(bool changed)
{
    if (changed == m_changed)
        return;
    m_changed = changed;
    if (changed) {
        // An edit noted while m_changed was false started no timer; this call does, and
        // m_firstEdit keeps that edit's time.
        noteEdit();
        return;
    }
    m_dirty = false;
    m_timer.stop();
    m_buffer = QByteArray();
    if (std::exchange(m_queued, false))
        m_journal->Remove(m_name);
}

void TJournalEntry::RecordChanged()
{
    if (m_changed)
        noteEdit();
}

// Runs before every edit of the text: kept cheap, since a replacement can
// make a great many edits in a row.
void TJournalEntry::noteEdit()
{
    const qint64 now = m_clock.elapsed();
    if (!m_dirty) {
        m_dirty = true;
        m_firstEdit = now;
    }
    m_lastEdit = now;
    // A running timer is left alone; onTimer works out from the noted times how much longer to
    // wait.
    if (m_changed && !m_timer.isActive())
        m_timer.start(QuietMs);
}

void TJournalEntry::onTimer()
{
    const qint64 now = m_clock.elapsed();
    // With edits from 0 ms on and the last at 7400, a timeout at 7500 waits min(900, 500) = 500 ms
    // more.
    const qint64 wait = qMin(m_lastEdit + QuietMs - now, m_firstEdit + LongestMs - now);
    if (wait > 0)
        m_timer.start(int(wait));
    else
        Snapshot();
}

void TJournalEntry::Snapshot()
{
    // Returning here leaves m_dirty set, so takeBuffer tries again when the buffer arrives.
    if (!m_changed || !m_dirty || m_inFlight || m_waitingForBuffer)
        return;
    const qsizetype size = m_editor->Length();
    if (size > m_buffer.capacity()) {
        // A large buffer is made on the writer thread: faulting its memory
        // in here would stall the window for longer than the copy.
        const qsizetype room = size + size / 4 + (1 << 20);
        if (size > (4 << 20)) {
            m_waitingForBuffer = true;
            m_journal->Prepare(room, [self = QPointer(this)](QByteArray buffer) {
                if (self)
                    self->takeBuffer(std::move(buffer), false);
            });
            return;
        }
        m_buffer.reserve(room);
    }
    m_editor->CopyText(m_buffer);
    // Cleared before the write is queued, so that an edit during the write counts for the next
    // one.
    m_dirty = false;
    m_inFlight = true;
    TRecoveryRecord record = m_describe();
    record.Serial = m_serial;
    record.Writer = TCopyId::Current();
    record.WrittenMs = QDateTime::currentMSecsSinceEpoch();
    m_queued = true;
    m_journal->Write(m_name, std::move(record), std::move(m_buffer),
                     [self = QPointer(this)](QByteArray buffer) {
                         if (self)
                             self->takeBuffer(std::move(buffer), true);
                     });
    m_buffer = QByteArray();
}

void TJournalEntry::takeBuffer(QByteArray buffer, bool written)
{
    (written ? m_inFlight : m_waitingForBuffer) = false;
    // Once the document is no longer changed, the buffer is dropped to free its memory.
    if (m_changed)
        m_buffer = std::move(buffer);
    if (written)
        emit Written();
    if (m_changed && m_dirty && !m_timer.isActive())
        onTimer();
}

void TJournalEntry::Flush()
{
    if (!m_changed || !m_dirty)
        return;
    // m_inFlight is not looked at: m_buffer may be away with an earlier write, whose own callback
    // still has to clear that flag.
    m_timer.stop();
    m_dirty = false;
    TRecoveryRecord record = m_describe();
    record.Serial = m_serial;
    record.Writer = TCopyId::Current();
    record.WrittenMs = QDateTime::currentMSecsSinceEpoch();
    QByteArray text;
    m_editor->CopyText(text);
    m_queued = true;
    m_journal->Write(m_name, std::move(record), std::move(text),
                     [self = QPointer(this)](QByteArray) {
                         if (self)
                             emit self->Written();
                     });
}
