#pragma once

#include "services/Journal.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class TRichEdit;

// The recovery file of one document: while the document has unsaved
// changes, the file follows its text, written within a second of the last
// edit and at least every eight seconds while editing goes on; once the
// changes are saved or the document is closed, the file goes. Taking the
// text costs the window one copy into a buffer kept for the purpose.
class TJournalEntry : public QObject
{
    Q_OBJECT
public:
    // All of a record but its text, as the document stands now.
    using Describe = std::function<TRecoveryRecord()>;
    TJournalEntry(std::shared_ptr<TJournal> journal, TRichEdit *editor, Describe describe);
    // The file goes with the document, unless the journal keeps files.
    ~TJournalEntry() override;

    QString Name() const { return m_name; }
    // Whether the document has unsaved changes.
    void SetChanged(bool changed);
    // What the record tells besides the text changed (what the document
    // knows of its file): written again as after an edit.
    void RecordChanged();
    // Takes the text and queues it for writing, as the timer does.
    void Snapshot();
    // Queues the text now when it changed since it was last queued, from a
    // copy of its own: for the last write before the program ends, and for
    // a recovered document.
    void Flush();

    static constexpr int QuietMs = 1000;
    static constexpr int LongestMs = 8000;

signals:
    // A write of this document's file is done.
    void Written();

private:
    void noteEdit();
    void onTimer();
    void takeBuffer(QByteArray buffer, bool written);

    std::shared_ptr<TJournal> m_journal;
    TRichEdit *m_editor;
    Describe m_describe;
    QString m_name;
    quint64 m_serial = 0;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_firstEdit = 0;
    qint64 m_lastEdit = 0;
    bool m_changed = false;
    bool m_dirty = false;
    bool m_inFlight = false;
    bool m_waitingForBuffer = false;
    bool m_queued = false; // a write was queued, so there may be a file
    QByteArray m_buffer;
};
